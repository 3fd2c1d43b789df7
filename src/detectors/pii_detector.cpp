#include "detectors/pii_detector.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "detectors/internal/pii_detector.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/pcre2/regex.hpp"
#include "platform/pcre2/required_chars.hpp"
#include "text/recognized_text.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

using CompiledPatterns = std::vector<std::pair<std::string, platform::Regex>>;

// Patterns are compiled once per configuration, not once per file or page:
// the last compiled set is kept per thread, keyed by the pattern texts.
const CompiledPatterns& _compiled(const PiiPatterns& patterns) {
  struct Kept {
    PiiPatterns source;
    CompiledPatterns compiled;
    bool valid = false;
  };
  thread_local Kept kept;
  // The whole list is compared, category names and order included, so renaming a category also
  // recompiles.
  if (kept.valid && kept.source == patterns) return kept.compiled;
  // Cleared before compiling, and filled only after the last pattern succeeds. If one throws, the
  // cache stays invalid, and the next call with the same list compiles again and reports the error
  // again.
  kept = {};
  CompiledPatterns compiled;
  for (const auto& [category, pattern] : patterns) {
    try {
      compiled.emplace_back(category, platform::Regex(pattern));
    } catch (const Error& e) {
      throw Error(ErrorCode::PII_PATTERN_INVALID, {.names = {category}, .cause = std::make_shared<Error>(e)});
    }
  }
  kept.source = patterns;
  kept.compiled = std::move(compiled);
  kept.valid = true;
  return kept.compiled;
}

// The separators the shipped card pattern accepts between digit groups: the
// space and the hyphen, the full-width hyphen, and the characters a hyphen
// is written or read as in Japanese text (the long-vowel mark, the kanji
// one, dashes). Anything else left in a match fails the Luhn check.
bool _card_separator(char32_t c) {
  return c == U' ' || c == U'-' || c == U'－' || c == U'‐' || c == U'−' || c == U'ー' || c == U'一' || c == U'—' ||
         c == U'–' || c == U'―';
}

std::string _without_card_separators(const std::string& match) {
  std::u32string digits;
  for (const char32_t c : text::decode_utf8(match)) {
    if (!_card_separator(c)) digits.push_back(c);
  }
  return text::encode_utf8(digits);
}

// A match counts unless it is a credit-card number that fails the Luhn check.
bool _counts(const std::string& category, const platform::RegexMatch& m) {
  return category != _CREDIT_CARD_CATEGORY || _luhn_valid(_without_card_separators(*m.groups[0]));
}

// Whether a match counts in the text. Every match counts but a card
// number's, so for the others the first match found settles it.
bool _found(const std::string& category, const platform::Regex& regex, std::string_view text) {
  if (category != _CREDIT_CARD_CATEGORY) return regex.found_in(text);
  for (const auto& m : regex.find_all(text)) {
    if (_counts(category, m)) return true;
  }
  return false;
}

// The characters that begin inside the match's bytes, boxed line by line.
void _mark_match(const platform::PdfPageText& page, const std::string& category, const platform::RegexMatch& m,
                 std::vector<PiiMark>& marks) {
  // The offsets must be ascending and run parallel to page.chars. With offsets 0, 3, 6, 7 and a
  // match over bytes 3 to 7, first is 1 and end is 3, so characters 1 and 2 are boxed. An empty
  // match gives first equal to end and leaves no mark.
  const auto& offsets = page.char_offsets;
  const auto first = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), m.start) - offsets.begin());
  const auto end = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), m.end) - offsets.begin());
  std::optional<platform::PdfBox> box;
  for (std::size_t i = first; i < end; ++i) {
    const platform::PdfPageChar& c = page.chars[i];
    const platform::PdfBox char_box{.x0 = c.x0, .top = c.y0, .x1 = c.x1, .bottom = c.y1};
    box = box ? platform::PdfBox{.x0 = std::min(box->x0, c.x0), .top = std::min(box->top, c.y0),
                                 .x1 = std::max(box->x1, c.x1), .bottom = std::max(box->bottom, c.y1)}
              : char_box;
    // The box is closed at a line end or at the match's last character. Resetting it makes the
    // next line start afresh instead of stretching one box over both lines.
    if (c.line_end || i + 1 == end) {
      marks.push_back({.category = category, .box = *box});
      box.reset();
    }
  }
}

// The byte where each code point of a UTF-8 text begins.
std::vector<std::size_t> _code_point_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

bool _is_blank(char32_t c) { return c == U' ' || c == U'\u3000'; }

// Recognised text as the patterns search it (normalised), and for each of
// its code points the byte in the engine's text it came from. The
// normalisation only turns code points into others one for one and drops
// blanks, so the code points that are not blanks pair up in order; blanks
// stay unpaired. When the two do not pair up (invalid UTF-8, or a
// normalisation that came to do more), nothing is paired and no box made.
struct _Normalized {
  std::string text;
  std::vector<std::size_t> starts;                    // per code point of `text`
  std::vector<std::optional<std::size_t>> source;     // per code point of `text`
};

_Normalized _normalized(const std::string& recognized) {
  _Normalized out{.text = text::normalize_recognized_text(recognized)};
  out.starts = _code_point_starts(out.text);
  const std::u32string normalized = text::decode_utf8(out.text);
  const std::u32string original = text::decode_utf8(recognized);
  const std::vector<std::size_t> original_starts = _code_point_starts(recognized);
  out.source.assign(normalized.size(), std::nullopt);
  if (normalized.size() != out.starts.size() || original.size() != original_starts.size()) return out;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (!_is_blank(original[i])) kept.push_back(original_starts[i]);
  }
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    if (!_is_blank(normalized[i])) visible.push_back(i);
  }
  if (kept.size() != visible.size()) return out;
  for (std::size_t k = 0; k < visible.size(); ++k) out.source[visible[k]] = kept[k];
  return out;
}

// The boxes of the recognised characters under one match, joined line by line.
void _place_match(const platform::RecognizedText& recognized, const _Normalized& normalized, const std::string& category,
                  const platform::RegexMatch& m, std::vector<PiiPlace>& places) {
  const auto& starts = normalized.starts;
  const auto first = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), m.start) - starts.begin());
  const auto end = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), m.end) - starts.begin());
  const auto& chars = recognized.chars;
  std::optional<PiiPlace> place;
  int line = -1;
  for (std::size_t i = first; i < end; ++i) {
    if (!normalized.source[i]) continue;
    const auto c = std::lower_bound(chars.begin(), chars.end(), *normalized.source[i],
                                    [](const platform::RecognizedChar& rc, std::size_t offset) { return rc.offset < offset; });
    if (c == chars.end() || c->offset != *normalized.source[i]) continue;
    if (place && c->line != line) {
      places.push_back(*place);
      place.reset();
    }
    line = c->line;
    const PiiPlace box{.category = category, .x0 = static_cast<double>(c->left), .top = static_cast<double>(c->top),
                       .x1 = static_cast<double>(c->right), .bottom = static_cast<double>(c->bottom)};
    place = place ? PiiPlace{.category = category, .x0 = std::min(place->x0, box.x0), .top = std::min(place->top, box.top),
                             .x1 = std::max(place->x1, box.x1), .bottom = std::max(place->bottom, box.bottom)}
                  : box;
  }
  if (place) places.push_back(*place);
}

}  // namespace

bool _luhn_valid(std::string_view digits) {
  const std::u32string code_points = text::decode_utf8(digits);
  // Without this test an empty string would sum to 0 and pass.
  if (code_points.empty()) return false;
  int sum = 0;
  int position = 0;
  for (auto it = code_points.rbegin(); it != code_points.rend(); ++it, ++position) {
    const auto value = text::decimal_digit_value(*it);
    if (!value) return false;
    int v = *value;
    // Every second digit from the right is doubled, and taking 9 off a two-digit result equals
    // adding its digits. For "59", 9 stays, 5 becomes 10 and then 1, and the sum of 10 passes.
    if (position % 2 == 1) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return sum % 10 == 0;
}

std::set<std::string> _detect_categories(std::string_view text, const PiiPatterns& patterns) {
  std::set<std::string> found;
  // The text's characters, read once for all the patterns: most patterns
  // cannot match most pages (no "@", no 県), and are not run on them.
  const platform::SubjectChars chars(text);
  for (const auto& [category, regex] : _compiled(patterns)) {
    if (found.contains(category) || !regex.may_match(chars)) continue;
    if (_found(category, regex, text)) found.insert(category);
  }
  return found;
}

PiiFinding detect_pii_in_filename(const std::string& filename, const PiiDetectionConfig& config) {
  PiiFinding finding;
  for (const auto& category : _detect_categories(filename, config.patterns)) {
    finding.has_pii = true;
    finding.detected_categories.push_back(category);
    finding.matches.push_back({.source = PiiSource::FILE_NAME, .category = category});
  }
  return finding;
}

PiiFinding detect_pii_in_pdf_text(const std::filesystem::path& path, const PiiDetectionConfig& config,
                                  platform::PdfReading* reading, platform::PdfSession* session) {
  platform::PdfReading got;
  PiiFinding finding;
  try {
    const platform::PdfPageTexts texts = platform::read_pdf_page_texts(path, session);
    got = texts.reading;
    // Pages are visited in ascending order and a category comes at most once per page, so each
    // list is sorted without repeats. Hits at indexes 0 and 2 give pages 1 and 3.
    std::map<std::string, std::vector<int>> pages_by_category;
    for (std::size_t i = 0; i < texts.texts.size(); ++i) {
      for (const auto& category : _detect_categories(texts.texts[i], config.patterns)) {
        pages_by_category[category].push_back(static_cast<int>(i + 1));
      }
    }
    for (const auto& [category, pages] : pages_by_category) {
      finding.has_pii = true;
      finding.detected_categories.push_back(category);
      finding.matches.push_back({.source = PiiSource::PDF_TEXT, .category = category, .pages = pages});
    }
  } catch (const Error& e) {
    // Handled apart from other exceptions to pass on the limit that the error carries. Both
    // handlers also empty the finding, so no half-filled result is returned.
    got = {.limit = e.limit(), .failed = true};
    finding = {};
  } catch (const std::exception&) {
    got = {.failed = true};
    finding = {};
  }
  // Reached after success and failure alike, so the caller's status always belongs to the finding
  // returned.
  if (reading != nullptr) *reading = std::move(got);
  return finding;
}

std::vector<PiiMark> find_pii_marks(const platform::PdfPageText& page, const PiiPatterns& patterns) {
  std::vector<PiiMark> marks;
  // Marks come pattern by pattern, not in reading order, and two patterns that match the same text
  // each leave their own.
  for (const auto& [category, regex] : _compiled(patterns)) {
    for (const auto& m : regex.find_all(page.text)) {
      if (_counts(category, m)) _mark_match(page, category, m, marks);
    }
  }
  return marks;
}

RecognizedPii find_recognized_pii(const platform::RecognizedText& recognized, const PiiPatterns& patterns) {
  const _Normalized normalized = _normalized(recognized.text);
  const platform::SubjectChars chars(normalized.text);
  RecognizedPii found;
  for (const auto& [category, regex] : _compiled(patterns)) {
    if (!regex.may_match(chars)) continue;
    for (const auto& m : regex.find_all(normalized.text)) {
      if (!_counts(category, m)) continue;
      found.categories.insert(category);
      _place_match(recognized, normalized, category, m, found.places);
    }
  }
  return found;
}

std::vector<PiiPlace> find_recognized_pii_places(const platform::RecognizedText& recognized,
                                                 const PiiPatterns& patterns) {
  return find_recognized_pii(recognized, patterns).places;
}

PiiFinding merge_pii_findings(const std::vector<PiiFinding>& findings) {
  std::set<std::string> categories;
  std::vector<PiiMatch> matches;
  std::vector<PiiPlace> places;
  for (const auto& f : findings) {
    categories.insert(f.detected_categories.begin(), f.detected_categories.end());
    matches.insert(matches.end(), f.matches.begin(), f.matches.end());
    places.insert(places.end(), f.recognized_places.begin(), f.recognized_places.end());
  }
  PiiFinding merged;
  if (categories.empty()) return merged;
  merged.has_pii = true;
  merged.detected_categories.assign(categories.begin(), categories.end());
  merged.matches = std::move(matches);
  merged.recognized_places = std::move(places);
  return merged;
}

}  // namespace kelvra
