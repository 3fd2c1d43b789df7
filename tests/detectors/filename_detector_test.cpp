/*
 * Checks names against one fixed configuration: the length limits, the forbidden characters and
 * the characters an encoding cannot hold. The length, forbidden-character and table cases hand a
 * name to check_filename and compare fields of the struct it returns. The encoding test also calls
 * two internal functions, one that recognises spellings of the built-in codec's name and one that
 * lists the characters outside a named encoding. Only the name is judged, so no file is created.
 */
#include "detectors/filename_detector.hpp"

#include <gtest/gtest.h>

#include "detectors/internal/filename_detector.hpp"
#include "platform/os/charset.hpp"
#include "platform/os/internal/charset.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

// Both limits are inclusive: a length of 50 gives no warning but 51 does, and 101 is over the
// maximum of 100.
FilenameConfig config() {
  return {.max_length = 100, .warning_length = 50, .forbidden_chars = {":", "*", "?"},
          .jis_x0213_codec = "shift_jis_2004"};
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct LengthCase {
  std::string name;
  std::int64_t length;
  bool over_max, over_warning;
};
class FilenameLength : public ::testing::TestWithParam<LengthCase> {};
TEST_P(FilenameLength, CountsCodePointsWithTheExtension) {
  const auto f = check_filename(GetParam().name, config());
  EXPECT_EQ(f.length, GetParam().length);
  EXPECT_EQ(f.exceeds_max_length, GetParam().over_max);
  EXPECT_EQ(f.exceeds_warning_length, GetParam().over_warning);
}
// Length is in code points, not bytes: 46 kanji take 138 bytes in UTF-8, yet with the four
// characters of .pdf they count as 50. A kana followed by U+309A stays two code points, so that
// name counts 2 + 4 = 6.
INSTANTIATE_TEST_SUITE_P(Lengths, FilenameLength,
                         ::testing::Values(LengthCase{repeat("a", 46) + ".pdf", 50, false, false},
                                           LengthCase{repeat("a", 47) + ".pdf", 51, false, true},
                                           LengthCase{repeat("a", 97) + ".pdf", 101, true, true},
                                           LengthCase{repeat("漢", 46) + ".pdf", 50, false, false},
                                           LengthCase{"😀.png", 5, false, false},
                                           LengthCase{"か\u309A.pdf", 6, false, false}));

// In a?b:c?d?.pdf the question mark comes first and appears three times, but the result follows
// the order in config() and lists it once.
TEST(Filename, ForbiddenCharactersOnceInConfigOrder) {
  EXPECT_EQ(check_filename("a?b:c?d?.pdf", config()).forbidden_chars_found,
            (std::vector<std::string>{":", "?"}));
  EXPECT_TRUE(check_filename("plain.pdf", config()).forbidden_chars_found.empty());
}

struct JisCase {
  std::string name;
  // Compared in order and with repeats, so a character that occurs twice in the name is expected
  // twice, unlike the forbidden characters.
  std::vector<std::string> outside;
};
class JisX0213 : public ::testing::TestWithParam<JisCase> {};
TEST_P(JisX0213, BuiltInTable) {
  EXPECT_EQ(check_filename(GetParam().name, config()).non_jis_x0213_chars, GetParam().outside);
}
INSTANTIATE_TEST_SUITE_P(
    Table, JisX0213,
    ::testing::Values(JisCase{"甲001 売買契約書 copy_ｶﾀｶﾅ.pdf", {}},
                      JisCase{"写真😀と😀.png", {"😀", "😀"}},
                      JisCase{"か\u309A.pdf", {"\u309A"}},
                      JisCase{"〜―.pdf", {}},              // U+301C, U+2015
                      JisCase{"～—.pdf", {"～", "—"}},    // U+FF5E, U+2014
                      JisCase{"髙橋.pdf", {"髙"}},
                      JisCase{"𠮟剝.pdf", {}},
                      JisCase{"a\xFF.pdf", {"\xFF"}}));  // a byte that is no UTF-8

TEST(Filename, EncodingNames) {
  for (const char* name : {"shift_jis_2004", "SHIFT-JIS-2004", "shiftjis2004", "sjis_2004", "s_jis_2004",
                           "SHIFT_JISX0213"}) {
    EXPECT_TRUE(platform::_is_builtin_jisx0213_name(name)) << name;
  }
  // Other names go to the system's converter (iconv, or on Windows the code
  // page of that name), one code point at a time.
  struct EncodingCase {
    const char* encoding;
    std::string text;
    std::vector<std::string> outside;
    bool iconv_only;  // Windows has no code page for it
  };
  // The answer depends on the encoding named: CP932 holds the full-width tilde that the built-in
  // table reports as outside.
  const EncodingCase cases[] = {
      {"ASCII", "aé漢", {"é", "漢"}, false},
      {"US-ASCII", "a~", {}, false},
      {"UTF-8", "a漢😀é", {}, false},
      {"ISO-8859-1", "aé漢", {"漢"}, false},
      {"latin1", "aé漢", {"漢"}, false},
      {"Shift_JIS", "aｱ漢é", {"é"}, false},
      {"CP932", "①～é", {"é"}, false},
      {"EUC-JP", "漢か😀", {"😀"}, false},
      {"EUC-JISX0213", "か\u309Aか", {"\u309A"}, true},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.iconv_only) continue;
#endif
    EXPECT_EQ(_non_jis_x0213_chars(c.text, c.encoding), c.outside) << c.encoding << " " << c.text;
  }
  FilenameConfig unknown = config();
  // The name a.pdf is plain ASCII, so the error must come from the encoding itself and not from a
  // character that fails to convert.
  unknown.jis_x0213_codec = "no-such-encoding";
  try {
    check_filename("a.pdf", unknown);
    FAIL();
  } catch (const Error& e) {
    // The message must carry both the setting's key and the rejected value, so that a reader can
    // find what to change.
    EXPECT_NE(std::string(wording::describe_error(e)).find("filename.jis_x0213_codec"), std::string::npos);
    EXPECT_NE(std::string(wording::describe_error(e)).find("no-such-encoding"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvra
