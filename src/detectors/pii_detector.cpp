#include "detectors/pii_detector.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "detectors/internal/pii_detector.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/pcre2/regex.hpp"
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
  if (kept.valid && kept.source == patterns) return kept.compiled;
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

bool _found(const std::string& category, const platform::Regex& regex, std::string_view text) {
  for (const auto& m : regex.find_all(text)) {
    if (_counts(category, m)) return true;
  }
  return false;
}

// The characters that begin inside the match's bytes, boxed line by line.
void _mark_match(const platform::PdfPageText& page, const std::string& category, const platform::RegexMatch& m,
                 std::vector<PiiMark>& marks) {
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
    if (c.line_end || i + 1 == end) {
      marks.push_back({.category = category, .box = *box});
      box.reset();
    }
  }
}

}  // namespace

bool _luhn_valid(std::string_view digits) {
  const std::u32string code_points = text::decode_utf8(digits);
  if (code_points.empty()) return false;
  int sum = 0;
  int position = 0;
  for (auto it = code_points.rbegin(); it != code_points.rend(); ++it, ++position) {
    const auto value = text::decimal_digit_value(*it);
    if (!value) return false;
    int v = *value;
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
  for (const auto& [category, regex] : _compiled(patterns)) {
    if (!found.contains(category) && _found(category, regex, text)) found.insert(category);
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
    got = {.limit = e.limit(), .failed = true};
    finding = {};
  } catch (const std::exception&) {
    got = {.failed = true};
    finding = {};
  }
  if (reading != nullptr) *reading = std::move(got);
  return finding;
}

std::vector<PiiMark> find_pii_marks(const platform::PdfPageText& page, const PiiPatterns& patterns) {
  std::vector<PiiMark> marks;
  for (const auto& [category, regex] : _compiled(patterns)) {
    for (const auto& m : regex.find_all(page.text)) {
      if (_counts(category, m)) _mark_match(page, category, m, marks);
    }
  }
  return marks;
}

PiiFinding merge_pii_findings(const std::vector<PiiFinding>& findings) {
  std::set<std::string> categories;
  std::vector<PiiMatch> matches;
  for (const auto& f : findings) {
    categories.insert(f.detected_categories.begin(), f.detected_categories.end());
    matches.insert(matches.end(), f.matches.begin(), f.matches.end());
  }
  PiiFinding merged;
  if (categories.empty()) return merged;
  merged.has_pii = true;
  merged.detected_categories.assign(categories.begin(), categories.end());
  merged.matches = std::move(matches);
  return merged;
}

}  // namespace kelvra
