// The shipped personal-information patterns: the usual Japanese spellings of
// each category are found, and evidence numbers, dates, case numbers and page
// counts are not.
#include <gtest/gtest.h>

#include <set>

#include "platform/pcre2/regex.hpp"
#include "platform/pcre2/required_chars.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

// The patterns are run directly, without the detector, so no Luhn check filters the card matches
// here. A category is recorded once, however many matches it has.
std::set<std::string> categories_in(const std::string& text) {
  std::set<std::string> found;
  for (const auto& [name, pattern] : testing::shipped_config().pii_detection.patterns) {
    if (!platform::Regex(pattern).find_all(text).empty()) found.insert(name);
  }
  return found;
}

struct PiiCase {
  std::string text;
  std::string category;  // empty: nothing may be found
};
class ShippedPiiPatterns : public ::testing::TestWithParam<PiiCase> {};

// The sets must be equal, so a pattern of another category that also matches is a failure: a
// 16-digit card number must not be taken for a 12-digit マイナンバー as well.
TEST_P(ShippedPiiPatterns, FindExactlyTheExpectedCategory) {
  const auto& p = GetParam();
  const std::set<std::string> expected = p.category.empty() ? std::set<std::string>{} : std::set{p.category};
  // The cases have no names, so the text is printed to identify a failing one.
  EXPECT_EQ(categories_in(p.text), expected) << p.text;
}

// Prose without "@", kanji or "〒" is not searched for mail addresses,
// addresses or bank accounts; a digit leaves the number patterns to run.
TEST(ShippedPiiPatternsOnProse, AreRunOnlyWhereTheirCharactersOccur) {
  const platform::SubjectChars chars("The tenant shall pay the rent within 30 days - 2 -");
  std::set<std::string> run;
  for (const auto& [name, pattern] : testing::shipped_config().pii_detection.patterns) {
    if (platform::Regex(pattern).may_match(chars)) run.insert(name);
  }
  EXPECT_EQ(run, (std::set<std::string>{"マイナンバー", "電話番号", "クレジットカード番号"}));
}

// The search passes over a text that a pattern's required characters rule
// out: never one where that pattern matches.
TEST_P(ShippedPiiPatterns, NeverPassOverATextTheyMatch) {
  const platform::SubjectChars chars(GetParam().text);
  for (const auto& [name, pattern] : testing::shipped_config().pii_detection.patterns) {
    const platform::Regex regex(pattern);
    if (regex.found_in(GetParam().text)) {
      EXPECT_TRUE(regex.may_match(chars)) << name << " in " << GetParam().text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Positive, ShippedPiiPatterns,
    ::testing::Values(
        PiiCase{"個人番号 1234 5678 9012", "マイナンバー"},
        PiiCase{"マイナンバー：123456789012", "マイナンバー"},
        PiiCase{"１２３４－５６７８－９０１２", "マイナンバー"},
        PiiCase{"TEL 03-1234-5678", "電話番号"},
        PiiCase{"携帯 090-1234-5678", "電話番号"},
        PiiCase{"０９０－１２３４－５６７８", "電話番号"},
        PiiCase{"電話 03(1234)5678", "電話番号"},
        PiiCase{"(0466)12-3456", "電話番号"},
        PiiCase{"0120-123-456", "電話番号"},
        PiiCase{"+81-90-1234-5678", "電話番号"},
        PiiCase{"09012345678", "電話番号"},
        PiiCase{"携帯 090ー1234ー5678", "電話番号"},
        // Full-width hyphens as text recognition reads them.
        PiiCase{"連絡先:090一3036一1805", "電話番号"},
        PiiCase{"連絡先:03-ー0976-0202", "電話番号"},
        // "+81 90 0985 2791" once recognition's spaces between digits are gone;
        // its last twelve digits are no My Number.
        PiiCase{"Tel: +819009852791", "電話番号"},
        PiiCase{"+81312345678", "電話番号"},
        PiiCase{"個人番号 1284ー5024ー3863", "マイナンバー"},
        PiiCase{"mail: taro.yamada@example.co.jp", "メールアドレス"},
        PiiCase{"taro＠example.com", "メールアドレス"},
        PiiCase{"〒100-0013", "郵便番号＋住所"},
        PiiCase{"〒 １００－００１３", "郵便番号＋住所"},
        PiiCase{"100-0013 東京都千代田区", "郵便番号＋住所"},
        PiiCase{"住所 神奈川県横浜市中区日本大通1-1", "郵便番号＋住所"},
        PiiCase{"大阪府大阪市北区梅田三丁目1番", "郵便番号＋住所"},
        PiiCase{"普通預金 1234567", "銀行口座番号"},
        PiiCase{"当座 口座番号：7654321", "銀行口座番号"},
        PiiCase{"口座番号 12345678", "銀行口座番号"},
        PiiCase{"ゆうちょ 10120-12345678", "銀行口座番号"},
        PiiCase{"カード 4111 1111 1111 1111", "クレジットカード番号"},
        PiiCase{"4111-1111-1111-1111", "クレジットカード番号"},
        PiiCase{"３７８２ ８２２４６３ １０００５", "クレジットカード番号"},
        PiiCase{"お支払カード番号 3593-ー0014-ー1640-8602", "クレジットカード番号"},
        // Its first twelve digits are no My Number after a doubled separator either.
        PiiCase{"クレジットカード 4022-9147-8498—-2876", "クレジットカード番号"}));

INSTANTIATE_TEST_SUITE_P(
    Negative, ShippedPiiPatterns,
    ::testing::Values(PiiCase{"甲001-2 売買契約書", ""}, PiiCase{"乙A003-1~3", ""},
                      PiiCase{"2024-01-15", ""}, PiiCase{"２０２４年１月１５日", ""},
                      PiiCase{"令和6年1月15日", ""}, PiiCase{"令和6年(ワ)第1234号 損害賠償請求事件", ""},
                      PiiCase{"平成30年（ネ）第5678号", ""}, PiiCase{"全12ページ中3ページ", ""},
                      PiiCase{"1/12頁", ""}, PiiCase{"金1,234,567円", ""}, PiiCase{"06-01-2024", ""},
                      PiiCase{"第3版 2024.01.15 12:30", ""}, PiiCase{"ISBN 978-4-12-345678-9", ""},
                      PiiCase{"甲001一2", ""}, PiiCase{"令和6年(ワ)第1234ー5号", ""},
                      // A card number printed with full-width hyphens, misread:
                      // a ゆうちょ number is not followed by another group.
                      PiiCase{"A Ree14497-63671338-4454", ""}));

}  // namespace
}  // namespace kelvra
