// Which parts of a recognised page are read a second time as digits, what
// part of the picture that is, and how the second reading joins the page.
#include "platform/ocr/digit_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace kelvra::platform {
namespace {

// One line of a page as the engine places it: each code point of `text`
// other than a space is one character `pitch` pixels after the one before,
// `width` wide, on a line 40 pixels high.
struct Line {
  std::string text;
  int left = 100;
  int pitch = 25;
  int width = 20;
};

RecognizedText page_of(const std::vector<Line>& lines) {
  RecognizedText page;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    int x = lines[n].left;
    const int top = 100 + static_cast<int>(n) * 80;
    for (const char32_t c : text::decode_utf8(lines[n].text)) {
      if (c != U' ') {
        page.chars.push_back({.offset = page.text.size(), .line = static_cast<int>(n), .left = x, .top = top,
                              .right = x + lines[n].width, .bottom = top + 40});
      }
      text::append_utf8(page.text, c);
      x += lines[n].pitch;
    }
    page.text += '\n';
  }
  return page;
}

// The text of a run as the first reading has it.
std::string run_text(const RecognizedText& page, const DigitRun& run) {
  const std::size_t from = page.chars[run.first].offset;
  const std::size_t last = page.chars[run.last].offset;
  const std::size_t to = last + text::take_code_points(std::string_view(page.text).substr(last), 1).size();
  return page.text.substr(from, to - from);
}

struct RunCase {
  const char* name;
  std::vector<Line> lines;
  std::vector<std::string> runs;
};

class DigitRunsFound : public ::testing::TestWithParam<RunCase> {};

TEST_P(DigitRunsFound, AreTheNumbersOfThePage) {
  const RecognizedText page = page_of(GetParam().lines);
  std::vector<std::string> found;
  for (const DigitRun& run : find_digit_runs(page, 2480, 3508)) found.push_back(run_text(page, run));
  EXPECT_EQ(found, GetParam().runs) << page.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DigitRunsFound,
    ::testing::Values(
        RunCase{"PhoneAfterItsLabel", {{"電話：03-1234-5678"}}, {"03-1234-5678"}},
        RunCase{"GroupsAcrossSpaces", {{"個人番号 1234 5678 9012"}}, {"1234 5678 9012"}},
        RunCase{"FullWidthDigitsAndSeparators", {{"携帯：０９０－１２３４－５６７８"}}, {"０９０－１２３４－５６７８"}},
        RunCase{"ReadHyphensAndBrackets", {{"電話 (03)1234ー5678"}}, {"(03)1234ー5678"}},
        // Too few digits for any number the patterns look for.
        RunCase{"DatesAndArticlesStay", {{"令和6年12月31日"}, {"民法第709条 第2項"}, {"- 12 -"}}, {}},
        RunCase{"AmountsSplitByCommas", {{"請求金額 金12,345,678円"}}, {}},
        RunCase{"ALetterEndsTheRun", {{"1234A5678"}}, {}},
        RunCase{"EachLineItsOwn", {{"0312"}, {"345678"}}, {"345678"}},
        RunCase{"FourDigitsAreTooFew", {{"甲001-2"}, {"1234"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DigitRuns, AFarColumnIsNotJoined) {
  RecognizedText page = page_of({{"12345"}});
  const RecognizedText column = page_of({{"67890", 900}});
  const std::size_t base = page.text.size() - 1;
  page.text.pop_back();
  page.text += "    67890\n";
  for (RecognizedChar c : column.chars) {
    c.offset += base + 4;
    page.chars.push_back(c);
  }
  const std::vector<DigitRun> runs = find_digit_runs(page, 2480, 3508);
  ASSERT_EQ(runs.size(), 2u) << page.text;
  EXPECT_EQ(run_text(page, runs[0]), "12345");
  EXPECT_EQ(run_text(page, runs[1]), "67890");
}

// The part read again takes in a digit the first reading placed late, but
// stops in the middle of the label's last character.
TEST(DigitRuns, FrameReachesBeyondTheEndsButNotPastTheNeighbour) {
  const RecognizedText page = page_of({{"番号 0312345678", 100, 25, 20}});
  const std::vector<DigitRun> runs = find_digit_runs(page, 2480, 3508);
  ASSERT_EQ(runs.size(), 1u);
  const RecognizedChar& label = page.chars[runs[0].first - 1];
  const RecognizedChar& last = page.chars[runs[0].last];
  EXPECT_EQ(runs[0].left, (label.left + label.right) / 2);
  EXPECT_GT(runs[0].right, last.right + 40);  // 1.5 heights of paper, nothing beside it
  EXPECT_LT(runs[0].top, label.top);
  EXPECT_GT(runs[0].bottom, label.bottom);
}

// Wide digits (one to an em) are read narrowed to the spacing of digits set
// close; digits set close are read as they are.
TEST(DigitRuns, WideDigitsAreNarrowed) {
  const auto scale = [](int pitch) {
    const RecognizedText page = page_of({{"１２３４５６７８９０１２", 100, pitch, 30}});
    const std::vector<DigitRun> runs = find_digit_runs(page, 2480, 3508);
    return runs.empty() ? 0.0 : runs[0].x_scale;
  };
  EXPECT_EQ(scale(25), 1.0);
  EXPECT_NEAR(scale(52), 0.65 * 40 / 52, 1e-9);
}

TEST(DigitRuns, RunPictureHasPaperAllRoundAndPlacesGoBack) {
  std::vector<std::uint8_t> pixels(400 * 200, 240);
  for (int y = 60; y < 100; ++y) {
    for (int x = 100; x < 300; ++x) pixels[static_cast<std::size_t>(y) * 400 + x] = 20;
  }
  const GreyPixels page{.pixels = pixels.data(), .width = 400, .height = 200, .stride = 400, .dpi = 300};
  const DigitRun run{.left = 90, .top = 50, .right = 310, .bottom = 110, .x_scale = 0.5};
  const RunPicture picture = run_picture(page, run);
  ASSERT_EQ(picture.width, 110 + 2 * picture.margin);
  ASSERT_EQ(picture.height, 60 + 2 * picture.margin);
  EXPECT_GE(picture.margin, 10);
  EXPECT_EQ(picture.pixels.front(), 240);
  EXPECT_EQ(picture.pixels.back(), 240);
  const int inside = (picture.margin + 30) * picture.width + picture.margin + 55;
  EXPECT_EQ(picture.pixels[static_cast<std::size_t>(inside)], 20);

  RecognizedText reading{.text = "1",
                         .chars = {{.offset = 0, .left = picture.margin + 5, .top = picture.margin + 10,
                                    .right = picture.margin + 105, .bottom = picture.margin + 50}}};
  place_on_page(reading, run, picture);
  EXPECT_EQ(reading.chars[0], (RecognizedChar{.offset = 0, .left = 100, .top = 60, .right = 300, .bottom = 100}));
}

TEST(DigitRuns, ASecondReadingThatDiffersIsAddedAsTheRunsLine) {
  RecognizedText page = page_of({{"前文"}, {"個人番号 i798 87 4700 600 |"}});
  const std::string first = page.text;
  const std::vector<DigitRun> runs = find_digit_runs(page, 2480, 3508);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(run_text(page, runs[0]), "798 87 4700 600");
  RecognizedText second{.text = "988742006331\n"};
  for (std::size_t i = 0; i < 12; ++i) second.chars.push_back({.offset = i, .left = 500 + 10 * static_cast<int>(i)});
  add_second_readings(page, runs, {second});
  EXPECT_EQ(page.text, first + "\n個人番号 i988742006331 |\n");
  // Every character of the added line is placed, in order, on a line of its own.
  const std::size_t added = first.size() + 1;
  std::size_t previous = 0;
  int placed = 0;
  for (const RecognizedChar& c : page.chars) {
    EXPECT_GE(c.offset, previous);
    previous = c.offset;
    if (c.offset < added) continue;
    ++placed;
    EXPECT_EQ(c.line, 2);
    EXPECT_NE(page.text[c.offset], ' ');
  }
  EXPECT_EQ(placed, 4 + 1 + 12 + 1);
  const std::size_t digits = page.text.find("988742006331");
  const auto at = std::find_if(page.chars.begin(), page.chars.end(),
                               [&](const RecognizedChar& c) { return c.offset == digits; });
  ASSERT_NE(at, page.chars.end());
  EXPECT_EQ(at->left, 500);
}

TEST(DigitRuns, ASecondReadingThatAgreesAddsNothing) {
  RecognizedText page = page_of({{"電話 03 1234 5678"}});
  const RecognizedText first = page;
  const std::vector<DigitRun> runs = find_digit_runs(page, 2480, 3508);
  ASSERT_EQ(runs.size(), 1u);
  add_second_readings(page, runs, {RecognizedText{.text = "0312345678\n"}, RecognizedText{.text = "0"}});
  EXPECT_EQ(page.text, first.text);
  EXPECT_EQ(page.chars, first.chars);
  add_second_readings(page, runs, {RecognizedText{.text = " \n"}});
  EXPECT_EQ(page.text, first.text);
}

}  // namespace
}  // namespace kelvra::platform
