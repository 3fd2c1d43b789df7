/*
 * Checks that a filename is made acceptable in two steps: forbidden characters in the stem become
 * underscores, then the stem is shortened until stem and extension together fit the limit. A table
 * drives the one parameterised test, each row giving a name, the expected result and, where 100
 * does not suit, its own limit. Lengths count characters, not bytes.
 */
#include "processors/filename_sanitizer.hpp"

#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace kelvra {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const FilenameConfig CONFIG{.max_length = 100, .warning_length = 50, .forbidden_chars = {":", "*"},
                            .jis_x0213_codec = "shift_jis_2004"};

struct SanitizeCase {
  std::string test_name;
  std::string name;
  std::string expected;
  std::int64_t max_length = 100;
};
class SanitizeFilename : public ::testing::TestWithParam<SanitizeCase> {};
TEST_P(SanitizeFilename, ReplaceThenCut) {
  FilenameConfig config = CONFIG;
  config.max_length = GetParam().max_length;
  EXPECT_EQ(sanitize_filename(GetParam().name, config), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeFilename,
    ::testing::Values(
        SanitizeCase{"Replace", "甲001 売買:契約.pdf", "甲001 売買_契約.pdf"},
        SanitizeCase{"CutTo100", repeat("あ", 101) + ".pdf", repeat("あ", 96) + ".pdf"},
        SanitizeCase{"ReplaceThenCut", "a:" + repeat("b", 103) + ".pdf", "a_" + repeat("b", 94) + ".pdf"},
        SanitizeCase{"Unchanged", "甲002 写真.jpg", "甲002 写真.jpg"},
        SanitizeCase{"ForbiddenInExtensionStays", "a.p:f", "a.p:f"},
        SanitizeCase{"ExtensionAloneTooLong", "abc.longext", ".longext", 5},
        SanitizeCase{"ExtensionExactlyTheLimit", "abc.ext", ".ext", 4},
        SanitizeCase{"NoExtensionCutLikeAStem", "abcdefgh", "abcde", 5},
        SanitizeCase{"CutAtTheSpaceBeforeAWord", "ab cd.pdf", "ab.pdf", 7},
        // The trial's name: cut before the bracket, not inside its words.
        SanitizeCase{"CutBeforeAnUnclosedBracket", "甲012 回答書 (Reply_to_Notice).pdf", "甲012 回答書.pdf", 20},
        SanitizeCase{"CutAtAWordBoundary", "甲012 Notice_of_Termination.pdf", "甲012 Notice_of.pdf", 23},
        SanitizeCase{"CutAfterAClosedBracket", "甲012（写し）Termination.pdf", "甲012（写し）.pdf", 14},
        SanitizeCase{"NoBoundaryWithinTenCutsMidWord", "甲012_" + repeat("x", 30) + ".pdf", "甲012_" + repeat("x", 15) + ".pdf", 24}),
    [](const auto& info) { return info.param.test_name; });

TEST(SanitizeFilename, NeedsSanitization) {
  // Passing the warning length alone is no reason to rename; passing the maximum or holding a
  // forbidden character is.
  EXPECT_FALSE(needs_sanitization(FilenameFinding{.length = 60, .exceeds_warning_length = true}));
  EXPECT_TRUE(needs_sanitization(FilenameFinding{.length = 101, .exceeds_max_length = true}));
  EXPECT_TRUE(needs_sanitization(FilenameFinding{.forbidden_chars_found = {":"}}));
}

}  // namespace
}  // namespace kelvra
