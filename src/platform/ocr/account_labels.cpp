#include "platform/ocr/account_labels.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>


namespace kelvra::platform {
namespace {

// The labels the account pattern takes before the number, as they end: a
// reading is used when it ends in one of them.
constexpr std::array<std::string_view, 7> _LABELS = {"口座番号", "普通預金", "当座預金", "貯蓄預金",
                                                    "普通", "当座", "貯蓄"};

// What may stand between the label and the number in a reading of the
// region: spaces, and the colon as it is printed or as the engine reads its
// two dots (one dot, a full stop). Only the label is taken from the reading.
constexpr std::array<std::string_view, 8> _AFTER_LABEL = {" ", ":", "：", "・", "･", "·", ".", "．"};

// An account number has seven digits (eight at a few banks).
constexpr int _MIN_ACCOUNT_DIGITS = 7;
constexpr int _MAX_ACCOUNT_DIGITS = 8;
// A label's kanji stand a little taller than the digits beside them.
constexpr double _LABEL_MARGIN_IN_HEIGHTS = 0.25;
constexpr double _DIGIT_LATE_IN_HEIGHTS = 0.25;

// Whether the run is digits alone, as many as an account number has.
bool _is_account_length(const RecognizedText& page, const DigitRun& run) {
  int digits = 0;
  for (std::size_t i = run.first; i <= run.last; ++i) {
    if (!is_plain_digit(char_at(page.text, page.chars[i].offset))) return false;
    ++digits;
  }
  return digits >= _MIN_ACCOUNT_DIGITS && digits <= _MAX_ACCOUNT_DIGITS;
}

bool _has_label(std::string_view text) {
  return std::any_of(_LABELS.begin(), _LABELS.end(),
                     [&](std::string_view label) { return text.find(label) != std::string_view::npos; });
}

// The page's text on the run's line before the run.
std::string_view _before_on_line(const RecognizedText& page, const DigitRun& run) {
  const std::size_t start = page.chars[run.first].offset;
  const std::size_t newline = start == 0 ? std::string::npos : page.text.rfind('\n', start - 1);
  const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
  return std::string_view(page.text).substr(from, start - from);
}

// The middle of `values` (not empty).
int _median(std::vector<int> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The region before the run's first digit, over the rows of its line. A
// character's box spans its word from top to bottom, and a speck beside a
// word stretches that box over the line below: the line's rows are the
// middle of its characters' tops and bottoms.
DigitRun _label_region(const RecognizedText& page, const DigitRun& run, int width, int height) {
  const RecognizedChar& first = page.chars[run.first];
  std::vector<int> tops;
  std::vector<int> bottoms;
  for (const RecognizedChar& c : page.chars) {
    if (c.line != first.line) continue;
    tops.push_back(c.top);
    bottoms.push_back(c.bottom);
  }
  const int top = _median(tops);
  const int bottom = _median(bottoms);
  const int h = std::max(1, bottom - top);
  const int margin = static_cast<int>(_LABEL_MARGIN_IN_HEIGHTS * h);
  DigitRun region = run;
  // The first reading places a run's first digit late rather than early.
  region.right = std::clamp(first.left - static_cast<int>(_DIGIT_LATE_IN_HEIGHTS * h), 0, width);
  region.left = std::clamp(region.right - static_cast<int>(LABEL_WIDTH_IN_HEIGHTS * h), 0, region.right);
  region.top = std::clamp(top - margin, 0, height);
  region.bottom = std::clamp(bottom + margin, region.top, height);
  region.x_scale = 1;
  region.marks.clear();
  return region;
}

}  // namespace

std::vector<DigitRun> find_unlabelled_accounts(const RecognizedText& page, int width, int height) {
  std::vector<DigitRun> out;
  for (const DigitRun& run : find_digit_runs(page, width, height)) {
    if (!_is_account_length(page, run) || _has_label(_before_on_line(page, run))) continue;
    DigitRun region = _label_region(page, run, width, height);
    if (region.right <= region.left || region.bottom <= region.top) continue;
    // A run that its second reading gave again (digit_runs.hpp) has the
    // same label: it is read once.
    const auto same_place = [&](const DigitRun& other) {
      return std::min(other.right, region.right) - std::max(other.left, region.left) > (region.right - region.left) / 2 &&
             std::min(other.bottom, region.bottom) > std::max(other.top, region.top);
    };
    if (std::none_of(out.begin(), out.end(), same_place)) out.push_back(std::move(region));
  }
  return out;
}

std::string account_label_of(const std::string& reading) {
  std::string line = reading;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::string_view rest(line);
  const auto drop = [&](std::string_view mark) {
    if (!rest.ends_with(mark)) return false;
    rest.remove_suffix(mark.size());
    return true;
  };
  while (std::any_of(_AFTER_LABEL.begin(), _AFTER_LABEL.end(), drop)) {
  }
  const bool labelled =
      std::any_of(_LABELS.begin(), _LABELS.end(), [&](std::string_view l) { return rest.ends_with(l); });
  return labelled ? std::string(rest) : std::string();
}

void add_account_label(RecognizedText& page, const DigitRun& run, const std::string& label,
                       const std::vector<RecognizedChar>& label_chars) {
  if (label.empty() || run.first > run.last || run.last >= page.chars.size()) return;
  const int line = page.chars.empty() ? 0 : page.chars.back().line + 1;
  const std::size_t run_start = page.chars[run.first].offset;
  const std::size_t run_end = end_of_char_at(page.text, page.chars[run.last].offset);
  const std::vector<RecognizedChar> run_chars(page.chars.begin() + static_cast<std::ptrdiff_t>(run.first),
                                              page.chars.begin() + static_cast<std::ptrdiff_t>(run.last) + 1);
  const std::string digits = page.text.substr(run_start, run_end - run_start);
  // Apart from the page's own lines, so that no pattern runs across.
  page.text += '\n';
  const std::size_t label_at = page.text.size();
  for (const RecognizedChar& c : label_chars) {
    if (c.offset >= label.size()) continue;
    RecognizedChar moved = c;
    moved.offset += label_at;
    moved.line = line;
    page.chars.push_back(moved);
  }
  page.text += label;
  page.text += ' ';
  const std::size_t digits_at = page.text.size();
  for (RecognizedChar c : run_chars) {
    c.offset = c.offset - run_start + digits_at;
    c.line = line;
    page.chars.push_back(c);
  }
  page.text += digits;
  page.text += '\n';
}

}  // namespace kelvra::platform
