/*
 * Checks the wording of three display texts: a byte count, the expected processing of one scanned
 * file, and the class totals of a scan. Files are built in memory by one helper, so the tests read
 * nothing from disk. Each test changes just the findings it needs and compares the complete
 * string, which pins separators and item order as well as words. The optional evidence number adds
 * a note for classes A and B, and is passed to C and D to show that it adds nothing there.
 */
#include "presentation/formatting.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

struct SizeCase {
  std::int64_t bytes;
  std::string shown;
};
class FormatSize : public ::testing::TestWithParam<SizeCase> {};
TEST_P(FormatSize, UnitsOf1024) { EXPECT_EQ(format_size_display(GetParam().bytes), GetParam().shown); }
// The unit is chosen from the bytes before rounding: 1048575 is below 1048576, so it stays in KB
// and 1023.999 rounds to "1024.0 KB". KB has one decimal, MB and GB two. GB is the largest unit,
// so 5 * 1024 GB reads "5120.00 GB". The LL suffix keeps that product in 64 bits.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatSize,
                         ::testing::Values(SizeCase{0, "0 B"}, SizeCase{1023, "1023 B"}, SizeCase{1024, "1.0 KB"},
                                           SizeCase{1536, "1.5 KB"}, SizeCase{1048575, "1024.0 KB"},
                                           SizeCase{1048576, "1.00 MB"}, SizeCase{1073741824, "1.00 GB"},
                                           SizeCase{5LL * 1073741824 * 1024, "5120.00 GB"}));

const EvidenceNumberMatch KO001{.symbol = "甲", .number = "001"};
const std::string EVIDENCE_NOTE = "証拠番号処理（右上スタンプ・枝番ファイル結合等）の適用候補：甲001";

// A ready PDF with a 10-character name and no findings, so whatever else a text reports comes from
// what the test sets afterwards.
FileRecord record(Classification c) {
  return FileRecord{.path = "/in/a.pdf", .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF",
                    .classification = c, .filename_finding = {.length = 10}};
}

TEST(DescribeExpectedProcessing, ClassA) {
  EXPECT_EQ(describe_expected_processing(record(Classification::A_COMPLIANT)), "適合済み（処理不要）");
  FileRecord long_name = record(Classification::A_COMPLIANT);
  // 60 characters is over the advised 50 but under the limit of 100, so the file stays class A and
  // gets a reference remark.
  long_name.filename_finding = {.length = 60, .exceeds_warning_length = true};
  EXPECT_EQ(describe_expected_processing(long_name, KO001),
            "適合済み（処理不要） / 参考：ファイル名60文字。実務推奨の50文字は超過 / " + EVIDENCE_NOTE);
}

TEST(DescribeExpectedProcessing, ClassBItemsInFixedOrder) {
  FileRecord password = record(Classification::B_NEEDS_FIX);
  password.pdf_finding = PdfFinding{.has_password = true};
  EXPECT_EQ(describe_expected_processing(password, KO001),
            "パスワード付き（アップロード不可。提出前にファイルのパスワードを解除し、再度お試しください） / " + EVIDENCE_NOTE);

  // Sets nearly all class B findings at once, because the order of the items shows only when they
  // occur together.
  FileRecord restricted = record(Classification::B_NEEDS_FIX);
  restricted.pdf_finding = PdfFinding{.has_permission_restriction = true,
                                      .page_size_judgments = {PageSize::UNSUPPORTED, PageSize::A4, PageSize::UNSUPPORTED},
                                      .orientation_mismatch_pages = {2, 5}};
  restricted.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Author"}};
  restricted.filename_finding = {.length = 101, .exceeds_max_length = true, .forbidden_chars_found = {":", "*"}};
  restricted.redaction_finding = RedactionFinding{.has_residual_text = true, .pages_with_residual_text = {1, 3}};
  restricted.pii_finding = PiiFinding{.has_pii = true, .detected_categories = {"メールアドレス", "電話番号"}};
  restricted.exceeds_single_file_limit = true;
  // 52429 bytes is just over 0.05 MB, so 220.05 MB rounds up to the 220.1 in the text.
  restricted.size_bytes = 220 * 1048576 + 52429;
  const std::vector<std::string> items{
      "単体で200MBを超えています（220.1MB）。圧縮又は分割なしには提出できません（書き出し時に本ツールで画像を圧縮できます）",
      "墨消し・マーカーの下に文字情報が残存している疑いあり（1、3ページ目、要確認）",
      "個人情報の可能性がある記載を検出しました（メールアドレス、電話番号）。意図した記載か確認してください",
      "ファイル名が101文字（上限100文字を超過。書き出し時に本ツールで処理できます）",
      "ファイル名に禁止文字あり（「:」「*」。書き出し時に本ツールで処理できます）",
      "印刷・コピー等が制限されたPDFの疑いあり（オーナーパスワードによる権限制限。kelvraに拒否される可能性があります。"
      "制限のないPDFとして再取得するか、他のツールで制限を解除してから再度読み込んで再検証してください）",
      "用紙寸法がA4/A3以外のページを含む",
      "向きが基本形と不一致の疑い（2、5ページ目）",
      "メタデータあり（除去を推奨。書き出し時に本ツールで処理できます）"};
  // No evidence number is passed, so the joined items end without the note.
  EXPECT_EQ(describe_expected_processing(restricted), join(items, " / "));
  // Class B with no finding to name still needs a text, so it falls back to a general request to
  // check.
  EXPECT_EQ(describe_expected_processing(record(Classification::B_NEEDS_FIX)), "要確認");
}

TEST(DescribeExpectedProcessing, ClassesCAndDIgnoreTheEvidenceNumber) {
  FileRecord docx = record(Classification::C_NEEDS_CONVERSION);
  docx.detected_format = "DOCX";
  EXPECT_EQ(describe_expected_processing(docx, KO001),
            "DOCX形式のため要変換（本ツールは自動変換を行いません。対応形式〔PDF/MP4/MP3/JPEG/PNG〕に変換したうえで再スキャンしてください）");
  // The detected format is still PDF here; the format status alone selects the mismatch text.
  FileRecord mismatch = record(Classification::D_UNSUPPORTED);
  mismatch.format_status = FormatStatus::EXTENSION_MISMATCH;
  EXPECT_EQ(describe_expected_processing(mismatch, KO001), "拡張子と実体（中身）が一致しないため要確認");
  FileRecord error = record(Classification::D_UNSUPPORTED);
  error.format_status = FormatStatus::UNSUPPORTED;
  EXPECT_EQ(describe_expected_processing(error), "未対応形式のため処理対象外");
}

TEST(ScanSummary, CountsEveryClass) {
  ScanResult result{.records = {record(Classification::A_COMPLIANT), record(Classification::B_NEEDS_FIX),
                                record(Classification::B_NEEDS_FIX), record(Classification::D_UNSUPPORTED)}};
  EXPECT_EQ(format_scan_summary(result),
            "合計 4 件　|　A：適合済み 1 件　B：要修正 2 件　C：要変換 0 件　D：対象外 1 件");
  // An empty scan still lists the four classes with zeros.
  EXPECT_EQ(format_scan_summary(ScanResult{}),
            "合計 0 件　|　A：適合済み 0 件　B：要修正 0 件　C：要変換 0 件　D：対象外 0 件");
}

}  // namespace
}  // namespace kelvra
