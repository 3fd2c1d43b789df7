/*
 * Pins the Japanese wording for redaction findings, personal-information matches, page lists,
 * paper sizes and orientations. Each test builds small values in place and compares the returned
 * text exactly, with no state shared between tests.
 */
#include "wording/finding_text.hpp"

#include <gtest/gtest.h>

namespace kelvra::wording {
namespace {

// Sets just the page and verdict, which is what the hidden-text case varies; the other fields keep
// their defaults.
CoveredBox box_of(int page, CoveredTextVerdict verdict) { return {.page = page, .verdict = verdict}; }

TEST(FindingText, CoveredBoxesAndHiddenText) {
  const CoveredBox box{.page = 3, .kind = CoverKind::HIGHLIGHT, .snippet = "山田 太郎"};
  EXPECT_EQ(covered_box_text(box), "3ページ目：マーカー（ハイライト注釈）の下に文字情報が残存している可能性（例：「山田 太郎」）");
  EXPECT_EQ(cover_kind_text(CoverKind::REDACT_ANNOTATION), "墨消し注釈（未適用）");

  // Both pages have residual text, but the verdict decides: page 1 is SHOWN and yields no note,
  // page 2 is HIDDEN and yields the only one.
  RedactionFinding finding{.has_residual_text = true, .pages_with_residual_text = {1, 2}};
  finding.covered_boxes = {box_of(1, CoveredTextVerdict::SHOWN), box_of(2, CoveredTextVerdict::HIDDEN)};
  EXPECT_EQ(hidden_text_notes(finding),
            std::vector<std::string>{"2ページ目：黒塗り等の下の文字は画面に表示されていませんが、文字情報として残っています"
                                     "（コピー・検索で読み取れます）"});
}

TEST(FindingText, PersonalInformationNamesWhereItWasFound) {
  EXPECT_EQ(pii_match_text({.source = PiiSource::FILE_NAME, .category = "電話番号"}),
            "ファイル名に電話番号の可能性がある記載を検出");
  // Every page is named, however many: the user is to find each place.
  const std::vector<int> pages = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Twelve pages exceed the ten at which page_list_text shortens its list, so this fails if the
  // match text adopts that limit.
  EXPECT_EQ(pii_match_text({.source = PiiSource::PDF_TEXT, .category = "メールアドレス", .pages = pages}),
            "PDF本文にメールアドレスの可能性がある記載を検出（1、2、3、4、5、6、7、8、9、10、11、12ページ目）");
}

TEST(FindingText, PageListsStopAtTen) {
  EXPECT_EQ(page_list_text({2, 5}), "2、5ページ目");
  // Of 13 pages, the first ten are listed and the other 3 are only counted.
  EXPECT_EQ(page_list_text({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), "1、2、3、4、5、6、7、8、9、10…ほか3ページ");
}

TEST(FindingText, PaperSizesAndOrientations) {
  EXPECT_EQ(page_size_text(PageSize::A4), "A4");
  EXPECT_EQ(page_size_text(PageSize::A3), "A3");
  EXPECT_EQ(page_size_text(PageSize::UNSUPPORTED), "非対応");
  EXPECT_EQ(orientation_text(PageOrientation::PORTRAIT), "縦");
  EXPECT_EQ(orientation_text(PageOrientation::LANDSCAPE), "横");
}

}  // namespace
}  // namespace kelvra::wording
