// What a pattern's text shows its matches must contain, and that a text
// without it is passed over only when the pattern cannot match it.
#include "platform/pcre2/required_chars.hpp"

#include <gtest/gtest.h>

#include <random>

#include "platform/pcre2/regex.hpp"

namespace kelvra::platform {
namespace {

TEST(SubjectChars, FindsCodePointsInRangesOfEveryWidth) {
  const SubjectChars chars("A\xF0\xA0\xAE\xB7\xE3\x81\x82z\xFF\xE3\x81");  // A 𠮷 あ z, a stray byte, a cut-off character
  EXPECT_TRUE(chars.any_in(U'A', U'A'));
  EXPECT_FALSE(chars.any_in(U'B', U'y'));
  EXPECT_TRUE(chars.any_in(U'B', U'z'));
  EXPECT_TRUE(chars.any_in(U'{', U'ぁ' + 1));  // across many words of the table
  EXPECT_FALSE(chars.any_in(U'{', U'ぁ'));
  EXPECT_TRUE(chars.any_in(0x20BB7, 0x20BB7));
  EXPECT_FALSE(chars.any_in(0x10000, 0x20BB6));
  EXPECT_TRUE(chars.any_in(0xFFFF, 0x10FFFF));
  EXPECT_FALSE(chars.any_in(0x80, 0xFF));  // the stray byte is no character
  EXPECT_FALSE(chars.any_in(U'z', U'A'));
}

struct PassOverCase {
  std::string pattern;
  std::string text;
  bool may_match;
};

class RequiredCharsOfPattern : public ::testing::TestWithParam<PassOverCase> {};

// Each row also checks the one property the search relies on: where the
// pattern matches, the text is never passed over.
TEST_P(RequiredCharsOfPattern, PassesOverOnlyTextsWithoutAMatch) {
  const auto& c = GetParam();
  const Regex regex(c.pattern);
  const SubjectChars chars(c.text);
  EXPECT_EQ(regex.may_match(chars), c.may_match) << c.pattern << " in " << c.text;
  if (regex.found_in(c.text)) {
    EXPECT_TRUE(regex.may_match(chars)) << c.pattern << " in " << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Read, RequiredCharsOfPattern,
    ::testing::Values(
        // Every item of a sequence, one of each class's characters.
        PassOverCase{"[A-Za-z0-9]+[@＠][a-z]+\\.[a-z]{2,}", "clerk at example.co.jp", false},
        PassOverCase{"[A-Za-z0-9]+[@＠][a-z]+\\.[a-z]{2,}", "x＠y", false},
        PassOverCase{"[A-Za-z0-9]+[@＠][a-z]+\\.[a-z]{2,}", "x＠y.jp", true},
        PassOverCase{"(?:北海道|東京都|\\p{Han}{2,3}県)[^\\s]{1,20}?[市区町村]", "東京の市", false},
        PassOverCase{"(?:北海道|東京都|\\p{Han}{2,3}県)[^\\s]{1,20}?[市区町村]", "埼玉県の市", true},
        PassOverCase{"〒\\s*\\d{3}|(?<!\\d)[0-9]{3}-[0-9]{4}", "12 34", false},
        PassOverCase{"〒\\s*\\d{3}|(?<!\\d)[0-9]{3}-[0-9]{4}", "- 1 -", true},
        // What may occur no time, takes no character or any character requires nothing.
        PassOverCase{"a?b*c{0}d{0,3}", "", true},
        PassOverCase{"a{2,}", "b", false},
        PassOverCase{"(?<!x)y(?=z)", "x", false},
        PassOverCase{"\\by\\b$", "y", true},
        PassOverCase{"\\d\\s\\w.[^a]", "", true},
        PassOverCase{"[\\d@]", "x", true},
        // Classes: a leading ']' and an outer '-' are characters; escapes stand for what they name.
        PassOverCase{"[]a]", "]", true},
        PassOverCase{"[]a]", "b", false},
        PassOverCase{"[a-]", "-", true},
        PassOverCase{"[a\\-z]", "b", false},
        PassOverCase{"\\x{3012}\\x41", "〒A", true},
        PassOverCase{"\\x{3012}", "x", false},
        PassOverCase{"\\.", ",", false},
        PassOverCase{"\\t", "\t", true},
        PassOverCase{"𠮷", "吉", false},
        PassOverCase{"b", "a\xFF" "b", true},
        // What the reader does not follow makes the pattern require nothing.
        PassOverCase{"(?i)abc", "ABC", true},
        PassOverCase{"(a)\\1", "zzz", true},
        PassOverCase{"\\Qa.b\\E", "", true},
        PassOverCase{"x{,3}y", "", true},
        PassOverCase{"(*UTF)q", "", true},
        PassOverCase{"(?#note)q", "", true},
        PassOverCase{"[[:digit:]]q", "", true},
        PassOverCase{"a]", "b", false}));

// Patterns strung together from pieces of the syntax the reader follows and
// of what it gives up on, each searched in short texts of the characters the
// pieces name: wherever one matches, it is not passed over. Seeded, so the
// same cases run every time.
TEST(RequiredCharsOfRandomPatterns, NeverPassOverATextTheyMatch) {
  const std::vector<std::string> pieces = {
      "a", "b", "-", "]", "[", "\\-", "\\]", "\\d", "\\s", ".", "^", "$", "〒", "県", "０", "@", "\\x41",
      "\\x{3012}", "\\t", "\\p{Han}", "\\b", "|", "(", ")", "(?:", "(?<n>", "(?=", "(?!", "(?<=a", "(?<!b",
      "[a-c]", "[^a]", "[]a]", "[a-]", "[-b]", "[\\d@]", "[-－]", "{2}", "{1,3}", "{0,}", "?", "*", "+", "??", "*+",
      "{,2}", "x{", "\\Q", "\\E", "(?i)", "\\1", "(?#c)", "\\.", "\\\\"};
  const std::vector<std::string> words = {"a", "b", "-", "]", "[", "0", "1", "〒", "県", "０", "@", "A",
                                          "\t", " ", "x", "{", ".", "\\", "aab", "a-b", "12-34", "〒100"};
  std::mt19937 rng(7);
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  int passed_over = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string pattern;
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) pattern += pick(pieces);
    std::optional<Regex> regex;
    try {
      regex.emplace(pattern);
    } catch (const Error&) {
      continue;
    }
    for (int t = 0; t < 5; ++t) {
      std::string text;
      for (int n = static_cast<int>(rng() % 5); n > 0; --n) text += pick(words);
      const SubjectChars chars(text);
      if (!regex->may_match(chars)) ++passed_over;
      if (regex->found_in(text)) {
        ASSERT_TRUE(regex->may_match(chars)) << pattern << " in " << text;
      }
    }
  }
  EXPECT_GT(passed_over, 0);  // the reader did read some of them
}

}  // namespace
}  // namespace kelvra::platform
