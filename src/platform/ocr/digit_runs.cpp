#include "platform/ocr/digit_runs.hpp"

#include <algorithm>
#include <string_view>

#include "text/utf8.hpp"

namespace kelvra::platform {
namespace {

bool _in_run(char32_t c) {
  static constexpr std::u32string_view SEPARATORS = U"-－‐−ー一—–―()（）+＋";
  return is_plain_digit(c) || SEPARATORS.find(c) != std::u32string_view::npos;
}

// A run goes on over the spaces between the groups of a number (wide
// digits grouped by an ideographic space stand more than two heights
// apart), not over the gap to another column: up to this many heights of
// its characters.
constexpr double _MAX_GAP_IN_HEIGHTS = 3.0;
// The part read again reaches this far (in heights) beyond the run's ends,
// but not past the middle of the character beside it: the first reading
// places a digit at either end of a run late or not at all (its boxes come
// from the engine's time steps), and a digit cut there is lost again. A
// little paper above and below, as the engine wants round a line.
constexpr double _SIDE_MARGIN_IN_HEIGHTS = 1.5;
constexpr double _TOP_MARGIN_IN_HEIGHTS = 0.25;

bool _continues(const RecognizedText& page, const RecognizedChar& before, const RecognizedChar& c) {
  if (c.line != before.line) return false;
  const int height = std::max(1, before.bottom - before.top);
  if (c.left - before.right > _MAX_GAP_IN_HEIGHTS * height) return false;
  // Only spaces between them: a character the engine read but could not
  // place ends the run.
  const std::size_t from = end_of_char_at(page.text, before.offset);
  return std::all_of(page.text.begin() + static_cast<std::ptrdiff_t>(from),
                     page.text.begin() + static_cast<std::ptrdiff_t>(c.offset), [](char ch) { return ch == ' '; });
}

// Wide digits, one to an em, stand about 1.3 of their height apart (close
// ones about 0.6). The distance is the median of neighbours' in the run,
// so that the spaces between groups do not count.
constexpr double _WIDE_PITCH_IN_HEIGHTS = 1.0;

double _x_scale(const std::vector<RecognizedChar>& chars, std::size_t first, std::size_t last) {
  std::vector<int> steps;
  std::vector<int> heights;
  for (std::size_t i = first; i < last; ++i) steps.push_back(chars[i + 1].left - chars[i].left);
  for (std::size_t i = first; i <= last; ++i) heights.push_back(chars[i].bottom - chars[i].top);
  if (steps.size() < 3) return 1;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  const double pitch = steps[steps.size() / 2];
  const double height = std::max(1, heights[heights.size() / 2]);
  if (pitch < _WIDE_PITCH_IN_HEIGHTS * height) return 1;
  return CLOSE_PITCH_IN_HEIGHTS * height / pitch;
}

DigitRun _framed(const RecognizedText& page, std::size_t first, std::size_t last, int width, int height) {
  const auto& chars = page.chars;
  DigitRun run{.first = first, .last = last, .left = chars[first].left, .top = chars[first].top,
               .right = chars[first].right, .bottom = chars[first].bottom};
  for (std::size_t i = first; i <= last; ++i) {
    run.left = std::min(run.left, chars[i].left);
    run.top = std::min(run.top, chars[i].top);
    run.right = std::max(run.right, chars[i].right);
    run.bottom = std::max(run.bottom, chars[i].bottom);
  }
  const int h = run.bottom - run.top;
  const int side = static_cast<int>(_SIDE_MARGIN_IN_HEIGHTS * h);
  const int above = static_cast<int>(_TOP_MARGIN_IN_HEIGHTS * h);
  int left = run.left - side;
  int right = run.right + side;
  if (first > 0 && chars[first - 1].line == chars[first].line) {
    left = std::max(left, (chars[first - 1].left + chars[first - 1].right) / 2);
  }
  if (last + 1 < chars.size() && chars[last + 1].line == chars[last].line) {
    right = std::min(right, (chars[last + 1].left + chars[last + 1].right) / 2);
  }
  run.left = std::clamp(std::min(left, run.left), 0, width);
  run.right = std::clamp(std::max(right, run.right), 0, width);
  run.top = std::clamp(run.top - above, 0, height);
  run.bottom = std::clamp(run.bottom + above, 0, height);
  run.x_scale = _x_scale(chars, first, last);
  return run;
}

std::string _without_spaces(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\n') out.push_back(c);
  }
  return out;
}

// The second reading as one line: its line ends become spaces, and those
// at its ends go.
std::string _one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::size_t _line_start(const std::string& text, std::size_t offset) {
  const std::size_t newline = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return offset == 0 || newline == std::string::npos ? 0 : newline + 1;
}

std::size_t _line_end(const std::string& text, std::size_t offset) {
  const std::size_t newline = text.find('\n', offset);
  return newline == std::string::npos ? text.size() : newline;
}

// Copies the page's characters that lie in [from, to) of its text, moved to
// start at `at` and put on `line`.
void _copy_chars(const std::vector<RecognizedChar>& chars, std::size_t from, std::size_t to, std::size_t at, int line,
                 std::vector<RecognizedChar>& out) {
  for (const RecognizedChar& c : chars) {
    if (c.offset < from || c.offset >= to) continue;
    RecognizedChar moved = c;
    moved.offset = c.offset - from + at;
    moved.line = line;
    out.push_back(moved);
  }
}

// The paper's tone round the run: the brightest of the rows just outside it.
std::uint8_t _paper(const GreyPixels& page, const DigitRun& run) {
  std::uint8_t paper = 0;
  for (const int y : {run.top, run.bottom - 1}) {
    const std::uint8_t* row = page.pixels + page.stride * static_cast<std::size_t>(y);
    for (int x = run.left; x < run.right; ++x) paper = std::max(paper, row[x]);
  }
  return paper;
}

// The run's marks set close on paper of their own: this much of the run's
// height between two marks, and this much more where an empty cell stood
// between them, as digits and the spaces between their groups are set in a
// line of text.
constexpr double _CLOSE_GAP_IN_HEIGHTS = 0.12;
constexpr double _CLOSE_SPACE_IN_HEIGHTS = 0.4;

RunPicture _marks_set_close(const GreyPixels& page, const DigitRun& run) {
  const int height = run.bottom - run.top;
  const int gap = std::max(1, static_cast<int>(_CLOSE_GAP_IN_HEIGHTS * height));
  const int space = static_cast<int>(_CLOSE_SPACE_IN_HEIGHTS * height);
  RunPicture out{.margin = std::max(10, height / 2)};
  int x = 0;
  for (std::size_t k = 0; k < run.marks.size(); ++k) {
    if (k > 0) x += gap + (run.marks[k].after_space ? space : 0);
    out.mark_at.push_back(x);
    x += run.marks[k].right - run.marks[k].left;
  }
  out.width = x + 2 * out.margin;
  out.height = height + 2 * out.margin;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), _paper(page, run));
  for (std::size_t k = 0; k < run.marks.size(); ++k) {
    const int from = std::clamp(run.marks[k].left, 0, page.width);
    const int until = std::clamp(run.marks[k].right, from, page.width);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = page.pixels + page.stride * static_cast<std::size_t>(run.top + y);
      std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y + out.margin) * out.width + out.margin + out.mark_at[k];
      std::copy(row + from, row + until, to);
    }
  }
  return out;
}

}  // namespace

char32_t char_at(const std::string& text, std::size_t offset) {
  const std::u32string one = text::decode_utf8(text::take_code_points(std::string_view(text).substr(offset), 1));
  return one.empty() ? U'\0' : one.front();
}

std::size_t end_of_char_at(const std::string& text, std::size_t offset) {
  return offset + text::take_code_points(std::string_view(text).substr(offset), 1).size();
}

bool is_plain_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

RunPicture run_picture(const GreyPixels& page, const DigitRun& run) {
  if (!run.marks.empty()) return _marks_set_close(page, run);
  const int width = run.right - run.left;
  const int height = run.bottom - run.top;
  RunPicture out{.margin = std::max(10, height / 2)};
  const int narrow = std::max(1, static_cast<int>(width * run.x_scale));
  out.width = narrow + 2 * out.margin;
  out.height = height + 2 * out.margin;
  out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), _paper(page, run));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = page.pixels + page.stride * static_cast<std::size_t>(run.top + y) + run.left;
    std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y + out.margin) * out.width + out.margin;
    // Each pixel of the narrow picture is the mean of the page's pixels it covers.
    for (int x = 0; x < narrow; ++x) {
      const int from = x * width / narrow;
      const int until = std::max(from + 1, (x + 1) * width / narrow);
      int sum = 0;
      for (int i = from; i < until; ++i) sum += row[i];
      to[x] = static_cast<std::uint8_t>(sum / (until - from));
    }
  }
  return out;
}

void place_on_page(RecognizedText& reading, const DigitRun& run, const RunPicture& picture) {
  const double widen = 1 / run.x_scale;
  // A place in the picture, back on the page: through the mark it falls in
  // (or the last one before it) for a run of marks, widened by the run's
  // scale for another.
  const auto page_x = [&](int x) {
    const int in_picture = x - picture.margin;
    if (run.marks.empty() || picture.mark_at.size() != run.marks.size()) {
      return run.left + static_cast<int>(in_picture * widen);
    }
    std::size_t k = 0;
    while (k + 1 < picture.mark_at.size() && picture.mark_at[k + 1] <= in_picture) ++k;
    return run.marks[k].left + (in_picture - picture.mark_at[k]);
  };
  for (RecognizedChar& c : reading.chars) {
    c.left = page_x(c.left);
    c.right = page_x(c.right);
    c.top += run.top - picture.margin;
    c.bottom += run.top - picture.margin;
    c.left = std::clamp(c.left, run.left, run.right);
    c.right = std::clamp(c.right, c.left, run.right);
    c.top = std::clamp(c.top, run.top, run.bottom);
    c.bottom = std::clamp(c.bottom, c.top, run.bottom);
  }
}

std::vector<DigitRun> find_digit_runs(const RecognizedText& page, int width, int height) {
  std::vector<DigitRun> runs;
  const auto& chars = page.chars;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!_in_run(char_at(page.text, chars[i].offset))) {
      ++i;
      continue;
    }
    std::size_t last = i;
    int digits = is_plain_digit(char_at(page.text, chars[i].offset)) ? 1 : 0;
    while (last + 1 < chars.size() && _in_run(char_at(page.text, chars[last + 1].offset)) &&
           _continues(page, chars[last], chars[last + 1])) {
      ++last;
      if (is_plain_digit(char_at(page.text, chars[last].offset))) ++digits;
    }
    if (digits >= MIN_RUN_DIGITS) runs.push_back(_framed(page, i, last, width, height));
    i = last + 1;
  }
  return runs;
}

void add_second_readings(RecognizedText& page, const std::vector<DigitRun>& runs,
                         const std::vector<RecognizedText>& rereadings) {
  const std::string first_text = page.text;
  const std::vector<RecognizedChar> first_chars = page.chars;
  int line = first_chars.empty() ? 0 : first_chars.back().line;
  for (std::size_t k = 0; k < runs.size() && k < rereadings.size(); ++k) {
    const std::size_t run_start = first_chars[runs[k].first].offset;
    const std::size_t run_end = end_of_char_at(first_text, first_chars[runs[k].last].offset);
    const std::string second = _one_line(rereadings[k].text);
    if (second.empty() || _without_spaces(second) == _without_spaces(first_text.substr(run_start, run_end - run_start))) {
      continue;
    }
    const std::size_t from = _line_start(first_text, run_start);
    const std::size_t to = _line_end(first_text, run_end);
    // Apart from the page's own lines, so that no pattern runs across.
    page.text += '\n';
    ++line;
    const std::size_t base = page.text.size();
    _copy_chars(first_chars, from, run_start, base, line, page.chars);
    page.text.append(first_text, from, run_start - from);
    const std::size_t second_at = page.text.size();
    for (const RecognizedChar& c : rereadings[k].chars) {
      if (c.offset >= second.size()) continue;
      RecognizedChar moved = c;
      moved.offset = c.offset + second_at;
      moved.line = line;
      page.chars.push_back(moved);
    }
    page.text += second;
    _copy_chars(first_chars, run_end, to, page.text.size(), line, page.chars);
    page.text.append(first_text, run_end, to - run_end);
    page.text += '\n';
  }
}

}  // namespace kelvra::platform
