/*
 * Pins the UTF-8 helpers on the inputs where bytes, code points and visible characters differ, and
 * then the splitting of file names into stem and extension.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include "text/file_name.hpp"

namespace kelvra::text {
namespace {

TEST(Utf8, InvalidBytesSurviveARoundTrip) {
  const std::string name = "ab\xFF\xC3(\xE3\x81\x82";  // stray bytes, then あ
  const auto cps = decode_utf8(name);
  // The six are a, b, FF, C3, ( and あ. C3 opens a two-byte sequence that "(" cannot complete, so
  // it stands alone and "(" still counts by itself.
  EXPECT_EQ(cps.size(), 6u);
  EXPECT_EQ(encode_utf8(cps), name);
}

TEST(Utf8, CountsCodePoints) {
  EXPECT_EQ(code_point_count("abc"), 3);
  EXPECT_EQ(code_point_count("甲００１"), 4);
  EXPECT_EQ(code_point_count("😀"), 1);
  // The base letter and its combining mark show as one character but count as two.
  EXPECT_EQ(code_point_count("か\u309A"), 2);
}

TEST(Utf8, StripsUnicodeSpace) {
  EXPECT_EQ(strip_unicode_space("\u3000 証拠説明\t"), "証拠説明");
  EXPECT_EQ(strip_unicode_space(" \u3000"), "");
}

TEST(Utf8, DigitValuesOfEveryScript) {
  EXPECT_EQ(decimal_digit_value(U'7'), 7);
  EXPECT_EQ(decimal_digit_value(U'９'), 9);
  EXPECT_EQ(decimal_digit_value(U'\u0663'), 3);  // Arabic-Indic three
  EXPECT_EQ(decimal_digit_value(U'a'), std::nullopt);
  // The character means "one" but is no decimal digit, so it has no value here.
  EXPECT_EQ(decimal_digit_value(U'一'), std::nullopt);
}

struct SplitCase {
  std::string name, stem, extension;
};
class SplitExtension : public ::testing::TestWithParam<SplitCase> {};
// Only a dot after the leading ones can split: "..a.b.c" skips the first two and splits at the
// last, while ".pdf" has no other dot and is all stem.
TEST_P(SplitExtension, LeadingDotsAreSetAside) {
  const auto parts = split_extension(GetParam().name);
  EXPECT_EQ(parts.stem, GetParam().stem);
  EXPECT_EQ(parts.extension, GetParam().extension);
}
INSTANTIATE_TEST_SUITE_P(Names, SplitExtension,
                         ::testing::Values(SplitCase{"a.pdf", "a", ".pdf"}, SplitCase{".pdf", ".pdf", ""},
                                           SplitCase{"README", "README", ""}, SplitCase{"a.", "a", "."},
                                           SplitCase{"..a.b.c", "..a.b", ".c"}, SplitCase{"...", "...", ""}));

}  // namespace
}  // namespace kelvra::text
