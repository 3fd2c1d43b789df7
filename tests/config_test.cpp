/*
 * Checks how YAML configuration text becomes a Config, and which error text a faulty file gives.
 * Most tests start from the shipped file's text, change it with a regular expression, write it to
 * a temporary directory and load it from there. They then compare either the loaded fields or the
 * message made from the thrown Error. Since the patterns quote lines of the shipped file with
 * their exact indentation and values, a change to that file can require a change here too.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

using testing::TempDir;
using testing::write_file;

std::string shipped_text() { return testing::read_file(testing::shipped_config_path()); }

// The shipped file with one line replaced (or removed, with an empty replacement).
std::string with_line(const std::string& pattern, const std::string& replacement) {
  // `.` does not match a newline in this syntax, so patterns that cover several lines spell out
  // `\n`. The check below reports a pattern that no longer fits, since the text would otherwise go
  // on unchanged. In the replacement, `$` has a special meaning to regex_replace.
  const std::regex line(pattern);
  const std::string text = shipped_text();
  EXPECT_TRUE(std::regex_search(text, line)) << pattern;
  return std::regex_replace(text, line, replacement, std::regex_constants::format_first_only);
}

// The file name is fixed because the error tests look for "config.yaml" in the message.
Config load_text(const TempDir& dir, const std::string& text) {
  const auto path = dir / "config.yaml";
  write_file(path, text);
  return load_config(path);
}

// Catches only Error, so an exception of another type escapes to the test framework. If loading
// succeeds, the failure is recorded without stopping the test, and the empty result lets the
// caller's comparison run. The caller passes the directory when it needs the full path for the
// expected message.
std::string load_error_at(const TempDir& dir, const std::string& text) {
  try {
    load_text(dir, text);
  } catch (const Error& e) {
    return wording::error_text(e);
  }
  ADD_FAILURE() << "loading did not fail";
  return {};
}

// The temporary directory object lives until the end of the full expression, so it outlasts the
// load.
std::string load_error(const std::string& text) { return load_error_at(TempDir(), text); }

TEST(Config, ShippedDefaults) {
  const Config& c = testing::shipped_config();
  // 200 MB counted as 200 × 1,048,576 bytes; the batch limit on the next line is 0.9 of that.
  EXPECT_EQ(c.upload.max_total_bytes(), 209715200);
  EXPECT_EQ(c.upload.safe_batch_bytes(), 188743680);
  EXPECT_EQ(c.filename.max_length, 100);
  EXPECT_EQ(c.filename.warning_length, 50);
  EXPECT_EQ(c.filename.jis_x0213_codec, "shift_jis_2004");
  EXPECT_EQ(c.evidence_number.symbols, (std::vector<std::string>{"甲", "乙", "丙"}));
  EXPECT_EQ(c.evidence_number.digits, 3);
  EXPECT_EQ(c.pdf.a4_mm, (std::pair<double, double>{210, 297}));
  std::vector<std::string> categories;
  for (const auto& [name, pattern] : c.pii_detection.patterns) categories.push_back(name);
  EXPECT_EQ(categories, (std::vector<std::string>{"マイナンバー", "電話番号", "メールアドレス", "郵便番号＋住所",
                                                  "銀行口座番号", "クレジットカード番号"}));
  EXPECT_EQ(c.filename.forbidden_chars.front(), "\\");
}

TEST(Config, ByteLimitsTruncateTowardZero) {
  // 199.9999999 × 1,048,576 is about 209,715,199.9, so rounding to nearest would give 209715200
  // and fail here.
  EXPECT_EQ((UploadConfig{199.9999999, 0.9}).max_total_bytes(), 209715199);
  EXPECT_EQ((UploadConfig{200, 0.9}).safe_batch_bytes(), 188743680);
  EXPECT_EQ((UploadConfig{1, 0.33}).safe_batch_bytes(), 346030);  // 346030.08
}

TEST(Config, OrderOfListsAndPatternsIsTheFilesOrder) {
  TempDir dir;
  // In the raw string `\n` is a regex escape, while the replacement holds a real newline. The edit
  // drops one symbol and swaps the other two.
  std::string text = with_line(R"(    - 甲\n    - 乙\n    - 丙)", "    - 丙\n    - 甲");
  // The two new names go ahead of the shipped patterns, so they must come out at positions 0 and
  // 1. あ sorts before ぜ by code point, so a container ordered by key would swap them.
  text = std::regex_replace(text, std::regex("  patterns:\n"), "  patterns:\n    ぜ: 'z'\n    あ: 'a'\n");
  const Config c = load_text(dir, text);
  EXPECT_EQ(c.evidence_number.symbols, (std::vector<std::string>{"丙", "甲"}));
  EXPECT_EQ(c.pii_detection.patterns.at(0).first, "ぜ");
  EXPECT_EQ(c.pii_detection.patterns.at(1).first, "あ");
}

TEST(Config, UnknownKeysAndSectionsAreIgnored) {
  TempDir dir;
  const Config c = load_text(dir, shipped_text() + "\nextra:\n  a: 1\n" );
  EXPECT_EQ(c.filename.max_length, 100);
  // Here the unknown key sits inside a known section; the changed digits value shows that its
  // neighbour is still read.
  const Config d = load_text(dir, with_line("  digits: 3", "  digits: 4\n  colour: blue"));
  EXPECT_EQ(d.evidence_number.digits, 4);
}

TEST(Config, TextRecognitionHasItsDefaultsWithoutItsSection) {
  TempDir dir;
  const Config shipped = testing::shipped_config();
  EXPECT_EQ(shipped.ocr.enabled, true);
  EXPECT_EQ(shipped.ocr.languages, "jpn+eng");
  EXPECT_EQ(shipped.ocr.dpi, 300);
  EXPECT_EQ(shipped.ocr.max_pages_per_file, 500);
  // A file from before the section existed.
  const std::string without = std::regex_replace(shipped_text(), std::regex("\nocr:\n(  .*\n|\n)*"), "\n");
  // The expression removes the ocr line and the indented or blank lines after it. This check is
  // fatal because the defaults equal the shipped values: with the section still present, the
  // expectations below would pass and prove nothing.
  ASSERT_EQ(without.find("\nocr:"), std::string::npos);
  const Config old = load_text(dir, without);
  EXPECT_EQ(old.ocr.enabled, true);
  EXPECT_EQ(old.ocr.languages, "jpn+eng");
  const Config off = load_text(dir, with_line("  enabled: true", "  enabled: false"));
  EXPECT_FALSE(off.ocr.enabled);
}

struct StyleCase {
  std::string style;
  bool accepted;
};
class ConfigStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(ConfigStyle, OnlyTheThreeExactStylesAreAccepted) {
  const auto& p = GetParam();
  TempDir dir;
  // The double quotes keep the trailing space of "red ", which YAML would strip from an unquoted
  // value.
  const std::string text = with_line("  style: red_boxed", "  style: \"" + p.style + "\"");
  if (p.accepted) {
    EXPECT_EQ(load_text(dir, text).evidence_stamp.style(), p.style);
  } else {
    const std::string message = load_error(text);
    EXPECT_NE(message.find("evidence_stamp.style は ('black', 'red', 'red_boxed') のいずれかである必要があります（指定値：'" +
                           p.style + "'）"),
              std::string::npos)
        << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, ConfigStyle,
                         ::testing::Values(StyleCase{"red_boxed", true}, StyleCase{"black", true},
                                           StyleCase{"red", true}, StyleCase{"Red", false},
                                           StyleCase{"red ", false}, StyleCase{"blue", false}));

TEST(Config, StyleIsCheckedOnEveryConstruction) {
  // Without a style the constructor takes "red", which differs from the shipped file's red_boxed.
  EXPECT_EQ(EvidenceStampConfig({.font_size_pt = 12}).style(), "red");
  const EvidenceStampConfig base({.font_size_pt = 12, .style = "black"});
  // with_margins returns a new object and leaves the base as it is; the style and the default
  // padding must carry over.
  const EvidenceStampConfig moved = base.with_margins(3, 4);
  EXPECT_EQ(moved.margin_top_mm(), 3);
  EXPECT_EQ(moved.style(), "black");
  EXPECT_EQ(moved.box_padding_mm(), 1.5);
  try {
    // The constructor itself must throw, so FAIL is reached only if it accepts the value. A value
    // containing a single quote is shown in double quotes in the message.
    EvidenceStampConfig({.style = "it's"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(wording::error_text(e),
              "evidence_stamp.style は ('black', 'red', 'red_boxed') のいずれかである必要があります（指定値：\"it's\"）");
  }
}

struct BadFileCase {
  std::string name;
  std::string line_pattern;  // empty: replace the whole text
  std::string replacement;
  std::string expected_in_message;
};
class ConfigBadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(ConfigBadFile, FailsWithAMessageNamingFileAndKey) {
  const auto& p = GetParam();
  // An empty pattern makes the replacement the whole file, which allows cases such as an empty
  // file that no single edit could produce.
  const std::string text = p.line_pattern.empty() ? p.replacement : with_line(p.line_pattern, p.replacement);
  const std::string message = load_error(text);
  EXPECT_NE(message.find("config.yaml"), std::string::npos) << message;
  EXPECT_NE(message.find(p.expected_in_message), std::string::npos) << message;
}

// Patterns ending in `\n` with an empty replacement delete the whole line. MissingSection uses
// `[\s\S]*` to cross newlines and cuts everything from logging to the end. SectionNotMapping gives
// pdf a plain number and moves its old entries under old_pdf, an unknown section, so the YAML
// stays well formed. The names become test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigBadFile,
    ::testing::Values(
        BadFileCase{"Empty", "", "", "空です"},
        BadFileCase{"CommentsOnly", "", "# nothing\n", "空です"},
        BadFileCase{"NotYaml", "", "upload: [1, 2\n", "書き方に誤り"},
        BadFileCase{"TopLevelList", "", "- 1\n- 2\n", "最上位"},
        BadFileCase{"MissingKey", "  max_length: 100\n", "", "filename.max_length: 必須の項目がありません"},
        BadFileCase{"MissingLoggingKey", "  level: INFO\n", "", "logging.level: 必須の項目がありません"},
        BadFileCase{"MissingSection", "\nlogging:[\\s\\S]*", "\n", "セクション logging がありません"},
        BadFileCase{"SectionNotMapping", "pdf:\n", "pdf: 3\nold_pdf:\n", "セクション pdf がマッピング"},
        BadFileCase{"TextForNumber", "  max_total_mb: 200", "  max_total_mb: lots", "upload.max_total_mb: 数値で"},
        BadFileCase{"QuotedNumber", "  max_total_mb: 200", "  max_total_mb: '200'", "upload.max_total_mb: 数値で"},
        BadFileCase{"DecimalForInteger", "  max_length: 100", "  max_length: 100.5", "filename.max_length: 整数で"},
        BadFileCase{"ScalarForList", "  symbols:\n    - 甲\n    - 乙\n    - 丙", "  symbols: 甲",
                    "evidence_number.symbols: リスト"},
        BadFileCase{"ThreeNumbersForPair", "  a4_mm: \\[210, 297\\]", "  a4_mm: [210, 297, 1]", "pdf.a4_mm: 2つの数値"},
        BadFileCase{"EmptyValue", "  digits: 3", "  digits:", "evidence_number.digits: 値がありません"},
        BadFileCase{"WordForTruth", "  enabled: true", "  enabled: yes", "ocr.enabled: true か false で指定してください（指定値：yes）"},
        BadFileCase{"DpiOutOfRange", "  dpi: 300", "  dpi: 1200", "ocr.dpi: 72 から 600 の整数で指定してください（指定値：1200）"},
        BadFileCase{"NoPagesToRecognise", "  max_pages_per_file: 500", "  max_pages_per_file: 0",
                    "ocr.max_pages_per_file: 1 から 1000000 の整数で指定してください"},
        BadFileCase{"MissingOcrKey", "  languages: jpn\\+eng\n", "", "ocr.languages: 必須の項目がありません"}),
    [](const auto& info) { return info.param.name; });

// ---- encoding and duplicate keys -------------------------------------------

// The line (1-based) on which `part` first occurs in `text`.
int line_of(const std::string& text, const std::string& part) {
  const auto at = text.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  // Counts the newlines before the match, so text on the first line gives 1. `part` must begin on
  // the wanted line: a leading newline would give the line before.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

TEST(ConfigEncoding, ShiftJisIsRefusedNamingTheFirstBadByte) {
  // 甲 in Shift_JIS is 0x8D 0x62: the file's symbols as a Windows editor saved them.
  const std::string text = with_line("    - 甲", "    - \x8D\x62");
  TempDir dir;
  // find gives the 0-based byte offset of the line; adding 6 skips "    - " and adding 1 makes it
  // 1-based. That lands on 0x8D, which cannot start a UTF-8 character.
  const std::string expected = "設定ファイル " + (dir / "config.yaml").string() + ": UTF-8 で保存されていません（" +
                               std::to_string(text.find("    - \x8D\x62") + 6 + 1) +
                               "バイト目）。文字コードを UTF-8 にして保存し直してください";
  EXPECT_EQ(load_error_at(dir, text), expected);
}

TEST(ConfigEncoding, AByteOrderMarkIsAcceptedAndCountedInTheOffset) {
  TempDir dir;
  const Config plain = load_text(dir, shipped_text());
  const Config marked = load_text(dir, "\xEF\xBB\xBF" + shipped_text());
  EXPECT_EQ(marked.evidence_number.symbols, plain.evidence_number.symbols);
  EXPECT_EQ(marked.pii_detection.patterns, plain.pii_detection.patterns);
  // The mark takes bytes 1 to 3, `#` is byte 4, the space byte 5 and 0xFF byte 6. An offset
  // counted after the mark would say 3.
  const std::string message = load_error_at(dir, "\xEF\xBB\xBF# \xFF\n" + shipped_text());
  EXPECT_NE(message.find("（6バイト目）"), std::string::npos) << message;
}

struct DuplicateCase {
  std::string name;
  std::string line_pattern;
  std::string replacement;
  std::string key;
  // Must not match the first use of the key, as line_of takes the earliest match.
  std::string second;  // text of the line that repeats the key
};
class ConfigDuplicateKey : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(ConfigDuplicateKey, IsRefusedNamingTheKeyAndItsLine) {
  const auto& p = GetParam();
  const std::string text = with_line(p.line_pattern, p.replacement);
  TempDir dir;
  const std::string expected = "設定ファイル " + (dir / "config.yaml").string() + " の " +
                               std::to_string(line_of(text, p.second)) + "行目: キー「" + p.key +
                               "」が2回書かれています。1つにまとめてください";
  EXPECT_EQ(load_error_at(dir, text), expected);
}

// In PatternName the inserted line comes first, so the shipped line is the repeat, recognised by
// its `'(`. In Section the second line of the search text tells the inserted upload section from
// the shipped one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDuplicateKey,
    ::testing::Values(DuplicateCase{"Key", "  digits: 3", "  digits: 3\n  digits: 4", "digits", "  digits: 4"},
                      DuplicateCase{"PatternName", "  patterns:\n", "  patterns:\n    電話番号: 'x'\n", "電話番号",
                                    "    電話番号: '("},
                      DuplicateCase{"Section", "\nlogging:", "\nupload:\n  max_total_mb: 1\nlogging:", "upload",
                                    "upload:\n  max_total_mb: 1"}),
    [](const auto& info) { return info.param.name; });

// Aliases lead back to collections already looked at: one that contains
// itself, and nine levels of nine aliases each (387,420,489 paths), load at once.
TEST(ConfigDuplicateKeyCheck, FollowsEveryCollectionOnce) {
  std::string extra = "loop_list: &l [*l]\nloop_map: &m {k: *m}\nl0: &l0 [x, x, x, x, x, x, x, x, x]\n";
  // Level 1 becomes `l1: &l1 [*l0, *l0, ...]` with nine aliases: one written before the inner loop
  // and eight in it. Each level must follow the one below, since YAML needs an anchor before its
  // alias.
  for (int level = 1; level <= 9; ++level) {
    const std::string below = "*l" + std::to_string(level - 1);
    extra += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + below;
    for (int i = 1; i < 9; ++i) extra += ", " + below;
    extra += "]\n";
  }
  TempDir dir;
  // The added keys are unknown sections, so the shipped values must load unchanged.
  EXPECT_EQ(load_text(dir, shipped_text() + extra).evidence_number.digits, 3);
}

TEST(Config, MissingFileNamesThePath) {
  TempDir dir;
  try {
    load_config(dir / "nowhere.yaml");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(wording::error_text(e).find("nowhere.yaml"), std::string::npos);
  }
}

TEST(Config, DefaultPathIsBesideTheExecutableOrTheProjectRoot) {
  const auto path = DEFAULT_CONFIG_PATH();
  EXPECT_EQ(path.filename(), "config.yaml");
  // Looks at the real file system, so it passes only where a file exists at the returned path.
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

}  // namespace
}  // namespace kelvra
