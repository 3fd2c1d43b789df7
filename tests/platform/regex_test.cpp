/*
 * Compiles small patterns and runs them on short subjects to pin down how the wrapper treats
 * Unicode, repeated matches, groups and bad input.
 */
#include "platform/pcre2/regex.hpp"
#include "wording/error_text.hpp"

#include <gtest/gtest.h>

namespace kelvra::platform {
namespace {

TEST(Regex, UnicodeClasses) {
  EXPECT_TRUE(Regex(R"(^\d{3}$)").match_prefix("０１２"));
  EXPECT_TRUE(Regex(R"(^a\sb$)").match_prefix("a\u3000b"));
}

TEST(Regex, FindAllIsSuccessiveAndNonOverlapping) {
  const Regex r(R"(\d\d)");
  const auto matches = r.find_all("12345");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].groups[0], "12");
  EXPECT_EQ(matches[1].groups[0], "34");
  // Matches sit at bytes 0, 1 and 4; stepping by byte would give five.
  EXPECT_EQ(Regex("x*").find_all("aあ").size(), 3u);  // empty matches step by character
}

TEST(Regex, NamedGroups) {
  const Regex r("(?P<a>x)(?P<b>y)?");
  const auto m = r.match_prefix("xz");
  ASSERT_TRUE(m);
  EXPECT_EQ(r.named_group(*m, "a"), "x");
  EXPECT_EQ(r.named_group(*m, "b"), std::nullopt);
}

TEST(Regex, InvalidPatternAndInvalidSubject) {
  EXPECT_THROW(Regex("(unclosed"), Error);
  // The literal is split because \xFFb would read as one hex escape.
  EXPECT_EQ(Regex("b").find_all("a\xFF" "b").size(), 1u);
}

}  // namespace
}  // namespace kelvra::platform
