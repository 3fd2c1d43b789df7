/*
 * Turns a YAML file into a Config of plain values, or throws an Error that names the file and,
 * where it applies, the section, key or line. load_config first lets _parse_file settle encoding,
 * syntax and duplicate keys for the whole document, then reads it section by section through a
 * SectionReader. That reader refuses missing, empty and wrongly typed values, so no key gets a
 * silent default; only the whole "ocr" section may be left out. Rules that concern a value's
 * meaning, such as the stamp style or the digit count, are checked by the config type or by
 * load_config itself.
 */
#include "config.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/os/filesystem.hpp"
#include "text/utf8.hpp"

#ifndef KELVRA_SOURCE_DIR
#define KELVRA_SOURCE_DIR ""
#endif

namespace kelvra {
namespace {

// Python-style literal of a string: 'blue', or "it's" when it holds a quote.
std::string _quoted_literal(const std::string& s) {
  // Double quotes are used only if the text holds a single quote and no double one. With both
  // present, single quotes win and the inner ones are escaped: a'b"c becomes 'a\'b"c'.
  const bool use_double = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
  const char quote = use_double ? '"' : '\'';
  std::string out(1, quote);
  // Read as unsigned char: where char is signed, the bytes of a UTF-8 character would be negative,
  // pass the test for control characters and be escaped. As it is, they are copied unchanged.
  for (unsigned char c : s) {
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      // The two hex digits are the high and the low half of the byte: 0x1B gives 1 and 11, hence
      // \x1b.
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

// Reads one section of the document, naming the file and key in every error.
class SectionReader {
 public:
  // root is const, so looking up a missing section yields an undefined node and adds nothing to
  // the document. node_ is declared first and therefore set first, while section still holds its
  // text; moving it below section_ would look up a moved-from string.
  SectionReader(const YAML::Node& root, std::string section, std::filesystem::path file)
      : node_(root[section]), section_(std::move(section)), file_(std::move(file)) {
    // IsDefined has to come first, since yaml-cpp throws its own exception when a missing node is
    // asked for its type.
    if (!node_.IsDefined() || node_.IsNull()) fail_section(ErrorCode::CONFIG_SECTION_MISSING);
    if (!node_.IsMap()) fail_section(ErrorCode::CONFIG_SECTION_NOT_MAPPING);
  }

  double number(const std::string& key) const { return _to_number(scalar(key), key); }

  // Whole decimal numbers only: 1.0 and 0x10 are refused, while 010 is read as ten.
  std::int64_t integer(const std::string& key) const {
    const YAML::Node v = scalar(key);
    static const std::regex INTEGER(R"([-+]?[0-9][0-9_]*)");
    // yaml-cpp gives quoted scalars the tag "!", so "10" in quotes counts as text and is refused.
    if (v.Tag() == "!" || !std::regex_match(v.Scalar(), INTEGER)) {
      fail_key(key, ErrorCode::CONFIG_NOT_INTEGER, v.Scalar());
    }
    std::string digits = v.Scalar();
    // std::stoll stops at the first character it cannot use: without this step 1_000 would be read
    // as 1.
    std::erase(digits, '_');
    // After the pattern check only the range can fail, in either direction.
    try {
      return std::stoll(digits);
    } catch (const std::exception&) {
      fail_key(key, ErrorCode::CONFIG_TOO_LARGE, v.Scalar());
    }
  }

  // Takes any scalar as text, so an unquoted 10 is returned as "10". A quoted empty string passes
  // too; callers that need some text must test for it.
  std::string string(const std::string& key) const { return scalar(key).Scalar(); }

  // YAML's own words for truth, as the core schema writes them.
  bool boolean(const std::string& key) const {
    // Quoted words are text and not truth values; yes, no, on and off are refused as well.
    const YAML::Node v = scalar(key);
    static const std::regex TRUE_WORD("true|True|TRUE");
    static const std::regex FALSE_WORD("false|False|FALSE");
    if (v.Tag() != "!" && std::regex_match(v.Scalar(), TRUE_WORD)) return true;
    if (v.Tag() != "!" && std::regex_match(v.Scalar(), FALSE_WORD)) return false;
    fail_key(key, ErrorCode::CONFIG_NOT_BOOLEAN, v.Scalar());
  }

  // Both bounds are allowed values and must fit in an int, as the result is narrowed after the
  // test. With 1 and 1'000'000, both 0 and 1000001 are refused.
  int integer_in(const std::string& key, std::int64_t lowest, std::int64_t highest) const {
    const std::int64_t value = integer(key);
    if (value < lowest || value > highest) {
      // Thrown directly and not through fail_key, because the error also carries the two bounds.
      // The value is quoted as written in the file, underscores included.
      throw Error(ErrorCode::CONFIG_OUT_OF_RANGE, {.path = file_, .detail = scalar(key).Scalar(),
                                                   .names = {section_, key}, .figures = {lowest, highest}});
    }
    return static_cast<int>(value);
  }

  std::vector<std::string> string_list(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& item : sequence(key)) {
      // An entry left blank is null, not a scalar, and is refused here. An empty list is accepted.
      if (!item.IsScalar()) fail_key(key, ErrorCode::CONFIG_NOT_STRING_LIST);
      out.push_back(item.Scalar());
    }
    return out;
  }

  // Exactly two numbers, in the order of the file: [210, 297] gives first = 210 and second = 297.
  std::pair<double, double> number_pair(const std::string& key) const {
    const YAML::Node seq = sequence(key);
    if (seq.size() != 2) fail_key(key, ErrorCode::CONFIG_NOT_NUMBER_PAIR);
    return {_to_number(seq[0], key), _to_number(seq[1], key)};
  }

  // Keeps the entries in file order. Names cannot repeat, as _parse_file has already refused
  // duplicate keys; whether a text is a usable pattern is not checked here.
  PiiPatterns string_mapping(const std::string& key) const {
    const YAML::Node map = value(key);
    if (!map.IsMap()) fail_key(key, ErrorCode::CONFIG_NOT_PATTERN_MAPPING);
    PiiPatterns out;
    for (const auto& entry : map) {
      if (!entry.first.IsScalar() || !entry.second.IsScalar()) {
        fail_key(key, ErrorCode::CONFIG_NOT_PATTERN_MAPPING);
      }
      out.emplace_back(entry.first.Scalar(), entry.second.Scalar());
    }
    return out;
  }

  // Public so that load_config can report its own rules under this section's name.
  [[noreturn]] void fail_key(const std::string& key, ErrorCode code, const std::string& given = {}) const {
    throw Error(code, {.path = file_, .detail = given, .names = {section_, key}});
  }

 private:
  // The base of all typed readers. It tells a key that is missing from one written without a
  // value, which YAML reads as null.
  YAML::Node value(const std::string& key) const {
    const YAML::Node v = node_[key];
    if (!v.IsDefined()) fail_key(key, ErrorCode::CONFIG_KEY_MISSING);
    if (v.IsNull()) fail_key(key, ErrorCode::CONFIG_KEY_EMPTY);
    return v;
  }

  YAML::Node scalar(const std::string& key) const {
    const YAML::Node v = value(key);
    if (!v.IsScalar()) fail_key(key, ErrorCode::CONFIG_NOT_SCALAR);
    return v;
  }

  YAML::Node sequence(const std::string& key) const {
    const YAML::Node v = value(key);
    if (!v.IsSequence()) fail_key(key, ErrorCode::CONFIG_NOT_LIST);
    return v;
  }

  double _to_number(const YAML::Node& v, const std::string& key) const {
    // Accepts 10, 1_000.5, .5, 5. and 1e3, but not .inf, .nan or hexadecimal.
    static const std::regex NUMBER(R"([-+]?(\.[0-9]+|[0-9][0-9_]*(\.[0-9_]*)?)([eE][-+]?[0-9]+)?)");
    // The scalar test comes first because number_pair passes list items unchecked, and an item may
    // itself be a list or a mapping.
    if (!v.IsScalar() || v.Tag() == "!" || !std::regex_match(v.Scalar(), NUMBER)) {
      fail_key(key, ErrorCode::CONFIG_NOT_NUMBER, v.IsScalar() ? v.Scalar() : "");
    }
    std::string text = v.Scalar();
    std::erase(text, '_');
    return std::stod(text);
  }

  [[noreturn]] void fail_section(ErrorCode code) const { throw Error(code, {.path = file_, .names = {section_}}); }

  YAML::Node node_;
  std::string section_;
  std::filesystem::path file_;
};

// A key written twice in one mapping: the YAML reader would keep the first
// value without a word, so a user's correction further down would be ignored.
// Every collection is looked at once, by where it starts in the file: an
// alias leads back to a collection already seen (or to the one it is in).
void _refuse_duplicate_keys(const YAML::Node& node, const std::filesystem::path& file, std::set<int>& seen_collections) {
  if (!node.IsMap() && !node.IsSequence()) return;
  if (!seen_collections.insert(node.Mark().pos).second) return;
  if (node.IsSequence()) {
    for (const auto& item : node) _refuse_duplicate_keys(item, file, seen_collections);
    return;
  }
  // A new set for each mapping: the same key may appear in different sections. Keys are compared
  // by their text, so a quoted and an unquoted spelling of one name collide.
  std::set<std::string> keys;
  for (const auto& entry : node) {
    if (entry.first.IsScalar() && !keys.insert(entry.first.Scalar()).second) {
      // yaml-cpp counts lines from 0, people from 1.
      throw Error(ErrorCode::CONFIG_DUPLICATE_KEY,
                  {.path = file, .names = {entry.first.Scalar()}, .figures = {entry.first.Mark().line + 1}});
    }
    _refuse_duplicate_keys(entry.second, file, seen_collections);
  }
}

YAML::Node _parse_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The overload with an error code does not throw; a path that cannot be examined is reported as
  // not found.
  if (!std::filesystem::exists(path, ec)) throw Error(ErrorCode::CONFIG_NOT_FOUND, {.path = path});
  // Binary mode keeps the bytes as they are, so the position reported for invalid UTF-8 matches
  // the file on Windows too.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(ErrorCode::CONFIG_UNOPENABLE, {.path = path});
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Error(ErrorCode::CONFIG_UNREADABLE, {.path = path});
  in.close();

  // Read as UTF-8 or not at all: a file saved as Shift_JIS would otherwise
  // load with its symbols and pattern names turned into other characters.
  // A byte-order mark, as some Windows editors write it, is accepted.
  std::string text = buffer.str();
  const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (const auto bad = text::first_invalid_utf8(std::string_view(text).substr(bom))) {
    // The position counts from 1 and from the start of the file. With a byte-order mark and the
    // bad byte at offset 4 after it, the figure is 3 + 4 + 1 = 8.
    throw Error(ErrorCode::CONFIG_NOT_UTF8, {.path = path, .figures = {static_cast<std::int64_t>(bom + *bad + 1)}});
  }
  text.erase(0, bom);

  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::ParserException& e) {
    throw Error(ErrorCode::CONFIG_SYNTAX, {.path = path, .detail = e.msg, .figures = {e.mark.line + 1}});
  }
  // An empty file, or one with nothing but comments, loads as null and ends here.
  if (!root.IsDefined() || root.IsNull()) throw Error(ErrorCode::CONFIG_EMPTY, {.path = path});
  if (!root.IsMap()) throw Error(ErrorCode::CONFIG_TOP_NOT_MAPPING, {.path = path});
  // Done before any section is read, so a duplicate key is reported ahead of missing or mistyped
  // values.
  std::set<int> seen_collections;
  _refuse_duplicate_keys(root, path, seen_collections);
  return root;
}

}  // namespace

// Fractions of a byte are dropped, which keeps the result from exceeding the configured size: 10
// gives 10485760.
std::int64_t UploadConfig::max_total_bytes() const {
  return static_cast<std::int64_t>(std::trunc(max_total_mb * 1024.0 * 1024.0));
}

// Starts from the truncated byte limit and truncates again: 10 MB with a ratio of 0.9 gives
// 9437184.
std::int64_t UploadConfig::safe_batch_bytes() const {
  return static_cast<std::int64_t>(std::trunc(static_cast<double>(max_total_bytes()) * safety_margin_ratio));
}

// Checking here means that no object with an unknown style can be built. The error has no path, as
// the file is not known at this point; load_config adds it.
EvidenceStampConfig::EvidenceStampConfig(Fields fields) : fields_(std::move(fields)) {
  if (std::find(STAMP_STYLES.begin(), STAMP_STYLES.end(), fields_.style) == STAMP_STYLES.end()) {
    throw Error(ErrorCode::CONFIG_STAMP_STYLE, {.detail = _quoted_literal(fields_.style)});
  }
}

// Leaves this object unchanged and builds the copy through the checking constructor.
EvidenceStampConfig EvidenceStampConfig::with_margins(double margin_top_mm, double margin_right_mm) const {
  Fields copy = fields_;
  copy.margin_top_mm = margin_top_mm;
  copy.margin_right_mm = margin_right_mm;
  return EvidenceStampConfig(copy);
}

namespace {

// A config.yaml beside the executable wins, then the source directory, then the working directory.
// Only the first is tested for existence; if the chosen fallback is missing, _parse_file reports
// it.
std::filesystem::path _default_config_path() {
  if (const auto exe = platform::executable_path()) {
    const auto beside = exe->parent_path() / "config.yaml";
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside;
  }
  const std::string source_dir = KELVRA_SOURCE_DIR;
  if (!source_dir.empty()) return std::filesystem::path(source_dir) / "config.yaml";
  return "config.yaml";
}

}  // namespace

const std::filesystem::path& DEFAULT_CONFIG_PATH() {
  // Worked out on the first call and kept: a config.yaml put beside the executable later is not
  // noticed until the next start.
  static const std::filesystem::path path = _default_config_path();
  return path;
}

Config load_config(const std::optional<std::filesystem::path>& path) {
  // value_or evaluates its argument first, so the default is looked up even when a path was given.
  const std::filesystem::path file = path.value_or(DEFAULT_CONFIG_PATH());
  const YAML::Node root = _parse_file(file);

  // Sections and keys are read in the order of the records, so the first
  // problem in that order is the one reported.
  const SectionReader upload_section(root, "upload", file);
  // Items in a braced list are evaluated from left to right, which is what makes the keys be read
  // in the order written.
  const UploadConfig upload{.max_total_mb = upload_section.number("max_total_mb"),
                            .safety_margin_ratio = upload_section.number("safety_margin_ratio")};

  const SectionReader filename_section(root, "filename", file);
  FilenameConfig filename{.max_length = filename_section.integer("max_length"),
                          .warning_length = filename_section.integer("warning_length"),
                          .forbidden_chars = filename_section.string_list("forbidden_chars"),
                          .jis_x0213_codec = filename_section.string("jis_x0213_codec")};

  const SectionReader pdf_section(root, "pdf", file);
  const PdfConfig pdf{.a4_mm = pdf_section.number_pair("a4_mm"),
                      .a3_mm = pdf_section.number_pair("a3_mm"),
                      .size_tolerance_mm = pdf_section.number("size_tolerance_mm")};

  const SectionReader evidence_section(root, "evidence_number", file);
  EvidenceNumberConfig evidence{.symbols = evidence_section.string_list("symbols")};
  // The number part is read as a 64-bit value, hence the upper bound.
  const std::int64_t digits = evidence_section.integer("digits");
  // Eighteen nines still fit in a signed 64-bit integer, whose maximum is about 9.22 * 10^18;
  // nineteen nines do not.
  if (digits < 1 || digits > 18) evidence_section.fail_key("digits", ErrorCode::CONFIG_DIGITS_OUT_OF_RANGE);
  evidence.digits = static_cast<int>(digits);

  const SectionReader stamp_section(root, "evidence_stamp", file);
  EvidenceStampConfig::Fields stamp_fields{
      .font_size_pt = stamp_section.number("font_size_pt"),
      .margin_top_mm = stamp_section.number("margin_top_mm"),
      .margin_right_mm = stamp_section.number("margin_right_mm"),
      .style = stamp_section.string("style"),
      .box_line_width_pt = stamp_section.number("box_line_width_pt"),
      .box_padding_mm = stamp_section.number("box_padding_mm"),
  };
  // Optional only so that the object can be built inside the try block and used after it.
  std::optional<EvidenceStampConfig> stamp;
  try {
    stamp.emplace(stamp_fields);
  } catch (const Error& e) {
    throw e.with_path(file);
  }

  const SectionReader pii_section(root, "pii_detection", file);
  PiiDetectionConfig pii{.patterns = pii_section.string_mapping("patterns")};

  // Files written before text recognition existed have no such section:
  // they get the defaults, recognition on.
  OcrConfig ocr;
  // Only a missing section gets the defaults. One written as "ocr:" with nothing below is defined
  // but null, and the reader refuses it; one that is present must give all four keys.
  if (root["ocr"].IsDefined()) {
    const SectionReader ocr_section(root, "ocr", file);
    ocr = {.enabled = ocr_section.boolean("enabled"),
           .languages = ocr_section.string("languages"),
           .dpi = ocr_section.integer_in("dpi", MIN_OCR_DPI, MAX_OCR_DPI),
           .max_pages_per_file = ocr_section.integer_in("max_pages_per_file", 1, 1'000'000)};
    // string() lets a quoted empty text through, so that case is refused here.
    if (ocr.languages.empty()) ocr_section.fail_key("languages", ErrorCode::CONFIG_KEY_EMPTY);
  }

  const SectionReader logging_section(root, "logging", file);
  LoggingConfig logging{.log_dir = logging_section.string("log_dir"),
                        .level = logging_section.string("level")};

  // stamp holds a value at this point, since a failure to build it has already thrown.
  return Config{.upload = upload,
                .filename = std::move(filename),
                .pdf = pdf,
                .evidence_number = std::move(evidence),
                .evidence_stamp = *stamp,
                .pii_detection = std::move(pii),
                .ocr = std::move(ocr),
                .logging = std::move(logging)};
}

}  // namespace kelvra
