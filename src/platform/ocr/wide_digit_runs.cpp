#include "platform/ocr/wide_digit_runs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>


namespace kelvra::platform {
namespace {

struct _Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // Whether its strokes are as few as a digit's (_few_strokes).
  bool few_strokes = true;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  double centre() const { return (left + right) / 2.0; }
};

// One line of the first reading: its characters and the box round them.
struct _Line {
  std::size_t first = 0;
  std::size_t last = 0;
  _Box box;
};

std::vector<_Line> _lines(const RecognizedText& page) {
  std::vector<_Line> lines;
  const auto& chars = page.chars;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const RecognizedChar& c = chars[i];
    if (lines.empty() || chars[lines.back().last].line != c.line) {
      lines.push_back({.first = i, .last = i, .box = {c.left, c.top, c.right, c.bottom}});
      continue;
    }
    _Line& line = lines.back();
    line.last = i;
    line.box = {std::min(line.box.left, c.left), std::min(line.box.top, c.top), std::max(line.box.right, c.right),
                std::max(line.box.bottom, c.bottom)};
  }
  return lines;
}

// The first reading may have lost the row's first or last marks: the line
// is looked at this far (in its heights) beyond its characters.
constexpr double _LINE_WIDENING_IN_HEIGHTS = 2.0;

_Box _looked_at(const _Line& line, const GreyPixels& image) {
  const int widen = static_cast<int>(_LINE_WIDENING_IN_HEIGHTS * line.box.height());
  return {std::max(0, line.box.left - widen), std::max(0, line.box.top), std::min(image.width, line.box.right + widen),
          std::min(image.height, line.box.bottom)};
}

// The grey level that parts ink from paper in the box (Otsu's: the level
// that best splits the box's histogram in two).
int _ink_level(const GreyPixels& image, const _Box& box) {
  std::array<std::int64_t, 256> histogram{};
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* row = image.pixels + image.stride * static_cast<std::size_t>(y);
    for (int x = box.left; x < box.right; ++x) ++histogram[row[x]];
  }
  std::int64_t total = 0;
  double sum = 0;
  for (int level = 0; level < 256; ++level) {
    total += histogram[level];
    sum += static_cast<double>(level) * histogram[level];
  }
  std::int64_t below = 0;
  double below_sum = 0;
  double best = -1;
  int best_level = 0;
  for (int level = 0; level < 256; ++level) {
    below += histogram[level];
    below_sum += static_cast<double>(level) * histogram[level];
    if (below == 0 || below == total) continue;
    const double mean_below = below_sum / below;
    const double mean_above = (sum - below_sum) / (total - below);
    const double spread = static_cast<double>(below) * (total - below) * (mean_below - mean_above) * (mean_below - mean_above);
    if (spread > best) {
      best = spread;
      best_level = level;
    }
  }
  return best_level;
}

// The ink runs met along a row or a column of the mark.
template <typename Ink>
int _runs_along(int from, int to, Ink ink) {
  int runs = 0;
  bool in = false;
  for (int i = from; i < to; ++i) {
    const bool now = ink(i);
    if (now && !in) ++runs;
    in = now;
  }
  return runs;
}

// A digit is crossed by at most two strokes from side to side (0, 4, 8) and
// three from top to bottom (3, 5, 8), one more where a Mincho digit's serif
// or the ball that ends its stroke is met; many kanji (番, 書, 目) by more.
// Looked at along the middle and a little to either side of it.
constexpr int _MAX_DIGIT_STROKES_ACROSS = 3;
constexpr int _MAX_DIGIT_STROKES_DOWN = 4;

template <typename Ink>
bool _few_strokes(const _Box& mark, Ink ink) {
  for (const double at : {0.35, 0.5, 0.65}) {
    const int y = mark.top + static_cast<int>(at * mark.height());
    const int x = mark.left + static_cast<int>(at * mark.width());
    if (_runs_along(mark.left, mark.right, [&](int i) { return ink(i, y); }) > _MAX_DIGIT_STROKES_ACROSS) return false;
    if (_runs_along(mark.top, mark.bottom, [&](int i) { return ink(x, i); }) > _MAX_DIGIT_STROKES_DOWN) return false;
  }
  return true;
}

// The rows of the mark: the tallest band of rows with ink in its columns,
// over gaps of up to this much of the line's height (the strokes of a kanji
// stand that close), so that a speck of noise above or below a digit does
// not make it taller.
constexpr double _MAX_GAP_IN_MARK = 0.1;

template <typename Ink>
void _take_rows(_Box& mark, const _Box& box, Ink ink) {
  const int max_gap = std::max(1, static_cast<int>(_MAX_GAP_IN_MARK * box.height()));
  const auto inked_row = [&](int y) {
    for (int x = mark.left; x < mark.right; ++x) {
      if (ink(x, y)) return true;
    }
    return false;
  };
  int best_top = box.top;
  int best_bottom = box.top;
  int top = -1;
  int last = -1;
  for (int y = box.top; y < box.bottom; ++y) {
    if (!inked_row(y)) continue;
    if (top < 0 || y - last > max_gap + 1) top = y;
    last = y;
    if (last + 1 - top > best_bottom - best_top) {
      best_top = top;
      best_bottom = last + 1;
    }
  }
  mark.top = best_top;
  mark.bottom = best_bottom;
}

// A column holds ink when at least this many of its pixels are ink: a speck
// of noise between two digits does not join them.
constexpr int _MIN_INK_IN_COLUMN = 2;

// Specks of noise, the dots of punctuation and the loose serifs of a Mincho
// digit, no taller and no wider than this share of the band, are no mark of
// their own.
constexpr double _MAX_SPECK_IN_LINE = 0.2;

// The bands of the line's rows that hold text: the engine's box of a line
// takes in the descenders of the line above or specks below, which would
// fill the gaps between its marks, and now and then a line above or below
// it. The rows with at least this share of the inkiest row's ink, over gaps
// of a row; bands less than this share of the tallest's height are specks.
constexpr double _MIN_ROW_INK_IN_BAND = 0.1;
constexpr double _MIN_BAND_IN_TALLEST = 0.4;

template <typename Ink>
std::vector<_Box> _text_bands(const _Box& box, Ink ink) {
  std::vector<int> row_ink;
  for (int y = box.top; y < box.bottom; ++y) {
    int count = 0;
    for (int x = box.left; x < box.right; ++x) count += ink(x, y) ? 1 : 0;
    row_ink.push_back(count);
  }
  const int inkiest = *std::max_element(row_ink.begin(), row_ink.end());
  const int threshold = std::max(1, static_cast<int>(_MIN_ROW_INK_IN_BAND * inkiest));
  const auto inky = [&](std::size_t y) { return y < row_ink.size() && row_ink[y] >= threshold; };
  std::vector<_Box> bands;
  std::size_t y = 0;
  while (y < row_ink.size()) {
    if (!inky(y)) {
      ++y;
      continue;
    }
    const std::size_t start = y;
    std::size_t end = y;
    while (inky(y) || inky(y + 1)) {
      if (inky(y)) end = y + 1;
      ++y;
    }
    bands.push_back({box.left, box.top + static_cast<int>(start), box.right, box.top + static_cast<int>(end)});
  }
  int tallest = 0;
  for (const _Box& band : bands) tallest = std::max(tallest, band.height());
  std::erase_if(bands, [&](const _Box& band) { return band.height() < _MIN_BAND_IN_TALLEST * tallest; });
  return bands;
}

// The marks of a band from left to right: runs of columns with ink, each
// with the rows its ink spans.
std::vector<_Box> _marks(const GreyPixels& image, const _Box& box, int level) {
  const auto ink = [&](int x, int y) { return image.pixels[image.stride * static_cast<std::size_t>(y) + x] <= level; };
  std::vector<int> column_ink(static_cast<std::size_t>(box.width()), 0);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) column_ink[static_cast<std::size_t>(x - box.left)] += ink(x, y) ? 1 : 0;
  }
  const auto inked = [&](int x) { return column_ink[static_cast<std::size_t>(x - box.left)] >= _MIN_INK_IN_COLUMN; };
  std::vector<_Box> marks;
  int x = box.left;
  while (x < box.right) {
    if (!inked(x)) {
      ++x;
      continue;
    }
    _Box mark{.left = x, .top = box.bottom, .right = x, .bottom = box.top};
    while (x < box.right && inked(x)) ++x;
    mark.right = x;
    _take_rows(mark, box, ink);
    const int small = static_cast<int>(_MAX_SPECK_IN_LINE * box.height());
    if (mark.width() <= small && mark.height() <= small) continue;
    mark.few_strokes = _few_strokes(mark, ink);
    marks.push_back(mark);
  }
  return marks;
}

// A digit stands about as tall as most of the line's marks (a kanji is a
// little taller) and is narrower than it is tall; a kanji, or a kana that
// is as wide as it is tall, is not a digit. A row begins and ends with a
// mark of few strokes too (_few_strokes): a label's kanji beside it stands
// one to an em as well; inside it, the strokes are not counted (a Mincho 5
// has more, at its ball and its serif).
constexpr double _MIN_DIGIT_HEIGHT_IN_LINE = 0.6;  // of the median height of its marks
constexpr double _MAX_DIGIT_WIDTH_IN_HEIGHTS = 0.9;
constexpr double _MIN_DIGIT_WIDTH_IN_HEIGHTS = 0.08;

bool _digit_sized(const _Box& mark, int typical_height) {
  const int h = mark.height();
  return h >= _MIN_DIGIT_HEIGHT_IN_LINE * typical_height && mark.width() <= _MAX_DIGIT_WIDTH_IN_HEIGHTS * h &&
         mark.width() >= _MIN_DIGIT_WIDTH_IN_HEIGHTS * h;
}

// The digits of a number stand on one line at one height: this much of it
// is the difference allowed at their tops or at their bottoms (a slight
// skew moves each a little), half as much again at the other end and in
// height (a speck of noise that touches a digit makes it taller at one end).
constexpr double _SAME_ROW_IN_HEIGHTS = 0.2;

bool _same_row(const _Box& digit, const _Box& mark) {
  const double allowed = _SAME_ROW_IN_HEIGHTS * std::max(digit.height(), mark.height());
  const int top = std::abs(digit.top - mark.top);
  const int bottom = std::abs(digit.bottom - mark.bottom);
  return std::abs(digit.height() - mark.height()) <= 1.5 * allowed && std::min(top, bottom) <= allowed &&
         std::max(top, bottom) <= 1.5 * allowed;
}

// Whether the mark is as tall as the digit, and so may stand for the row's
// height beside the next one.
bool _as_tall(const _Box& digit, const _Box& mark) {
  return std::abs(digit.height() - mark.height()) <= _SAME_ROW_IN_HEIGHTS * std::max(digit.height(), mark.height());
}

// A dash between groups: flat, about as wide as a digit or wider, at the
// digits' middle height.
constexpr double _MAX_DASH_HEIGHT_IN_HEIGHTS = 0.3;
constexpr double _MIN_DASH_WIDTH_IN_HEIGHTS = 0.25;

bool _dash(const _Box& digit, const _Box& mark) {
  const int h = digit.height();
  const double middle = (mark.top + mark.bottom) / 2.0;
  return mark.height() <= _MAX_DASH_HEIGHT_IN_HEIGHTS * h && mark.width() >= _MIN_DASH_WIDTH_IN_HEIGHTS * h &&
         middle > digit.top + 0.2 * h && middle < digit.bottom - 0.2 * h;
}

// Wide digits stand one to an em, some 1.3 to 1.45 of their height apart
// (centre to centre) in the fonts of letters and forms; close ones, and the
// letters of a word, nearer.
constexpr double _MIN_PITCH_IN_HEIGHTS = 1.1;
constexpr double _MAX_PITCH_IN_HEIGHTS = 1.8;
// How far a mark may stand from where the pitch puts it, in pitches: one
// cell on. A space between groups, an empty cell of wide digits or a
// narrower space typed between them, puts the next mark this far on.
constexpr double _PITCH_TOLERANCE = 0.18;
constexpr double _MIN_SPACE_IN_PITCHES = 1.3;
constexpr double _MAX_SPACE_IN_PITCHES = 2.4;

// The row that starts at marks[start]: how many marks it takes, its digits
// and its pitch.
struct _Row {
  std::size_t first = 0;
  std::size_t last = 0;  // the last digit
  int digits = 0;
  double pitch = 0;
  std::vector<RunMark> marks;  // up to the last digit
};

_Row _row_from(const std::vector<_Box>& marks, std::size_t start, int typical_height) {
  _Row row{.first = start, .last = start, .digits = 1, .marks = {{marks[start].left, marks[start].right, false}}};
  std::vector<RunMark> taken = row.marks;
  int pending = 0;  // digits since the last of few strokes
  std::size_t digit = start;  // the last digit, the reference for height
  double cell = marks[start].centre();
  int cells = 0;
  for (std::size_t j = start + 1; j < marks.size(); ++j) {
    const _Box& mark = marks[j];
    const double distance = mark.centre() - cell;
    const double h = marks[digit].height();
    int steps = 0;
    if (row.pitch == 0) {
      if (distance >= _MIN_PITCH_IN_HEIGHTS * h && distance <= _MAX_PITCH_IN_HEIGHTS * h) steps = 1;
      else if (distance >= 2 * _MIN_PITCH_IN_HEIGHTS * h && distance <= 2 * _MAX_PITCH_IN_HEIGHTS * h) steps = 2;
    } else {
      const double in_pitches = distance / row.pitch;
      if (std::abs(in_pitches - 1) <= _PITCH_TOLERANCE) steps = 1;
      else if (in_pitches >= _MIN_SPACE_IN_PITCHES && in_pitches <= _MAX_SPACE_IN_PITCHES) steps = 2;
    }
    if (steps == 0) break;
    const bool is_digit = _digit_sized(mark, typical_height) && _same_row(marks[digit], mark);
    if (!is_digit && !_dash(marks[digit], mark)) break;
    // The pitch is the mean of the single steps so far.
    if (steps == 1 || cells == 0) {
      row.pitch = (row.pitch * cells + distance / steps) / (cells + 1);
      ++cells;
    }
    cell = mark.centre();
    taken.push_back({mark.left, mark.right, steps == 2});
    if (is_digit) {
      if (_as_tall(marks[digit], mark)) digit = j;
      ++pending;
      if (mark.few_strokes) {
        row.last = j;
        row.digits += pending;
        pending = 0;
        row.marks = taken;
      }
    }
  }
  return row;
}

std::vector<_Row> _wide_rows(const std::vector<_Box>& marks, int typical_height) {
  std::vector<_Row> rows;
  std::size_t i = 0;
  while (i < marks.size()) {
    if (!_digit_sized(marks[i], typical_height) || !marks[i].few_strokes) {
      ++i;
      continue;
    }
    const _Row row = _row_from(marks, i, typical_height);
    if (row.digits >= MIN_WIDE_DIGITS) {
      rows.push_back(row);
      i = row.last + 1;
    } else {
      ++i;
    }
  }
  return rows;
}

char32_t _char_at(const RecognizedText& page, std::size_t i) { return char_at(page.text, page.chars[i].offset); }

bool _digit_at(const RecognizedText& page, std::size_t i) { return is_plain_digit(_char_at(page, i)); }

bool _kanji_at(const RecognizedText& page, std::size_t i) {
  const char32_t c = _char_at(page, i);
  return (c >= U'\u4E00' && c <= U'\u9FFF') || (c >= U'\u3400' && c <= U'\u4DBF');
}

// Whether the first reading has a digit right before or after the run, with
// no space between: the row then is part of a number whose other marks it
// did not take in, and its second reading, joined to those digits of the
// first, would make a number that is not on the page.
bool _number_goes_on(const RecognizedText& page, const _Line& line, const DigitRun& run) {
  const auto touching = [&](std::size_t a, std::size_t b) {
    return end_of_char_at(page.text, page.chars[a].offset) == page.chars[b].offset;
  };
  const bool before = run.first > line.first && touching(run.first - 1, run.first) && _digit_at(page, run.first - 1);
  const bool after = run.last < line.last && touching(run.last, run.last + 1) && _digit_at(page, run.last + 1);
  return before || after;
}

// The run of a row: the digits' em cells, a quarter of their height above
// and below; the characters of the first reading inside it.
std::optional<DigitRun> _run_of(const RecognizedText& page, const _Line& line, const std::vector<_Box>& marks,
                                const _Row& row, const GreyPixels& image) {
  int top = marks[row.first].top;
  int bottom = marks[row.first].bottom;
  std::vector<int> heights;
  for (std::size_t i = row.first; i <= row.last; ++i) {
    top = std::min(top, marks[i].top);
    bottom = std::max(bottom, marks[i].bottom);
    heights.push_back(marks[i].height());
  }
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  const int h = std::max(1, heights[heights.size() / 2]);
  const int half_cell = static_cast<int>(row.pitch / 2);
  DigitRun run{.left = std::max(0, static_cast<int>(marks[row.first].centre()) - half_cell),
               .top = std::max(0, top - h / 4),
               .right = std::min(image.width, static_cast<int>(marks[row.last].centre()) + half_cell),
               .bottom = std::min(image.height, bottom + h / 4),
               .marks = row.marks};
  bool any = false;
  for (std::size_t i = line.first; i <= line.last; ++i) {
    const RecognizedChar& c = page.chars[i];
    const int centre = (c.left + c.right) / 2;
    if (centre < run.left || centre >= run.right) continue;
    if (!any) run.first = i;
    run.last = i;
    any = true;
  }
  if (!any) return std::nullopt;
  // The first reading places characters late as often as not, the last
  // character of a label (番号, 口座番号) over the row's first digit: a
  // kanji at either end of the row stays as the first reading has it, so
  // that the label stays whole beside the second reading.
  while (run.first < run.last && _kanji_at(page, run.first)) ++run.first;
  while (run.last > run.first && _kanji_at(page, run.last)) --run.last;
  if (_number_goes_on(page, line, run)) return std::nullopt;
  return run;
}

// The median height of the line's marks, which its digits' are measured by.
int _typical_height(const std::vector<_Box>& marks) {
  std::vector<int> heights;
  for (const _Box& m : marks) heights.push_back(m.height());
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

}  // namespace

std::vector<DigitRun> find_wide_digit_runs(const GreyPixels& image, const RecognizedText& page) {
  std::vector<DigitRun> runs;
  if (image.pixels == nullptr) return runs;
  for (const _Line& line : _lines(page)) {
    const _Box box = _looked_at(line, image);
    if (box.width() <= 0 || box.height() <= 0) continue;
    const int level = _ink_level(image, box);
    const auto ink = [&](int x, int y) { return image.pixels[image.stride * static_cast<std::size_t>(y) + x] <= level; };
    for (const _Box& band : _text_bands(box, ink)) {
      const std::vector<_Box> marks = _marks(image, band, level);
      for (const _Row& row : _wide_rows(marks, _typical_height(marks))) {
        if (auto run = _run_of(page, line, marks, row, image)) runs.push_back(*run);
      }
    }
  }
  return runs;
}

}  // namespace kelvra::platform
