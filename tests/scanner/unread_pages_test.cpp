// A page that the text engine cannot read is left out of the content checks,
// named in a note, and hides nothing that the other pages show; a page that
// it reads past damage keeps what it shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "pdf_fixtures.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::PdfPageSpec;
using testing::PdfSpec;

// A malformed annotation makes the whole page unreadable.
const PdfPageSpec BROKEN{.content = "BT /F1 12 Tf 100 700 Td (half) Tj ET",
                         .annotations = {{"Highlight", {0, 0, 10, 10}, "/Rect (x)"}}};
const PdfPageSpec PHONE{.content = testing::pdf_text(100, 700, 12, "Tel 03-1234-5678")};
const PdfPageSpec COVERED{.content = testing::pdf_text(100, 700, 12, "secret") +
                                     testing::pdf_filled_rect(90, 690, 80, 25)};
const PdfPageSpec PLAIN{.content = testing::pdf_text(100, 700, 12, "nothing here")};

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

FileRecord scan_pages(const std::vector<PdfPageSpec>& pages) {
  const PdfSpec spec{.pages = pages};
  testing::TempDir dir;
  testing::write_pdf(dir / "甲001.pdf", spec);
  return scan_file(dir / "甲001.pdf", testing::shipped_config());
}

// The content checks of a PDF (covered text, personal data, scanned pages)
// share one reading of the file: each page's content is interpreted once,
// the covered page's renders included.
TEST(ReadPages, EachPageOfAPdfIsInterpretedOnceByAllTheChecks) {
  // Text enough on every page for a text layer: no page goes to text recognition.
  const PdfPageSpec covered{.content = testing::pdf_text(100, 700, 12, "the secret name is here") +
                                       testing::pdf_filled_rect(150, 690, 60, 25)};
  platform::reset_pdf_content_runs();
  const FileRecord r = scan_pages({covered, PHONE, PLAIN, covered});
  EXPECT_EQ(platform::pdf_content_runs().content_runs, 4u);
  ASSERT_TRUE(r.redaction_finding.has_value());
  EXPECT_EQ(r.redaction_finding->pages_with_residual_text, (std::vector<int>{1, 4}));
  ASSERT_TRUE(r.pii_finding.has_value());
  EXPECT_TRUE(r.pii_finding->has_pii);
}

// `those`: "そのページ" for one page, "それらのページ" for several.
std::string covered_note(const std::string& pages, const std::string& those = "そのページ") {
  return pages + "を読み取れなかったため、墨消し完全性の検証は" + those + "を除いて行いました";
}
std::string body_note(const std::string& pages, const std::string& those = "そのページ") {
  return pages + "を読み取れなかったため、個人情報パターンの検出（本文）は" + those + "を除いて行いました";
}

TEST(UnreadPages, ADamagedPageHidesNothingOnTheOthers) {
  const FileRecord r = scan_pages({PHONE, BROKEN, COVERED});
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  ASSERT_TRUE(r.redaction_finding);
  EXPECT_EQ(r.redaction_finding->pages_with_residual_text, std::vector<int>{3});
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->detected_categories, std::vector<std::string>{"電話番号"});
  const PiiMatch phone_on_page_1{.source = PiiSource::PDF_TEXT, .category = "電話番号", .pages = {1}};
  EXPECT_EQ(r.pii_finding->matches, std::vector<PiiMatch>{phone_on_page_1});
  const std::vector<std::string> expected = {
      "3ページ目：塗りつぶし矩形（黒塗り等）の下に文字情報が残存している可能性（例：「secret」）",
      // The black box is drawn after the text: nothing of it shows.
      "3ページ目：黒塗り等の下の文字は画面に表示されていませんが、文字情報として残っています（コピー・検索で読み取れます）",
      covered_note("2ページ目"),
      "PDF本文に電話番号の可能性がある記載を検出（1ページ目）",
      body_note("2ページ目"),
  };
  EXPECT_EQ(testing::notes_of(r), expected);
}

TEST(UnreadPages, NoReadablePageLeavesNeitherCheckSilent) {
  const FileRecord r = scan_pages({BROKEN, BROKEN});
  EXPECT_FALSE(r.redaction_finding);
  ASSERT_TRUE(r.pii_finding);
  EXPECT_FALSE(r.pii_finding->has_pii);
  const std::vector<std::string> expected = {
      "墨消し完全性の検証を実行できませんでした",
      "PDF本文を読み取れなかったため、個人情報パターンの検出（本文）を実行できませんでした",
  };
  EXPECT_EQ(testing::notes_of(r), expected);
  // Nothing checked is nothing ready.
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  EXPECT_TRUE(r.unchecked.pdf_content);
}

TEST(UnreadPages, MoreThanTenAreCounted) {
  std::vector<PdfPageSpec> pages(13, BROKEN);
  pages[4] = PLAIN;  // page 5 is read
  const FileRecord r = scan_pages(pages);
  ASSERT_TRUE(r.redaction_finding);
  EXPECT_FALSE(r.redaction_finding->has_residual_text);
  const std::string list = "1、2、3、4、6、7、8、9、10、11…ほか2ページ";
  EXPECT_EQ(testing::notes_of(r), (std::vector<std::string>{covered_note(list, "それらのページ"), body_note(list, "それらのページ")}));
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  EXPECT_EQ(r.unchecked.pdf_pages, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(UnreadPages, APageCutOffByALimitIsUnreadAndTheLimitIsNamedOnce) {
  const FileRecord r = scan_pages({{.content = repeated("0 0 1 1 re f\n", platform::MAX_PAGE_FILLED_RECTS + 1)}, PHONE});
  ASSERT_TRUE(r.redaction_finding);
  ASSERT_TRUE(r.pii_finding);
  EXPECT_TRUE(r.pii_finding->has_pii);
  const std::string limit = "1ページの塗りつぶし図形が多すぎる（上限 20000 個）ため一部のページを読み取れませんでした";
  const std::vector<std::string> expected = {
      covered_note("1ページ目"),
      limit,
      "PDF本文に電話番号の可能性がある記載を検出（2ページ目）",
      body_note("1ページ目"),
  };
  EXPECT_EQ(testing::notes_of(r), expected);
}

// One bad operator (an image that does not exist) on a page with a black box
// over a name and a phone number: everything the page shows is checked, and
// the note says the page is damaged.
TEST(DamagedPages, KeepWhatTheyShow) {
  const FileRecord r = scan_pages({{.content = COVERED.content + PHONE.content + "/Im9 Do\n"}, PLAIN,
                                   {.content = PLAIN.content + "] ] garbage } 1 2 3"}});
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  ASSERT_TRUE(r.redaction_finding);
  EXPECT_EQ(r.redaction_finding->pages_with_residual_text, std::vector<int>{1});
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->detected_categories, std::vector<std::string>{"電話番号"});
  const std::vector<std::string> notes = testing::notes_of(r);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "1、3ページ目に壊れた箇所があるため、それらのページの検証結果は不完全な可能性があります"),
            notes.end());
  for (const auto& note : notes) EXPECT_EQ(note.find("実行できませんでした"), std::string::npos) << note;
}

}  // namespace
}  // namespace kelvra
