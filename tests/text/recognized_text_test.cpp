#include "text/recognized_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvra::text {
namespace {

// `name` becomes part of the test's name through the lambda at the end of the table, so it must be
// unique and hold only letters and digits.
struct NormalizeCase {
  const char* name;
  std::string given;
  std::string expected;
};

class RecognizedText : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(RecognizedText, IsNormalizedForThePatterns) {
  EXPECT_EQ(normalize_recognized_text(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecognizedText,
    ::testing::Values(
        NormalizeCase{"FullWidthAsciiBecomesAscii", "ＴＥＬ：０３－１２３４－５６７８", "TEL:03-1234-5678"},
        NormalizeCase{"IdeographicSpaceBecomesASpace", "氏名\u3000山田", "氏名 山田"},
        NormalizeCase{"SpacesInsideANumberGo", "03 - 1234 - 5678", "03-1234-5678"},
        NormalizeCase{"SpacesBetweenDigitGroupsGo", "個人番号：1234 5678 9012", "個人番号:123456789012"},
        NormalizeCase{"SpacesAroundAtAndDotGo", "taro . yamada @ example . co . jp", "taro.yamada@example.co.jp"},
        NormalizeCase{"FullWidthSpacesInsideANumberGo", "０３\u3000１２３４", "031234"},
        NormalizeCase{"SpacesBetweenWordsStay", "Tokyo District Court", "Tokyo District Court"},
        NormalizeCase{"SpacesBesideJapaneseStay", "電 話 : 03", "電 話 : 03"},
        NormalizeCase{"LineBreaksStay", "03-1234\n5678", "03-1234\n5678"},
        NormalizeCase{"SpacesAtTheEndsStay", " 12 ", " 12 "},
        NormalizeCase{"TwoSpacesInsideANumberGo", "090  1234-5678", "0901234-5678"},
        // A speck far right of the number, read as a digit: joined, the card
        // number would have 17 digits.
        NormalizeCase{"ALongRunBeforeAStrayMarkStays", "クレジットカード 5453481654230369                   1",
                      "クレジットカード 5453481654230369                   1"},
        NormalizeCase{"ALongRunBetweenColumnsStays", "普通預金 8890899   9", "普通預金 8890899   9"},
        NormalizeCase{"AnInternationalNumberIsJoinedWhole", "Tel: +81 90 0985 2791", "Tel: +819009852791"},
        NormalizeCase{"OtherFullWidthFormsStay", "甲００１号証　ｶﾀｶﾅ", "甲001号証 ｶﾀｶﾅ"},
        NormalizeCase{"MisreadLettersAreNotGuessed", "O3-l234-5678", "O3-l234-5678"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvra::text
