#include "detectors/pii_detector.hpp"

#include <gtest/gtest.h>

#include "detectors/internal/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "pdf_fixtures.hpp"
#include "test_support.hpp"
#include "text/utf8.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

using testing::PdfPageSpec;

// The detector applies the Luhn check by category name, so a pattern filed under CARD is checked
// whatever its expression, and one under PHONE is not.
const std::string CARD = "クレジットカード番号";
const std::string PHONE = "電話番号";
const std::string MAIL = "メールアドレス";

// Four groups of four digits, separated by a space or a hyphen.
const PiiPatterns CARD_PATTERNS = {{CARD, R"(\d{4}[ -]?\d{4}[ -]?\d{4}[ -]?\d{4})"}};

PiiMatch in_name(const std::string& category) { return {.source = PiiSource::FILE_NAME, .category = category}; }
PiiMatch in_text(const std::string& category, std::vector<int> pages) {
  return {.source = PiiSource::PDF_TEXT, .category = category, .pages = std::move(pages)};
}

// Returns a reference into the configuration from shipped_config(), which therefore has to outlive
// its use.
const PiiPatterns& shipped() { return testing::shipped_config().pii_detection.patterns; }

struct LuhnCase {
  std::string name;
  std::string digits;
  bool valid;
};
class Luhn : public ::testing::TestWithParam<LuhnCase> {};

// Every second digit from the right is doubled, with 9 taken off above 9, and the sum must be a
// multiple of 10. For 4111111111111111 that is 8 for the leading 4, 14 for seven doubled ones and
// 8 for the rest: 30. With a final 2 it is 31.
TEST_P(Luhn, ChecksDigitsOfAnyScript) { EXPECT_EQ(_luhn_valid(GetParam().digits), GetParam().valid); }

// Digits of both widths count by value, even mixed in one number, but a full-width hyphen or a
// letter makes the number invalid. The empty string has to be rejected on its own account, since
// its sum of 0 would pass.
INSTANTIATE_TEST_SUITE_P(Numbers, Luhn,
                         ::testing::Values(LuhnCase{"Visa", "4111111111111111", true},
                                           LuhnCase{"LastDigitRaised", "4111111111111112", false},
                                           LuhnCase{"Classic", "79927398713", true},
                                           LuhnCase{"ClassicWrong", "79927398710", false},
                                           LuhnCase{"FullWidth", "４１１１１１１１１１１１１１１１", true},
                                           LuhnCase{"FullWidthRaised", "４１１１１１１１１１１１１１１２", false},
                                           LuhnCase{"MixedWidths", "4111１１１１1111１１１１", true},
                                           LuhnCase{"FullWidthHyphenLeft", "4111－1111－1111－1111", false},
                                           LuhnCase{"Letter", "411111111111111x", false},
                                           LuhnCase{"Empty", "", false}),
                         [](const auto& info) { return info.param.name; });

struct CategoryCase {
  std::string name;
  std::string text;
  std::set<std::string> categories;
};
class CardCategory : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(CardCategory, CountsOnlyMatchesThatPassLuhn) {
  EXPECT_EQ(_detect_categories(GetParam().text, CARD_PATTERNS), GetParam().categories);
}

// A failing match does not end the search: in FailingThenPassing the first number sums to 31 and
// is dropped, the second to 30 and counts. The full-width cases need \d to match digits outside
// ASCII.
INSTANTIATE_TEST_SUITE_P(
    Texts, CardCategory,
    ::testing::Values(CategoryCase{"Hyphens", "4111-1111-1111-1111", {CARD}},
                      CategoryCase{"Spaces", "card 4111 1111 1111 1111 end", {CARD}},
                      CategoryCase{"FailsLuhn", "4111-1111-1111-1112", {}},
                      CategoryCase{"FullWidthDigits", "４１１１ １１１１ １１１１ １１１１", {CARD}},
                      CategoryCase{"FullWidthDigitsFailing", "４１１１-１１１１-１１１１-１１１２", {}},
                      CategoryCase{"FailingThenPassing", "4111-1111-1111-1112 / 4111-1111-1111-1111", {CARD}},
                      CategoryCase{"NoMatch", "nothing here", {}}),
    [](const auto& info) { return info.param.name; });

// The shipped card pattern also takes the characters a full-width hyphen is
// read as; the Luhn check sees the digits without them.
class ShippedCardCategory : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(ShippedCardCategory, ChecksTheDigitsBetweenAnySeparatorThePatternTakes) {
  EXPECT_EQ(_detect_categories(GetParam().text, shipped()), GetParam().categories);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShippedCardCategory,
    ::testing::Values(CategoryCase{"HyphensReadAsKanjiOne", "お支払カード番号 3557-5603一4945一9275", {CARD}},
                      CategoryCase{"HyphensReadTwice", "お支払カード番号 3593-ー0014-ー1640-8602", {CARD}},
                      CategoryCase{"FullWidthHyphens", "４１１１－１１１１－１１１１－１１１１", {CARD}},
                      CategoryCase{"LongVowelMarksFailing", "4111ー1111ー1111ー1112", {}}),
    [](const auto& info) { return info.param.name; });

// The phone pattern matches 4111-1111 inside the number and counts at once; the card pattern
// matches the whole number, whose Luhn sum is 31, so CARD is left out.
TEST(DetectCategories, OtherCategoriesCountAnyMatch) {
  const PiiPatterns patterns = {{PHONE, R"(\d{2,4}-\d{4})"}, {CARD, R"(\d{4}-\d{4}-\d{4}-\d{4})"}};
  EXPECT_EQ(_detect_categories("4111-1111-1111-1112", patterns), std::set<std::string>{PHONE});
}

// The dot lets an underscore into the match, and the leftover underscore makes the Luhn check fail
// without an error. The scan then goes on to the number with spaces.
TEST(DetectCategories, NonDigitLeftInACardMatchFailsQuietly) {
  const PiiPatterns patterns = {{CARD, R"(\d{4}.\d{4}.\d{4}.\d{4})"}};
  EXPECT_EQ(_detect_categories("4111_1111_1111_1111 and 4111 1111 1111 1111", patterns), std::set<std::string>{CARD});
  EXPECT_TRUE(_detect_categories("4111_1111_1111_1111", patterns).empty());
}

TEST(DetectPiiInFilename, CardNumberInTheName) {
  EXPECT_EQ(detect_pii_in_filename("甲001_4111-1111-1111-1111.pdf", {CARD_PATTERNS}),
            (PiiFinding{.has_pii = true, .detected_categories = {CARD}, .matches = {in_name(CARD)}}));
  EXPECT_EQ(detect_pii_in_filename("甲001_4111-1111-1111-1112.pdf", {CARD_PATTERNS}), PiiFinding{});
}

TEST(DetectPiiInFilename, EmptyMappingFindsNothing) {
  EXPECT_EQ(detect_pii_in_filename("4111-1111-1111-1111 taro@example.com.pdf", {}), PiiFinding{});
}

// The order is that of the category names, not of the matches in the file name: ク is U+30AF, マ
// U+30DE, メ U+30E1, 郵 U+90F5, 銀 U+9280 and 電 U+96FB. Comparing UTF-8 bytes gives the same order as
// comparing code points.
TEST(DetectPiiInFilename, DefaultCategoriesComeInCodePointOrder) {
  const std::string name =
      "カード4111-1111-1111-1111 番号123456789012 taro@example.com 〒100-0013 普通預金 1234567 TEL 03-1234-5678.pdf";
  const auto f = detect_pii_in_filename(name, {shipped()});
  EXPECT_EQ(f.detected_categories, (std::vector<std::string>{"クレジットカード番号", "マイナンバー", "メールアドレス",
                                                              "郵便番号＋住所", "銀行口座番号", "電話番号"}));
  ASSERT_EQ(f.matches.size(), 6u);
  EXPECT_EQ(f.matches[0], in_name("クレジットカード番号"));
}

TEST(DetectPiiInFilename, InvalidPatternNamesTheCategoryAndTheReason) {
  const PiiDetectionConfig config{{{PHONE, R"(\d+)"}, {"壊れた項目", "(unclosed"}}};
  for (int attempt = 0; attempt < 2; ++attempt) {  // every file fails, not only the first
    try {
      detect_pii_in_filename("a.pdf", config);
      FAIL() << "no error";
    } catch (const Error& e) {
      const std::string message = wording::describe_error(e);
      EXPECT_NE(message.find("壊れた項目"), std::string::npos) << message;
      EXPECT_NE(message.find("missing closing parenthesis"), std::string::npos) << message;
    }
  }
}

// Both calls use the same category and file name, so compiled patterns kept from the first call
// and looked up by category alone would give a wrong second answer.
TEST(DetectPiiInFilename, ChangedPatternsAreCompiledAgain) {
  EXPECT_TRUE(detect_pii_in_filename("abc.pdf", {{{MAIL, "abc"}}}).has_pii);
  EXPECT_FALSE(detect_pii_in_filename("abc.pdf", {{{MAIL, "xyz"}}}).has_pii);
}

// PHONE occurs in both findings: it is listed once under the categories but keeps both matches.
// Matches follow the order of the arguments, so the file name's PHONE precedes MAIL although MAIL
// sorts first.
TEST(MergePiiFindings, UnionInCodePointOrderWithFileNameMatchesFirst) {
  const PiiFinding from_name{.has_pii = true, .detected_categories = {PHONE}, .matches = {in_name(PHONE)}};
  const PiiFinding from_pdf{.has_pii = true,
                            .detected_categories = {MAIL, PHONE},
                            .matches = {in_text(MAIL, {2}), in_text(PHONE, {1})}};
  const auto merged = merge_pii_findings({from_name, from_pdf});
  EXPECT_TRUE(merged.has_pii);
  EXPECT_EQ(merged.detected_categories, (std::vector<std::string>{MAIL, PHONE}));
  EXPECT_EQ(merged.matches, (std::vector<PiiMatch>{in_name(PHONE), in_text(MAIL, {2}), in_text(PHONE, {1})}));
  EXPECT_EQ(merge_pii_findings({PiiFinding{}, PiiFinding{}}), PiiFinding{});
  EXPECT_EQ(merge_pii_findings({}), PiiFinding{});
}

PdfPageSpec text_page(const std::string& text) { return {.content = testing::pdf_text(50, 700, 12, text)}; }

TEST(DetectPiiInPdfText, PagesAreListedAscendingPerCategory) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {text_page("TEL 03-1234-5678"), text_page("nothing"),
                                               text_page("call 090-1234-5678 or taro@example.com"), PdfPageSpec{}}});
  EXPECT_EQ(detect_pii_in_pdf_text(dir / "a.pdf", {shipped()}),
            (PiiFinding{.has_pii = true,
                        .detected_categories = {MAIL, PHONE},
                        .matches = {in_text(MAIL, {3}), in_text(PHONE, {1, 3})}}));
}

// Personal data that only an annotation draws: a free-text note, a filled-in
// form field, a stamp, a signature field's appearance.
TEST(DetectPiiInPdfText, AnnotationsAreReadLikeThePage) {
  const auto drawn = [](const std::string& words) { return "BT /F1 10 Tf 2 5 Td (" + words + ") Tj ET"; };
  testing::TempDir dir;
  testing::write_pdf(
      dir / "a.pdf",
      {.pages = {PdfPageSpec{.annotations = {{"FreeText", {50, 50, 250, 70}, "", drawn("taro@example.com")}}},
                 PdfPageSpec{.annotations = {{"Widget", {50, 50, 250, 70}, "/FT /Tx /V (03-1234-5678)",
                                              drawn("03-1234-5678")}}},
                 PdfPageSpec{.annotations = {{"Stamp", {50, 50, 250, 70}, "", drawn("090-1234-5678")}}},
                 PdfPageSpec{.annotations = {{"Widget", {50, 50, 250, 70}, "/FT /Sig",
                                              drawn("signed by hanako@example.jp")}}},
                 PdfPageSpec{.annotations = {{"FreeText", {50, 50, 250, 70}, "/F 2", drawn("hidden@example.com")}}}}});
  EXPECT_EQ(detect_pii_in_pdf_text(dir / "a.pdf", {shipped()}),
            (PiiFinding{.has_pii = true,
                        .detected_categories = {MAIL, PHONE},
                        .matches = {in_text(MAIL, {1, 4}), in_text(PHONE, {2, 3})}}));
}

// The pattern allows white space inside the address, so it would match if the two pages were
// searched as one text; an empty finding shows that each page is searched alone.
TEST(DetectPiiInPdfText, NoMatchAcrossPages) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {text_page("taro@exam"), text_page("ple.com")}});
  EXPECT_EQ(detect_pii_in_pdf_text(dir / "a.pdf", {{{MAIL, R"(taro@exam\s*ple\.com)"}}}), PiiFinding{});
}

// Both detectors read the same file, and running one in between must not change the result of the
// other.
TEST(DetectPiiInPdfText, SameResultAfterTheCoveredTextCheck) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {text_page("x"), text_page("TEL 03-1234-5678")}});
  const auto alone = detect_pii_in_pdf_text(dir / "a.pdf", {shipped()});
  // Without this check two empty findings would also compare equal.
  ASSERT_TRUE(alone.has_pii);
  ASSERT_TRUE(detect_redaction_residue(dir / "a.pdf").has_value());
  EXPECT_EQ(detect_pii_in_pdf_text(dir / "a.pdf", {shipped()}), alone);
}

// A page of lines laid out on a grid, each character 10 points wide and each
// line 20 points below the last, as the engine hands a page over.
platform::PdfPageText grid_page(const std::vector<std::u32string>& lines) {
  platform::PdfPageText page;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t i = 0; i < lines[l].size(); ++i) {
      const double x = 10.0 * static_cast<double>(i);
      const double y = 20.0 * static_cast<double>(l);
      const bool line_end = i + 1 == lines[l].size();
      page.chars.push_back({.c = lines[l][i], .x0 = x, .y0 = y, .x1 = x + 10, .y1 = y + 12,
                            .line_end = line_end, .block_end = line_end && l + 1 == lines.size()});
      // The offset is the byte position before the character is added, not its index: in 電話：03 the
      // 0 is character 3 but starts at byte 9, as each of the three characters before it takes 3
      // bytes. Line breaks get no entry.
      page.char_offsets.push_back(page.text.size());
      page.text += text::encode_utf8(lines[l][i]);
      if (line_end) page.text += '\n';
    }
  }
  // The last line thus ends in two breaks, one for the line and one for the block.
  if (!page.text.empty()) page.text += '\n';
  return page;
}

platform::PdfBox grid_box(int first, int last, int line) {
  return {.x0 = 10.0 * first, .top = 20.0 * line, .x1 = 10.0 * last + 10, .bottom = 20.0 * line + 12};
}

// Each match is boxed over its own characters, wherever multi-byte text puts
// its bytes; a match over a line break is boxed once per line; a card number
// that fails the Luhn check is not marked, as it is not reported.
TEST(FindPiiMarks, BoxesEachMatchOverItsCharactersLineByLine) {
  // The \s* lets a number run over a line break, so 03-1111- and 2222 are one match and give two
  // boxes.
  const PiiPatterns patterns = {{PHONE, R"(0\d{1,4}-\d{1,4}-\s*\d{4})"}, CARD_PATTERNS.front()};
  const auto marks = find_pii_marks(
      grid_page({U"電話：03-1234-5678", U"FAX 03-1111-", U"2222 カード 4111 1111 1111 1112"}), patterns);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].category, PHONE);
  EXPECT_EQ(marks[0].box, grid_box(3, 14, 0));
  EXPECT_EQ(marks[1].box, grid_box(4, 11, 1));
  EXPECT_EQ(marks[2].box, grid_box(0, 3, 2));
  EXPECT_TRUE(find_pii_marks(grid_page({U"カード 4111 1111 1111 1111"}), CARD_PATTERNS).size() == 1);
  EXPECT_TRUE(find_pii_marks(grid_page({}), patterns).empty());
}

// A real page: the text rebuilt from its characters is the text the scan
// searched, and the match lies where the number is drawn.
TEST(FindPiiMarks, MarksTheNumberWhereThePageDrawsIt) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {PdfPageSpec{.content = testing::pdf_text(50, 700, 12, "TEL 03-1234-5678") +
                                                                      testing::pdf_text(50, 600, 12, "nothing here")}}});
  // The page index counts from 0 here, unlike the page numbers in the findings.
  const platform::PdfPageText page = platform::pdf_page_chars(dir / "a.pdf", 0);
  EXPECT_EQ(page.text, platform::pdf_page_texts(dir / "a.pdf").at(0));
  const auto marks = find_pii_marks(page, shipped());
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].category, PHONE);
  // "TEL " is about 25 points wide at 12 points; the baseline is 842 - 700 = 142 from the top.
  EXPECT_GT(marks[0].box.x0, 70);
  // The number starts near 50 + 25 = 75, so the range from 70 to 80 rules out a box over the whole
  // line, which would start at 50.
  EXPECT_LT(marks[0].box.x0, 80);
  EXPECT_LT(marks[0].box.top, 142);
  EXPECT_GT(marks[0].box.bottom, 140);
}

struct NothingCase {
  std::string name;
  std::string bytes;
  PiiPatterns patterns;
};
class PdfTextNothingFound : public ::testing::TestWithParam<NothingCase> {};

// An unreadable file and an invalid pattern both end in the default finding, where
// detect_pii_in_filename throws for the pattern.
TEST_P(PdfTextNothingFound, NeverThrows) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", GetParam().bytes);
  EXPECT_EQ(detect_pii_in_pdf_text(dir / "a.pdf", {GetParam().patterns}), PiiFinding{});
}

std::string phone_pdf(std::optional<testing::PdfEncryptionSpec> encryption = std::nullopt) {
  return testing::pdf_bytes({.pages = {text_page("TEL 03-1234-5678")}, .encryption = encryption});
}

// The patterns for unreadable or empty files are broad, so a match would appear if any of the text
// got through. BrokenContentStream declares /FlateDecode over bytes that were never deflated,
// which hides the number.
INSTANTIATE_TEST_SUITE_P(
    Files, PdfTextNothingFound,
    ::testing::Values(NothingCase{"NotAPdf", "%PDF-1.4\nno\n", {{PHONE, ".*"}}},
                      NothingCase{"UserPassword", phone_pdf(testing::PdfEncryptionSpec{.user_password = "pw"}),
                                  {{PHONE, R"(\d)"}}},
                      NothingCase{"InvalidPattern", phone_pdf(), {{MAIL, "x"}, {PHONE, "(03"}}},
                      NothingCase{"EmptyMapping", phone_pdf(), {}},
                      NothingCase{"BrokenContentStream",
                                  testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                                                    testing::raw_stream("BT (03-1234-5678) Tj ET", "/Filter /FlateDecode")}),
                                  {{PHONE, R"(\d)"}}},
                      NothingCase{"PageWithoutText", testing::pdf_bytes({.pages = {PdfPageSpec{}}}), {{PHONE, "."}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvra

namespace kelvra {
namespace {

// Recognised lines as the engine hands them over: the text with its line
// ends, and each character that is not a space placed 10 pixels wide, its
// line 20 pixels below the last and 12 high. `unplaced` lists the characters
// (line, position) that the engine gave no place.
platform::RecognizedText recognized_grid(const std::vector<std::u32string>& lines,
                                         const std::vector<std::pair<int, int>>& unplaced = {}) {
  platform::RecognizedText out;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t i = 0; i < lines[l].size(); ++i) {
      const char32_t c = lines[l][i];
      const auto where = std::make_pair(static_cast<int>(l), static_cast<int>(i));
      if (c != U' ' && std::find(unplaced.begin(), unplaced.end(), where) == unplaced.end()) {
        out.chars.push_back({.offset = out.text.size(), .line = static_cast<int>(l), .left = 10 * static_cast<int>(i),
                             .top = 20 * static_cast<int>(l), .right = 10 * static_cast<int>(i) + 10,
                             .bottom = 20 * static_cast<int>(l) + 12});
      }
      out.text += text::encode_utf8(c);
    }
    out.text += '\n';
  }
  return out;
}

PiiPlace grid_place(const std::string& category, int first, int last, int line) {
  return {.category = category, .x0 = 10.0 * first, .top = 20.0 * line, .x1 = 10.0 * last + 10,
          .bottom = 20.0 * line + 12};
}

struct RecognizedPlaceCase {
  std::string name;
  std::vector<std::u32string> lines;
  std::vector<std::pair<int, int>> unplaced;
  PiiPatterns patterns;
  std::vector<PiiPlace> expected;
};

class RecognizedPlaces : public ::testing::TestWithParam<RecognizedPlaceCase> {};

// The text is searched normalised, as the scan searches it, and each match
// is boxed over the characters of the engine's own text it came from.
TEST_P(RecognizedPlaces, BoxTheCharactersTheMatchCameFrom) {
  const RecognizedPlaceCase& c = GetParam();
  EXPECT_EQ(find_recognized_pii_places(recognized_grid(c.lines, c.unplaced), c.patterns), c.expected);
}

const PiiPatterns SPLIT_PHONE = {{PHONE, R"(0\d{1,4}-\d{1,4}-\s*\d{4})"}};

INSTANTIATE_TEST_SUITE_P(
    Table, RecognizedPlaces,
    ::testing::Values(
        // The spaces the engine puts inside a number go before the search,
        // and the box still spans the number as printed.
        RecognizedPlaceCase{.name = "SpacesInsideTheNumber",
                            .lines = {U"TEL 0 3 - 1234 - 5678"},
                            .patterns = shipped(),
                            .expected = {grid_place(PHONE, 4, 20, 0)}},
        RecognizedPlaceCase{.name = "FullWidthDigitsAfterJapanese",
                            .lines = {U"電話：０３－１２３４－５６７８"},
                            .patterns = shipped(),
                            .expected = {grid_place(PHONE, 3, 14, 0)}},
        RecognizedPlaceCase{.name = "SpacedAddress",
                            .lines = {U"mail: taro @ example . com"},
                            .patterns = shipped(),
                            .expected = {grid_place(MAIL, 6, 25, 0)}},
        RecognizedPlaceCase{.name = "OverALineBreakOneBoxPerLine",
                            .lines = {U"FAX 03-1111-", U"2222 end"},
                            .patterns = SPLIT_PHONE,
                            .expected = {grid_place(PHONE, 4, 11, 0), grid_place(PHONE, 0, 3, 1)}},
        RecognizedPlaceCase{.name = "CardFailingLuhnIsNotPlaced",
                            .lines = {U"カード 4111 1111 1111 1112"},
                            .patterns = CARD_PATTERNS},
        RecognizedPlaceCase{.name = "CardPassingLuhn",
                            .lines = {U"カード 4111 1111 1111 1111"},
                            .patterns = CARD_PATTERNS,
                            .expected = {grid_place(CARD, 4, 22, 0)}},
        RecognizedPlaceCase{.name = "UnplacedCharactersAreLeftOut",
                            .lines = {U"TEL 03-1234-5678"},
                            .unplaced = {{0, 15}},
                            .patterns = shipped(),
                            .expected = {grid_place(PHONE, 4, 14, 0)}},
        RecognizedPlaceCase{.name = "NothingPlacedNoBox",
                            .lines = {U"03-1234-5678"},
                            .unplaced = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8},
                                         {0, 9}, {0, 10}, {0, 11}},
                            .patterns = shipped()},
        RecognizedPlaceCase{.name = "NoMatch", .lines = {U"令和6年（ワ）第1234号"}, .patterns = shipped()}),
    [](const auto& info) { return info.param.name; });

// A byte that is no UTF-8 is searched as a replacement character, as the
// scan searches it, and the characters after it keep their own boxes.
TEST(RecognizedPlaces, AStrayByteDoesNotShiftTheBoxes) {
  platform::RecognizedText recognized = recognized_grid({U"TEL 03-1234-5678"});
  recognized.text.insert(0, "\xFF");
  for (auto& c : recognized.chars) ++c.offset;
  EXPECT_EQ(find_recognized_pii_places(recognized, shipped()), (std::vector<PiiPlace>{grid_place(PHONE, 4, 15, 0)}));
}

}  // namespace
}  // namespace kelvra
