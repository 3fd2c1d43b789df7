// Which rows of a page are taken for wide digits by the layout of their
// marks, whatever the first reading made of them, and how such a row is set
// close for its second reading.
#include "platform/ocr/wide_digit_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace kelvra::platform {
namespace {

constexpr int WIDTH = 1600;
constexpr int HEIGHT = 200;
constexpr std::uint8_t PAPER = 235;
constexpr std::uint8_t INK = 30;

// One mark: `text` is what the first reading made of it (one code point,
// or none for a mark it did not place), the rest its ink.
struct Mark {
  std::string text;
  int left = 0;
  int width = 22;
  int top = 60;
  int height = 40;
  // Drawn as this many bars one above the other, as a kanji of many
  // strokes is crossed from top to bottom (0: one block, as a digit is).
  int bars = 0;
};

// A page with the marks on paper, and the first reading: one line, each
// mark with text placed on it from the line's top to its bottom, a space
// before a mark that stands more than 1.8 heights after the one before.
struct Page {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(WIDTH) * HEIGHT, PAPER);
  RecognizedText reading;
  GreyPixels grey() const { return {.pixels = pixels.data(), .width = WIDTH, .height = HEIGHT, .stride = WIDTH}; }
};

Page page_of(const std::vector<Mark>& marks) {
  Page page;
  int previous_right = -1000;
  for (const Mark& m : marks) {
    for (int y = m.top; y < m.top + m.height; ++y) {
      // Bars 4 pixels high with paper between, the first at the top and the
      // last at the bottom, joined by a stroke down the left.
      const int period = m.bars > 1 ? (m.height - 4) / (m.bars - 1) : 0;
      const bool bar = m.bars == 0 || ((y - m.top) % std::max(1, period)) < 4 || y >= m.top + m.height - 4;
      for (int x = m.left; x < m.left + m.width; ++x) {
        if (bar || x < m.left + 4) page.pixels[static_cast<std::size_t>(y) * WIDTH + x] = INK;
      }
    }
    if (m.text.empty()) continue;
    if (!page.reading.text.empty() && m.left - previous_right > 72) page.reading.text += ' ';
    page.reading.chars.push_back({.offset = page.reading.text.size(), .line = 0, .left = m.left,
                                  .top = std::min(55, m.top - 5), .right = m.left + m.width,
                                  .bottom = std::max(105, m.top + m.height + 5)});
    page.reading.text += m.text;
    previous_right = m.left + m.width;
  }
  page.reading.text += '\n';
  return page;
}

// `count` marks from `left`, `pitch` apart, each read as `read[i]`; `gap_after`
// lists the marks after which an empty cell stands.
std::vector<Mark> row(int left, int count, int pitch, const std::u32string& read, std::vector<int> gap_after = {},
                      int width = 22, int height = 40) {
  std::vector<Mark> marks;
  int x = left;
  for (int i = 0; i < count; ++i) {
    std::string text;
    if (static_cast<std::size_t>(i) < read.size()) text::append_utf8(text, read[static_cast<std::size_t>(i)]);
    marks.push_back({.text = text, .left = x, .width = width, .height = height});
    x += pitch;
    for (const int g : gap_after) {
      if (g == i) x += pitch;
    }
  }
  return marks;
}

std::vector<Mark> joined(std::vector<Mark> a, const std::vector<Mark>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct WideCase {
  const char* name;
  std::vector<Mark> marks;
  // The first reading's text of each run found.
  std::vector<std::string> runs;
};

std::string run_text(const RecognizedText& reading, const DigitRun& run) {
  const std::size_t from = reading.chars[run.first].offset;
  const std::size_t last = reading.chars[run.last].offset;
  const std::size_t to = last + text::take_code_points(std::string_view(reading.text).substr(last), 1).size();
  return reading.text.substr(from, to - from);
}

class WideDigitRows : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideDigitRows, AreFoundByTheirLayout) {
  const Page page = page_of(GetParam().marks);
  std::vector<std::string> found;
  for (const DigitRun& run : find_wide_digit_runs(page.grey(), page.reading)) {
    found.push_back(run_text(page.reading, run));
  }
  EXPECT_EQ(found, GetParam().runs) << page.reading.text;
}

// Digits 22 pixels wide and 40 high, one to an em of 54 pixels, as a
// 300 dpi scan has wide digits of 11 points; kanji are as wide as high and
// of many heights; close digits stand some 26 pixels apart.
INSTANTIATE_TEST_SUITE_P(
    Table, WideDigitRows,
    ::testing::Values(
        WideCase{"GroupsReadAsLettersAndKana", row(300, 12, 54, U"Ae43A236:8he", {3, 7}), {"Ae43 A236 :8he"}},
        WideCase{"AfterALabel",
                 joined(row(100, 4, 50, U"個人番号", {}, 44, 44), row(400, 12, 54, U"5/220030777b", {3, 7})),
                 {"5/22 0030 777b"}},
        WideCase{"GroupsBetweenDashes",
                 joined(joined(row(300, 4, 54, U"DOLL"), {{.text = "=", .left = 300 + 4 * 54 - 4, .width = 30, .top = 78, .height = 4}}),
                        row(300 + 5 * 54, 4, 54, U"ok07")),
                 {"DOLL=ok07"}},
        // Fewer marks than the shortest number the patterns look for.
        WideCase{"SixAreTooFew", row(300, 6, 54, U"AeA236"), {}},
        WideCase{"CloseDigitsAreForTheDigitRuns", row(300, 12, 26, U"012345678901"), {}},
        WideCase{"KanjiAreAsWideAsTheyAreHigh", row(300, 12, 50, U"本件契約に基づく支払義務", {}, 44, 44), {}},
        WideCase{"MarksOfManyHeightsAreNoRow",
                 [] {
                   std::vector<Mark> marks = row(300, 12, 54, U"あいうえおかきくけこさし");
                   for (std::size_t i = 0; i < marks.size(); i += 2) {
                     marks[i].top = 70;
                     marks[i].height = 26;
                   }
                   return marks;
                 }(),
                 {}},
        // Groups parted by a space typed between them, narrower than a cell.
        WideCase{"GroupsApartByATypedSpace",
                 joined(joined(row(300, 4, 54, U"Ae43"), row(300 + 4 * 54 + 20, 4, 54, U"A236")),
                        row(300 + 8 * 54 + 40, 4, 54, U":8he")),
                 {"Ae43A236:8he"}},
        // A speck of noise touching a digit below makes it taller at one end.
        WideCase{"ASpeckOnADigitKeepsTheRow",
                 [] {
                   std::vector<Mark> marks = row(300, 12, 54, U"Ae43A236:8he", {3, 7});
                   marks[5].height += 7;
                   return marks;
                 }(),
                 {"Ae43 A236 :8he"}},
        // The first reading placed the label's last kanji over the first
        // digit: it stays with the label.
        WideCase{"TheLabelsKanjiStaysOutside",
                 joined({{.text = "番", .left = 200, .width = 44, .top = 58, .height = 44}},
                        row(300, 12, 54, U"号e43A236:8he", {3, 7})),
                 {"e43 A236 :8he"}},
        WideCase{"MarksOfManyStrokesAreNoDigits",
                 [] {
                   std::vector<Mark> marks = row(300, 12, 54, U"目目目目目目目目目目目目");
                   for (Mark& m : marks) m.bars = 5;
                   return marks;
                 }(),
                 {}},
        // Inside a row a digit may have more strokes (a Mincho 5 at its
        // ball and serif).
        WideCase{"AMarkOfManyStrokesInsideTheRowIsADigit",
                 [] {
                   std::vector<Mark> marks = row(300, 12, 54, U"Ae43A236:8he", {3, 7});
                   marks[6].bars = 5;
                   return marks;
                 }(),
                 {"Ae43 A236 :8he"}},
        // The engine's line takes in the end of a line of kanji above the
        // digits, inkier than they are.
        WideCase{"ALineAboveInTheSameBox",
                 [] {
                   std::vector<Mark> above = row(1020, 10, 50, U"本件契約に基づく支払", {}, 44, 40);
                   for (Mark& m : above) m.top = 5;
                   return joined(row(300, 12, 54, U"Ae43A236:8he", {3, 7}), above);
                 }(),
                 {"Ae43 A236 :8he"}},
        WideCase{"UnevenPitchIsNoRow",
                 [] {
                   std::vector<Mark> marks = row(300, 12, 54, U"あいうえおかきくけこさし");
                   for (std::size_t i = 1; i < marks.size(); i += 2) marks[i].left += 16;
                   return marks;
                 }(),
                 {}},
        // The first reading's digits go on right after the row: the row is
        // part of a longer number, and read by itself it would be joined to
        // digits that are not the ones it lost.
        WideCase{"ARowThatANumberGoesOnPastIsLeft",
                 joined(row(300, 9, 54, U"A31466109"), {{.text = "5", .left = 300 + 9 * 54 - 8, .width = 10}}),
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row is read with its marks set close, the space between groups kept
// narrower; the places of the second reading go back to the marks.
TEST(WideDigitRows, ArePicturedSetCloseAndPlacedBack) {
  const Page page = page_of(row(300, 8, 54, U"Ae43A236", {3}));
  const std::vector<DigitRun> runs = find_wide_digit_runs(page.grey(), page.reading);
  ASSERT_EQ(runs.size(), 1u);
  const DigitRun& run = runs[0];
  ASSERT_EQ(run.marks.size(), 8u);
  EXPECT_EQ(run.marks[0].left, 300);
  EXPECT_EQ(run.marks[0].right, 322);
  EXPECT_TRUE(run.marks[4].after_space);
  EXPECT_FALSE(run.marks[3].after_space);
  EXPECT_LE(run.left, 300);
  EXPECT_GE(run.right, 300 + 8 * 54);
  EXPECT_LE(run.top, 60);
  EXPECT_GE(run.bottom, 100);

  const RunPicture picture = run_picture(page.grey(), run);
  ASSERT_EQ(picture.mark_at.size(), 8u);
  // Closer than on the page: the engine reads marks an em apart as letters.
  const int close_pitch = picture.mark_at[1] - picture.mark_at[0];
  EXPECT_GT(close_pitch, 22);
  EXPECT_LT(close_pitch, 54 / 2 + 10);
  EXPECT_GT(picture.mark_at[4] - picture.mark_at[3], close_pitch);
  EXPECT_LT(picture.mark_at[4] - picture.mark_at[3], 2 * 54);
  const auto at = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y) * picture.width + x]; };
  const int middle = picture.margin + (80 - run.top);
  EXPECT_EQ(at(picture.margin + picture.mark_at[2] + 11, middle), INK);
  EXPECT_EQ(at(picture.margin + picture.mark_at[2] + 22 + 2, middle), PAPER);
  EXPECT_EQ(at(0, 0), PAPER);

  RecognizedText reading{.text = "3",
                         .chars = {{.offset = 0, .left = picture.margin + picture.mark_at[5],
                                    .top = picture.margin, .right = picture.margin + picture.mark_at[5] + 22,
                                    .bottom = picture.margin + 40}}};
  place_on_page(reading, run, picture);
  EXPECT_EQ(reading.chars[0].left, run.marks[5].left);
  EXPECT_EQ(reading.chars[0].right, run.marks[5].right);
}

}  // namespace
}  // namespace kelvra::platform
