/*
 * Builds scan records by hand and checks the review texts made from them, so no scan runs and no
 * file is opened. Small helpers each set up one kind of finding, and single() wraps a record as an
 * unmerged review item. The tests then compare whole blocks of heading, items and warning flag.
 * Single items are also looked up in the results table's text, which ties the two wordings
 * together. Merge items, the pages to show and the closing sentence have their own tests.
 */
#include "presentation/review_findings.hpp"

#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "processors/internal/output_planner.hpp"

namespace kelvra {
namespace {

const EvidenceNumberConfig EVIDENCE{.symbols = {"甲"}, .digits = 3};
const FilenameConfig FILENAME{.max_length = 100, .warning_length = 50, .forbidden_chars = {":"},
                              .jis_x0213_codec = "shift_jis_2004"};

// These texts are compared whole, so a change to even one character of the wording fails the
// tests. The page number and category in the next two come from the values that blacked_out_pdf()
// sets.
const std::string PASSWORD_TEXT =
    "パスワード付き（アップロード不可。提出前にファイルのパスワードを解除し、再度お試しください）";
const std::string RESIDUE_TEXT = "墨消し・マーカーの下に文字情報が残存している疑いあり（1ページ目、要確認）";
const std::string PII_TEXT = "個人情報の可能性がある記載を検出しました（電話番号）。意図した記載か確認してください";

// The length of 10 stays below the warning length of 50, so a record has no length finding unless
// a test sets one. Class B is the default, which by itself already yields an item.
FileRecord record(const std::string& name, Classification c = Classification::B_NEEDS_FIX) {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF",
                    .classification = c, .filename_finding = {.length = 10}};
}

FileRecord password_pdf() {
  FileRecord r = record("甲005 診断書.pdf");
  r.pdf_finding = PdfFinding{.has_password = true};
  return r;
}

FileRecord blacked_out_pdf() {
  FileRecord r = record("甲002 連絡先一覧.pdf");
  r.redaction_finding = RedactionFinding{.has_residual_text = true, .pages_with_residual_text = {1}};
  r.pii_finding = PiiFinding{.has_pii = true, .detected_categories = {"電話番号"}};
  return r;
}

// One box of page 1 hides its text, the other shows it: one note for the page.
FileRecord hidden_under_box_pdf() {
  FileRecord r = blacked_out_pdf();
  r.redaction_finding->covered_boxes = {CoveredBox{.page = 1, .verdict = CoveredTextVerdict::SHOWN},
                                        CoveredBox{.page = 1, .verdict = CoveredTextVerdict::HIDDEN}};
  return r;
}
const std::string HIDDEN_NOTE =
    "1ページ目：黒塗り等の下の文字は画面に表示されていませんが、文字情報として残っています（コピー・検索で読み取れます）";

// The planned name equals the source name, so the item carries no rename, and any block comes from
// the record's findings alone.
ReviewItem single(const FileRecord& r) {
  return ReviewItem{.preliminary = {.record = r, .output_filename = platform::path_to_utf8(r.path.filename())}, .preview_record = r};
}

TEST(ReviewFindings, SingleFileShowsTheTableWordingWithoutTheEvidenceNote) {
  struct Case {
    const char* what;
    FileRecord record;
    std::vector<std::string> items;
    bool warning;
  };
  // No scan runs here, so the flag and the length must both be set: the flag marks the excess, and
  // the 60 appears in the expected text. The class stays A, and the block is expected without a
  // warning.
  FileRecord long_a = record("甲001 長い名前.pdf", Classification::A_COMPLIANT);
  long_a.filename_finding.exceeds_warning_length = true;
  long_a.filename_finding.length = 60;
  const std::vector<Case> cases = {
      {"password PDF", password_pdf(), {PASSWORD_TEXT}, true},
      {"text under black boxes and a phone number", blacked_out_pdf(), {RESIDUE_TEXT, PII_TEXT}, true},
      {"text that the black box hides", hidden_under_box_pdf(), {RESIDUE_TEXT, PII_TEXT, HIDDEN_NOTE}, true},
      {"A file over the recommended name length", long_a, {"参考：ファイル名60文字。実務推奨の50文字は超過"}, false},
      {"B file without a worded finding", record("甲003 報告書.pdf"), {"要確認"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto blocks = review_findings(single(c.record));
    // Stops this case before blocks[0] is read, which would be out of range for an empty result.
    ASSERT_EQ(blocks.size(), 1u);
    // A single file gets an empty heading; only the members of a merge are headed by their file
    // names.
    EXPECT_EQ(blocks[0], (ReviewFindingBlock{.heading = "", .items = c.items, .warning = c.warning}));
    const std::string column = describe_expected_processing(c.record);
    // Each item reads exactly as inside the table's 検出事項 text; the
    // hidden-text note as in its 備考 (a note of the scan, not of the table's wording).
    for (const auto& item : c.items) {
      if (item != HIDDEN_NOTE) {
        EXPECT_NE(column.find(item), std::string::npos) << item;
      }
    }
  }
}

TEST(ReviewFindings, FileWithoutFindingsHasNone) {
  EXPECT_TRUE(review_findings(single(record("甲001 契約書.pdf", Classification::A_COMPLIANT))).empty());
}

TEST(ReviewFindings, MergeItemListsEachMemberWithFindings) {
  // Class A without findings: this member must be missing from the blocks, although it is also the
  // preview record.
  FileRecord first = record("甲003-1 報告書.pdf", Classification::A_COMPLIANT);
  FileRecord second = blacked_out_pdf();
  // The helper's file name carries number 甲002, so it is replaced to make this record branch 2 of
  // 甲003. The findings stay, and the expected heading shows the new name.
  second.path = platform::utf8_to_path("/in/甲003-2 報告書.pdf");
  FileRecord third = record("甲003-3 報告書.pdf");
  third.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Author"}};
  const auto groups = find_branch_merge_groups({first, second, third}, EVIDENCE);
  // Both checks guard the groups[0] uses below and confirm that the three branches form one group.
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].members.size(), 3u);
  const PlannedCopy p{.record = _synthetic_merge_record(groups[0], FILENAME),
                      .output_filename = groups[0].output_filename(),
                      .merge_group = groups[0],
                      .merge_stamp = true};
  const auto blocks = review_findings(ReviewItem{.preliminary = p, .preview_record = first});
  // Blocks follow member order and skip the clean first file, so three members give two blocks.
  EXPECT_EQ(blocks, (std::vector<ReviewFindingBlock>{
                        {.heading = "甲003-2 報告書.pdf：", .items = {RESIDUE_TEXT, PII_TEXT}, .warning = true},
                        {.heading = "甲003-3 報告書.pdf：",
                         .items = {"メタデータあり（除去を推奨。書き出し時に本ツールで処理できます）"},
                         .warning = true}}));
}

// Pages from all three sources are merged, sorted and freed of duplicates: residue {4}, boxes {4,
// 2} and personal data {7, 2} give {2, 4, 7}. The match in the file name has no pages and adds
// nothing.
TEST(ReviewFindings, PagesToShowJoinBoxesResidueAndPersonalInformation) {
  FileRecord r;
  EXPECT_TRUE(finding_pages(r).empty());
  r.redaction_finding = RedactionFinding{.has_residual_text = true,
                                         .pages_with_residual_text = {4},
                                         .covered_boxes = {CoveredBox{.page = 4}, CoveredBox{.page = 2}}};
  r.pii_finding = PiiFinding{.has_pii = true,
                             .matches = {PiiMatch{.source = PiiSource::FILE_NAME, .category = "電話番号"},
                                         PiiMatch{.source = PiiSource::PDF_TEXT, .category = "電話番号", .pages = {7, 2}}}};
  EXPECT_EQ(finding_pages(r), (std::vector<int>{2, 4, 7}));
}

// With the second flag set there is no sentence at all, whatever the first flag says. Otherwise
// the first flag only decides whether the sentence still opens by saying that no problem was
// found.
TEST(ReviewFindings, ClosingSentence) {
  EXPECT_EQ(review_closing_text(false, false), "検出された問題はありません。このまま書き出します。");
  EXPECT_EQ(review_closing_text(true, false), "このまま書き出します。");
  EXPECT_EQ(review_closing_text(true, true), std::nullopt);
  EXPECT_EQ(review_closing_text(false, true), std::nullopt);
}

}  // namespace
}  // namespace kelvra
