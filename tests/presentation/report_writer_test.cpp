/*
 * Checks the processing report's text from single lines up to the whole document, and how it is
 * written to disk. Scan records say what was found in the sources; planned copies say what was
 * asked for and what the write achieved. The warning collectors take both, so a source's warning
 * disappears once its copy solved the problem and stays when there is no copy. The same labels and
 * warnings then feed the full report, whose sections also depend on the batches, the evidence
 * number settings and an early stop. Nothing but the last test touches the disk.
 */
#include "presentation/report_writer.hpp"

#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"
#include "presentation/internal/report_writer.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

// Two symbols and three digits, shared by the sequence checks and the full reports.
const EvidenceNumberConfig EVIDENCE{.symbols = {"甲", "乙"}, .digits = 3};

// The path goes through the UTF-8 conversion because many names here are Japanese. The default is
// a compliant file with a short name, which gives no warning.
FileRecord record(const std::string& name, Classification c = Classification::A_COMPLIANT) {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF",
                    .classification = c, .filename_finding = {.length = 5}};
}

TEST(ReportWarnings, CriticalAndCheckLinesPerRecord) {
  FileRecord video = record("video.mp4", Classification::B_NEEDS_FIX);
  // 262144000 / 1048576 is exactly 250.0 MB.
  video.size_bytes = 262144000;
  video.exceeds_single_file_limit = true;
  FileRecord pdf = record("a.pdf", Classification::B_NEEDS_FIX);
  pdf.redaction_finding = RedactionFinding{.has_residual_text = true, .pages_with_residual_text = {2, 5}};
  pdf.pii_finding = PiiFinding{.has_pii = true, .detected_categories = {"メールアドレス", "電話番号"}};
  // Size judgments are stored by position, so the third and fourth entries are reported as pages 3
  // and 4. Orientation mismatches are stored as page numbers already and appear unchanged.
  pdf.pdf_finding = PdfFinding{.page_size_judgments = {PageSize::A4, PageSize::A4, PageSize::UNSUPPORTED, PageSize::UNSUPPORTED}, .orientation_mismatch_pages = {1}};
  FileRecord locked = record("locked.pdf", Classification::B_NEEDS_FIX);
  locked.pdf_finding = PdfFinding{.has_password = true};

  // Lines follow the order of the records, and one record can give several. The locked file gives
  // none here: a password belongs to the check warnings below.
  EXPECT_EQ(collect_critical_warnings({video, pdf, locked}),
            (std::vector<std::string>{
                "・video.mp4：単体で250.0MB。圧縮又は分割なしには提出不可能",
                "・a.pdf：墨消し・マーカーの下に文字情報が残存している疑いあり（2、5ページ目、要確認）",
                "・a.pdf：個人情報の可能性がある記載を検出しました（メールアドレス、電話番号）。意図した記載か確認してください"}));
  EXPECT_EQ(collect_check_warnings({video, pdf, locked}),
            (std::vector<std::string>{"・a.pdf：用紙寸法がA4/A3以外（3、4ページ目）", "・a.pdf：向きが基本形と不一致の疑い（1ページ目）",
                                      "・locked.pdf：パスワード付き（提出前に解除が必要）"}));
}

// A shrunk copy shows its sizes; the source's oversize warning goes when its
// copy was shrunk, and comes back as a copy still over the limit.
TEST(ReportWarnings, ShrunkCopies) {
  FileRecord big = record("big.pdf", Classification::B_NEEDS_FIX);
  // 262458573 bytes is 250.3 MB, over the limit of 200 MB; after shrinking, 100768563 bytes is
  // 96.1 MB and under it.
  big.size_bytes = 262458573;
  big.exceeds_single_file_limit = true;
  FileRecord huge = record("huge.pdf", Classification::B_NEEDS_FIX);
  huge.size_bytes = 524288000;
  huge.exceeds_single_file_limit = true;
  // The shrink flag is the request and the sizes are the result, set separately as they are known
  // only after the write.
  PlannedCopy small{.record = big, .output_filename = "big.pdf", .shrink = true};
  small.shrink_sizes = ShrinkSizes{.before = 262458573, .after = 100768563, .over_limit = false};
  PlannedCopy still{.record = huge, .output_filename = "huge.pdf", .shrink = true};
  // 524288000 bytes is 500 MB and shrinks to 314572800, or 300 MB. That is a real gain but still
  // over the limit, so the warning quotes the new size instead of the old one.
  still.shrink_sizes = ShrinkSizes{.before = 524288000, .after = 314572800, .over_limit = true};

  EXPECT_EQ(applied_processing_labels(small), (std::vector<std::string>{"圧縮：250.3MB → 96.1MB"}));
  // With equal sizes there is no gain to show, so the label says there was no effect and gives the
  // size once.
  EXPECT_EQ(shrink_label({.before = 1048576, .after = 1048576}), "圧縮：効果なし（1.0MBのまま）");
  EXPECT_EQ(collect_critical_warnings({big, huge}, {small, still}),
            (std::vector<std::string>{"・huge.pdf：圧縮後も単体で300.0MB。分割なしには提出不可能（画像以外の内容が大きいか、圧縮できない形式の画像です）"}));
  EXPECT_EQ(collect_critical_warnings({big}).size(), 1u);  // not written: still the source's warning
  // Brought under the limit: among what this program put right; still over it: not.
  EXPECT_EQ(collect_fixed_lines({small, still}), std::vector<std::string>{"・big.pdf：圧縮：250.3MB → 96.1MB"});
}

// A copy whose hidden boxes were all finished says so, and its source's
// residue is no longer a critical warning; one with a box left still is.
TEST(ReportWarnings, FinishedRedactions) {
  // The verdict decides what there is to finish: a hidden box still has text under it, while a
  // shown one is readable and is left alone.
  const CoveredBox hidden{.page = 1, .snippet = "Taro", .verdict = CoveredTextVerdict::HIDDEN};
  CoveredBox shown = hidden;
  shown.verdict = CoveredTextVerdict::SHOWN;
  FileRecord done = record("done.pdf", Classification::B_NEEDS_FIX);
  // Two of the three boxes are hidden, so two finished boxes complete this file; the shown one
  // does not count.
  done.redaction_finding = RedactionFinding{.has_residual_text = true, .pages_with_residual_text = {1},
                                            .covered_boxes = {hidden, shown, hidden}};
  FileRecord kept = record("kept.pdf", Classification::B_NEEDS_FIX);
  kept.redaction_finding = done.redaction_finding;
  PlannedCopy finished{.record = done, .output_filename = "done.pdf", .finish_redaction = true};
  finished.finished_boxes = 2;
  PlannedCopy partly{.record = kept, .output_filename = "kept.pdf", .finish_redaction = true};
  // One of two hidden boxes is finished, so text may remain and the source's warning must stay.
  partly.finished_boxes = 1;

  EXPECT_EQ(applied_processing_labels(finished), (std::vector<std::string>{"墨消し完成（2か所）"}));
  EXPECT_EQ(collect_critical_warnings({done, kept}, {finished, partly}),
            (std::vector<std::string>{"・kept.pdf：墨消し・マーカーの下に文字情報が残存している疑いあり（1ページ目、要確認）"}));
  EXPECT_EQ(collect_critical_warnings({done}).size(), 1u);  // not written: still the source's warning
}

// A protection lifted in the copy is no longer a check warning of its
// source: the copy moves to the lines of what this program put right; a
// file written as it was (a wrong or missing password) keeps its warning.
TEST(ReportWarnings, ProtectionLiftedMovesToWhatWasFixed) {
  // The three sources cover a restriction that was lifted, a password that was removed, and a
  // password file copied unchanged.
  FileRecord restricted = record("制限.pdf", Classification::B_NEEDS_FIX);
  restricted.pdf_finding = PdfFinding{.has_permission_restriction = true};
  FileRecord locked = record("鍵.pdf", Classification::B_NEEDS_FIX);
  locked.pdf_finding = PdfFinding{.has_password = true};
  FileRecord still = record("鍵2.pdf", Classification::B_NEEDS_FIX);
  still.pdf_finding = PdfFinding{.has_password = true};
  PlannedCopy lifted{.record = restricted, .output_filename = "制限.pdf", .lift_protection = true};
  lifted.protection_lifted = true;
  PlannedCopy unlocked{.record = locked, .output_filename = "鍵.pdf"};
  unlocked.protection_lifted = true;
  // Both flags are set when a password was removed; the label then names the password alone, not a
  // lifted restriction as well.
  unlocked.password_removed = true;
  const PlannedCopy as_is{.record = still, .output_filename = "鍵2.pdf"};
  PlannedCopy finished{.record = record("黒塗り.pdf"), .output_filename = "黒塗り.pdf", .finish_redaction = true};
  finished.finished_boxes = 3;
  // Protection was lifted here without being requested by its own flag. The result flag is what
  // counts, so the lift is still reported.
  finished.protection_lifted = true;

  // Just the copy without a lifted protection keeps its source's warning.
  EXPECT_EQ(collect_check_warnings({restricted, locked, still}, {lifted, unlocked, as_is}),
            (std::vector<std::string>{"・鍵2.pdf：パスワード付き（提出前に解除が必要）"}));
  EXPECT_EQ(collect_check_warnings({restricted, locked}).size(), 2u);  // not written: still the sources' warnings
  // The unchanged copy has nothing to report and gets no line. Where one copy has two labels, the
  // lift comes before the finished redaction.
  EXPECT_EQ(collect_fixed_lines({lifted, unlocked, as_is, finished}),
            (std::vector<std::string>{"・制限.pdf：印刷・コピー制限の解除", "・鍵.pdf：パスワード解除",
                                      "・黒塗り.pdf：印刷・コピー制限の解除、墨消し完成（3か所）"}));
  EXPECT_EQ(applied_processing_labels(unlocked), (std::vector<std::string>{"パスワード解除"}));
}

TEST(ReportWarnings, EvidenceSequence) {
  // 甲 runs 001, 002, 004, so 003 is reported as a gap. The two 乙A files share both number and
  // branch, which makes them duplicates. 乙A is a key of its own and comes first in the result,
  // although the 甲 files are given first.
  EXPECT_EQ(format_evidence_sequence_warnings({"甲001.pdf", "甲002.pdf", "甲004.pdf", "乙A001-1.pdf", "乙A001-1 b.pdf"}, EVIDENCE),
            (std::vector<std::string>{"・乙A：重複の疑いあり（乙A001）", "・甲：欠番の疑いあり（甲003）"}));
  // Numbers are padded to at least three digits: 4 becomes 004, while 1000 keeps its four.
  EXPECT_EQ(_format_evidence_sequence_finding({.symbol_key = "甲", .missing_numbers = {4, 1000}}, 3),
            std::vector<std::string>{"・甲：欠番の疑いあり（甲004、甲1000）"});
  // A long gap is cut short: the listed numbers are followed by the count of the unlisted ones.
  // One finding can give two lines, gaps before duplicates.
  EXPECT_EQ(_format_evidence_sequence_finding(
                {.symbol_key = "甲", .missing_numbers = {1, 2}, .unlisted_missing_count = 1433, .duplicate_numbers = {455}}, 3),
            (std::vector<std::string>{"・甲：欠番の疑いあり（甲001、甲002…ほか1433件）", "・甲：重複の疑いあり（甲455）"}));
  // Four-digit numbers with digits 3: each its own number, labelled as written.
  EXPECT_EQ(format_evidence_sequence_warnings({"甲0001.pdf", "甲0002.pdf", "甲0004.pdf", "甲0004 写し.pdf"}, EVIDENCE),
            (std::vector<std::string>{"・甲：欠番の疑いあり（甲003）", "・甲：重複の疑いあり（甲004）"}));
}

TEST(ReportLabels, AppliedProcessing) {
  const FileRecord plain = record("甲001.pdf");
  // A copy with no change still gets a label, so the report never shows an empty list of
  // processing.
  EXPECT_EQ(applied_processing_labels({.record = plain, .output_filename = "甲001.pdf"}),
            std::vector<std::string>{"処理なし（そのまま書き出し）"});
  // The colon is a forbidden character and became an underscore. No flag asks for the renaming
  // label; it comes from the output name being different from the source's. It is listed last.
  EXPECT_EQ(applied_processing_labels(
                {.record = record("甲001:x.pdf"), .output_filename = "甲001_x.pdf", .strip_metadata = true, .stamp_label = "甲001"}),
            (std::vector<std::string>{"証拠番号スタンプ（甲001）", "メタデータ除去", "ファイル名整形"}));
  // Three members, which is the count the merge label shows.
  BranchGroup group{{{record("甲002-1.pdf"), {}}, {record("甲002-2.pdf"), {}}, {record("甲002-3.pdf"), {}}}};
  // Here the output name equals the record's name, so no renaming label appears. The merge comes
  // before the stamp and the metadata, and the stamp label speaks of branches since each source
  // gets its own.
  EXPECT_EQ(applied_processing_labels({.record = record("甲002-1~3.pdf"), .output_filename = "甲002-1~3.pdf",
                                        .strip_metadata = true, .merge_group = group, .merge_stamp = true}),
            (std::vector<std::string>{"枝番ファイル結合（3件を統合）", "証拠番号スタンプ（結合ソースごとに枝番ラベル）", "メタデータ除去"}));
}

// One outcome of stamping with the texts expected for it. An empty missed text means that the
// report must not mention anything as not applied. The last field has a default, so the cases that
// were not copied unchanged can leave it out.
struct ShortfallCase {
  const char* name;
  bool merge;
  std::optional<StampShortfall> shortfall;
  std::vector<std::string> labels;
  std::optional<std::string> missed;
  std::optional<Limit> copied_as_is_reason = std::nullopt;
};

// GoogleTest finds this function by its name and prints the case name in failure messages instead
// of raw bytes.
void PrintTo(const ShortfallCase& c, std::ostream* out) { *out << c.name; }

class ReportStampShortfall : public ::testing::TestWithParam<ShortfallCase> {};

// The report never calls a file stamped where the stamp is not: a stamp that
// went on no page is not among the applied processing, one that missed pages
// names them, and a separate line says what could not be done.
TEST_P(ReportStampShortfall, SaysWhereTheStampIsNot) {
  const ShortfallCase& c = GetParam();
  // Metadata removal is requested in every case, so its label is a fixed neighbour that must
  // survive when the stamp label goes.
  PlannedCopy item{.record = record("甲001.pdf"), .output_filename = "甲001.pdf", .strip_metadata = true};
  // A merged copy asks for its stamps with a flag, a single file with a label. Both must report a
  // shortfall the same way.
  if (c.merge) {
    item.merge_group = BranchGroup{{{record("甲001-1.pdf"), {}}, {record("甲001-2.pdf"), {}}}};
    item.merge_stamp = true;
  } else {
    item.stamp_label = "甲001";
  }
  item.stamp_shortfall = c.shortfall;
  item.copied_as_is_reason = c.copied_as_is_reason;
  EXPECT_EQ(applied_processing_labels(item), c.labels);
  EXPECT_EQ(shortfall_text(item), c.missed);
  const std::string report = build_report_text(
      {.input_dir = "/in", .output_dir = "/out", .all_records = {item.record}, .planned = {item}});
  // Works in both directions: the heading must appear when something was missed and must be absent
  // otherwise.
  EXPECT_EQ(report.find("未適用") != std::string::npos, c.missed.has_value()) << report;
  if (c.missed) {
    // The indent and the line break are part of the search, so the text must fill a whole line
    // under its file.
    EXPECT_NE(report.find("    未適用：" + *c.missed + "\n"), std::string::npos) << report;
    EXPECT_EQ(collect_shortfall_warnings({item}), std::vector<std::string>{"・甲001.pdf：" + *c.missed});
  } else {
    EXPECT_TRUE(collect_shortfall_warnings({item}).empty());
  }
}

// The shortfall is judged by comparing the unplaced pages with the page count. Pages 1 and 2 of 2
// mean no stamp at all, so its label goes; pages 2 and 4 of 4 keep the label with those pages
// excepted. A page count of 0 has its own reason. In the last case the file was copied unchanged,
// so both the stamp and the metadata label give way to the one for no processing.
INSTANTIATE_TEST_SUITE_P(
    Stamps, ReportStampShortfall,
    ::testing::Values(
        ShortfallCase{"EveryPage", false, std::nullopt, {"証拠番号スタンプ（甲001）", "メタデータ除去"}, std::nullopt},
        ShortfallCase{"NoPage",
                      false,
                      StampShortfall{.page_count = 0},
                      {"メタデータ除去"},
                      "ページがないため、証拠番号スタンプを付けられませんでした"},
        ShortfallCase{"EveryPageTooSmall",
                      false,
                      StampShortfall{.page_count = 2, .unplaced_pages = {1, 2}},
                      {"メタデータ除去"},
                      "用紙が小さすぎるため、証拠番号スタンプを付けられませんでした"},
        ShortfallCase{"SomePagesTooSmall",
                      false,
                      StampShortfall{.page_count = 4, .unplaced_pages = {2, 4}},
                      {"証拠番号スタンプ（甲001、2、4ページ目を除く）", "メタデータ除去"},
                      "用紙が小さすぎるため、2、4ページ目には証拠番号スタンプを付けられませんでした"},
        ShortfallCase{"MergedWithAPageTooSmall",
                      true,
                      StampShortfall{.page_count = 3, .unplaced_pages = {3}},
                      {"枝番ファイル結合（2件を統合）", "証拠番号スタンプ（結合ソースごとに枝番ラベル、3ページ目を除く）", "メタデータ除去"},
                      "用紙が小さすぎるため、3ページ目には証拠番号スタンプを付けられませんでした"},
        ShortfallCase{"MergedWithoutPages",
                      true,
                      StampShortfall{.page_count = 0},
                      {"枝番ファイル結合（2件を統合）", "メタデータ除去"},
                      "ページがないため、証拠番号スタンプを付けられませんでした"},
        ShortfallCase{"CopiedAsIsBeyondThePageLimit",
                      false,
                      std::nullopt,
                      {"処理なし（そのまま書き出し）"},
                      "ページ数が多すぎる（上限 20000 ページ）ため、証拠番号スタンプとメタデータ除去を行わず、"
                      "元のファイルのまま書き出しました",
                      Limit{LimitKind::PDF_PAGES, 20000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportText, WholeReport) {
  FileRecord a = record("甲001.pdf");
  FileRecord long_a = record("甲002 とても長い名前.pdf");
  // Over the advised length but under the limit: the file stays compliant, yet gets a line of
  // findings that the first file lacks.
  long_a.filename_finding = {.length = 60, .exceeds_warning_length = true};
  FileRecord docx = record("memo.docx", Classification::C_NEEDS_CONVERSION);
  docx.detected_format = "DOCX";
  FileRecord junk = record("junk.bin", Classification::D_UNSUPPORTED);
  // The internal word for an unrecognised format must not reach the reader; the report prints 不明
  // instead.
  junk.detected_format = "unknown";
  const PlannedCopy pa{.record = a, .output_filename = "甲001.pdf"};
  const PlannedCopy pl{.record = long_a, .output_filename = "甲002 とても長い名前.pdf", .stamp_label = "甲002"};
  // The two convertible or unsupported files have no planned copy, so they count in the summary
  // and are listed as excluded, but not among the results. The numbers 001 and 002 leave no gap,
  // so there is no sequence section, and without a run time there is no date line.
  const ReportInputs inputs{.input_dir = "/in",
                            .output_dir = "/out",
                            .all_records = {a, long_a, docx, junk},
                            .planned = {pa, pl},
                            .batches = {Batch{.index = 1, .items = {pa}}, Batch{.index = 2, .items = {pl}}},
                            .evidence_number_config = EVIDENCE};
  const std::string expected =
      "Drosk kelvraチェック 処理レポート\n"
      "入力フォルダ：/in\n"
      "出力フォルダ：/out\n"
      "\n"
      "【サマリ】\n"
      "合計 4 件　A：適合済み 2 件　B：要修正 0 件　C：要変換 1 件　D：対象外 1 件\n"
      "書き出し：2 件　提出回数：2 回\n"
      "\n"
      "【ファイルごとの処理結果】\n"
      "・甲001.pdf → 甲001.pdf（A：適合済み）\n"
      "    適用処理：処理なし（そのまま書き出し）\n"
      "・甲002 とても長い名前.pdf → 甲002 とても長い名前.pdf（A：適合済み）\n"
      "    検出事項：適合済み（処理不要） / 参考：ファイル名60文字。実務推奨の50文字は超過\n"
      "    適用処理：証拠番号スタンプ（甲002）\n"
      "\n"
      "【提出回ごとの内訳】\n"
      "提出用_01：1 件　合計 0.0 MB\n"
      "    - 甲001.pdf\n"
      "提出用_02：1 件　合計 0.0 MB\n"
      "    - 甲002 とても長い名前.pdf\n"
      "\n"
      "【未対応形式として除外したファイル】\n"
      "・memo.docx（要変換（非対応形式）、検出形式：DOCX）\n"
      "・junk.bin（処理対象外、検出形式：不明）\n"
      "\n";
  // Comparing the complete text also pins the blank lines, the indents and the order of the
  // sections.
  EXPECT_EQ(build_report_text(inputs), expected);
}

TEST(ReportText, StoppedBeforeTheFirstFile) {
  // No copies and no batches are given, as when a run ends before its first write.
  const std::string text = build_report_text({.input_dir = "/in", .output_dir = "/out", .all_records = {record("a.pdf")}});
  // The heading of the results stays even with nothing under it, followed directly by a blank
  // line.
  EXPECT_NE(text.find("書き出し：0 件　提出回数：0 回\n\n【ファイルごとの処理結果】\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("【号証"), std::string::npos);
}

// A run stopped at 甲004: the report says where and why, names what was
// left, and warns only of what it wrote, with the sequence check qualified.
TEST(ReportText, StoppedRunSpeaksOfWhatItWrote) {
  const FileRecord first = record("甲001.pdf");
  const FileRecord third = record("甲003.pdf");
  FileRecord locked = record("甲004.pdf", Classification::B_NEEDS_FIX);
  // Over the size limit, so this file causes a critical warning as long as the report speaks of
  // the whole scan.
  locked.exceeds_single_file_limit = true;
  const PlannedCopy one{.record = first, .output_filename = "甲001.pdf"};
  // The written files are 001 and 003, which leaves 002 as the gap to report.
  const PlannedCopy three{.record = third, .output_filename = "甲003.pdf"};
  ReportInputs inputs{.input_dir = "/in",
                      .output_dir = "/out",
                      .all_records = {first, third, locked},
                      .planned = {one, three},
                      .batches = {Batch{.index = 1, .items = {one, three}}},
                      .evidence_number_config = EVIDENCE};
  // The same inputs are reported first without a stop, so the differences further down come from
  // the stop alone.
  const std::string whole = build_report_text(inputs);
  EXPECT_NE(whole.find("【重要警告"), std::string::npos) << whole;  // not stopped: the scan's findings
  EXPECT_EQ(whole.find("【書き出しの中止】"), std::string::npos) << whole;

  // Three files were due and one was not written, so the report gives 2 of 3. The last file
  // written is not stored here; it is the last planned copy, 甲003.
  inputs.stop = RunStop{.cause = StopCause::ITEM_FAILED,
                        .at = "甲004.pdf",
                        .reason = "ディスクがいっぱいです",
                        .not_written = {"甲004.pdf"},
                        .total = 3};
  const std::string text = build_report_text(inputs);
  EXPECT_NE(text.find("【書き出しの中止】\n"
                      "書き出しを途中で中止しました（2 / 3 件を書き出し済み）。\n"
                      "最後に書き出したファイル：甲003.pdf\n"
                      "中止の理由：「甲004.pdf」を書き出せませんでした（ディスクがいっぱいです）。\n"
                      "書き出していないファイル（1 件。入力フォルダに残っています）：\n"
                      "・甲004.pdf\n\n"),
            std::string::npos)
      << text;
  // The oversized file was never written, so its warning goes with it.
  EXPECT_EQ(text.find("【重要警告"), std::string::npos) << text;
  // The check covers 001 and 003 alone, and the note says so, because a gap after a stop may be
  // just a file not yet written.
  EXPECT_NE(text.find("【号証の連番・欠番チェック】\n※ 書き出しを中止したため、書き出したファイルだけで確認しています。\n"
                      "・甲：欠番の疑いあり（甲002）\n"),
            std::string::npos)
      << text;
}

TEST(ReportText, SaysWhenTheWriteRan) {
  const std::string text = build_report_text({.input_dir = "/in", .output_dir = "/out", .run_time = "2026-12-16 05:24"});
  // The run time closes the header: it follows the output folder and comes before the blank line.
  EXPECT_TRUE(text.starts_with("Drosk kelvraチェック 処理レポート\n入力フォルダ：/in\n出力フォルダ：/out\n"
                               "作成日時：2026-12-16 05:24\n\n"))
      << text;
}

TEST(WriteReport, CrLfWithoutBomReplacingAnEarlierReport) {
  testing::TempDir dir;
  // The old text is longer on purpose: if it were overwritten in place, its tail would remain
  // after the new text.
  testing::write_file(dir / REPORT_FILENAME, "old report that is longer than the new one");
  const auto path = write_report("一行目\n二行目\n", dir.path());
  EXPECT_EQ(path, dir / REPORT_FILENAME);
  // Comparing the raw bytes from the first one shows both that each line break became CR LF and
  // that no byte order mark was put in front.
  EXPECT_EQ(testing::read_file(path), "一行目\r\n二行目\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file left
}

}  // namespace
}  // namespace kelvra
