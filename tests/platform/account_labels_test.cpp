// Which runs of an account's length have their label read again, where that
// region lies, which second readings count as the label, and how the label
// joins the page.
#include "platform/ocr/account_labels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/recognized_text.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {
namespace {

// Each line of `lines` as the engine places it: a code point other than a
// space is one character 25 pixels after the one before, 20 wide, on a line
// 40 pixels high starting at x = 400.
RecognizedText page_of(const std::vector<std::string>& lines) {
  RecognizedText page;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    int x = 400;
    const int top = 100 + static_cast<int>(n) * 80;
    for (const char32_t c : text::decode_utf8(lines[n])) {
      if (c != U' ') {
        page.chars.push_back({.offset = page.text.size(), .line = static_cast<int>(n), .left = x, .top = top,
                              .right = x + 20, .bottom = top + 40});
      }
      text::append_utf8(page.text, c);
      x += 25;
    }
    page.text += '\n';
  }
  return page;
}

struct UnlabelledCase {
  const char* name;
  std::string line;
  bool read_again;
};

class UnlabelledAccounts : public ::testing::TestWithParam<UnlabelledCase> {};

TEST_P(UnlabelledAccounts, AreRunsOfAnAccountsLengthWithoutTheirLabel) {
  const RecognizedText page = page_of({GetParam().line});
  EXPECT_EQ(find_unlabelled_accounts(page, 2480, 3508).size(), GetParam().read_again ? 1U : 0U) << page.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnlabelledAccounts,
    ::testing::Values(
        // The label read as letters: the measured misses of the benchmark.
        UnlabelledCase{"LabelReadAsLetters", "振込先：見本銀行 架空支店 EE 1234567", true},
        UnlabelledCase{"EightDigits", "RAE CUMS：12345678", true},
        UnlabelledCase{"WideDigits", "返金先 ＥＥ：１２３４５６７", true},
        UnlabelledCase{"NothingBeforeIt", "1234567", true},
        // The pattern finds these already.
        UnlabelledCase{"LabelRead", "口座番号：1234567", false},
        UnlabelledCase{"KindOfDepositRead", "普通預金 1234567", false},
        // Not an account's length or not digits alone.
        UnlabelledCase{"SixDigits", "EE 123456", false},
        UnlabelledCase{"NineDigits", "EE 123456789", false},
        UnlabelledCase{"APostcode", "EE 123-4567", false},
        UnlabelledCase{"APhoneNumber", "EE 03 1234 5678", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnlabelledAccounts, RegionIsJustBeforeTheFirstDigitOverItsRows) {
  // 「EE 1234567」: the run's first digit stands at x = 400 + 3 * 25, and
  // the region ends a quarter of the line's height before it, where the
  // first reading places a digit late.
  const RecognizedText page = page_of({"EE 1234567"});
  const std::vector<DigitRun> regions = find_unlabelled_accounts(page, 2480, 3508);
  ASSERT_EQ(regions.size(), 1U);
  EXPECT_EQ(regions[0].first, 2U);
  EXPECT_EQ(regions[0].last, 8U);
  EXPECT_EQ(regions[0].right, 465);
  EXPECT_EQ(regions[0].left, 465 - static_cast<int>(LABEL_WIDTH_IN_HEIGHTS * 40));
  EXPECT_LT(regions[0].top, 100);
  EXPECT_GT(regions[0].bottom, 140);
}

struct LabelCase {
  const char* name;
  std::string reading;
  std::string label;
};

class AccountLabelOf : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AccountLabelOf, IsAReadingThatEndsInTheLabel) {
  EXPECT_EQ(account_label_of(GetParam().reading), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccountLabelOf,
    ::testing::Values(LabelCase{"WithColon", "口座番号：\n", "口座番号"},
                      LabelCase{"HalfWidthColonAndSpaces", "店 口座番号 : \n", "店 口座番号"},
                      // The colon's two dots read as one (a page of the benchmark).
                      LabelCase{"ColonReadAsADot", "RADE 口座番号 ・\n", "RADE 口座番号"},
                      LabelCase{"KindOfDeposit", "普通預金\n", "普通預金"},
                      LabelCase{"KindAndLabel", "当座 口座番号\n", "当座 口座番号"},
                      LabelCase{"LabelNotAtTheEnd", "口座番号 EE\n", ""},
                      LabelCase{"MisreadAgain", "RAE CUMS\n", ""},
                      LabelCase{"PartOfALabel", "座番号：\n", ""},
                      LabelCase{"Nothing", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountLabel, JoinsTheRunOnALineOfItsOwnThatThePatternReads) {
  RecognizedText page = page_of({"振込先：見本銀行 EE 1234567", "以上"});
  const std::string first = page.text;
  const std::vector<DigitRun> regions = find_unlabelled_accounts(page, 2480, 3508);
  ASSERT_EQ(regions.size(), 1U);
  const std::string label = "口座番号：";
  std::vector<RecognizedChar> label_chars;
  for (std::size_t at = 0, k = 0; at < label.size(); at += 3, ++k) {
    label_chars.push_back({.offset = at, .left = 300 + 20 * static_cast<int>(k), .top = 100,
                           .right = 318 + 20 * static_cast<int>(k), .bottom = 140});
  }
  add_account_label(page, regions[0], label, label_chars);
  EXPECT_EQ(page.text, first + "\n口座番号： 1234567\n");
  // The first reading stays; each character of the new line has a place, on
  // a line after the page's own.
  EXPECT_EQ(page.text.substr(0, first.size()), first);
  const std::size_t added = page.chars.size() - 12;
  ASSERT_EQ(page.chars.size(), 17U + 2U + 12U);
  for (std::size_t i = added; i < page.chars.size(); ++i) {
    EXPECT_EQ(page.chars[i].line, 2);
    EXPECT_LT(page.chars[i].offset, page.text.size());
  }
  EXPECT_EQ(page.text.substr(page.chars[added].offset, 3), "口");
  EXPECT_EQ(page.text.substr(page.chars.back().offset, 1), "7");
  EXPECT_EQ(page.chars.back().left, page.chars[16].left);
}

}  // namespace
}  // namespace kelvra::platform
