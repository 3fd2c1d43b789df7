// Writing planned items: the six cases of merge / stamp / plain with and
// without metadata removal, what is left beside the output, and what a
// failure leaves behind.
#include "processors/output_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "detectors/metadata_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "pdf_fixtures.hpp"
#include "application/write_run.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "processors/batch_planner.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const EvidenceNumberConfig EVIDENCE{.symbols = {"甲"}, .digits = 3};
const EvidenceStampConfig STAMP({.font_size_pt = 12, .margin_top_mm = 8, .margin_right_mm = 10, .style = "red_boxed"});

// A PDF with `pages` pages, each showing its number, and an /Info entry.
FileRecord make_pdf(const TempDir& dir, const std::string& name, int pages = 1) {
  // The Author entry is what the removal checks look for, and the page numbers let the merge test
  // tell pages apart.
  testing::PdfSpec spec{.info = {{"Author", "Taro"}}};
  for (int i = 1; i <= pages; ++i) {
    spec.pages.push_back({.content = testing::pdf_text(72, 700, 12, "page " + std::to_string(i))});
  }
  testing::write_pdf(dir / name, spec);
  return FileRecord{.path = dir / name, .size_bytes = static_cast<std::int64_t>(fs::file_size(dir / name)),
                    .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF",
                    .classification = Classification::B_NEEDS_FIX};
}

std::string without_spaces(std::string s) {
  // Text extraction may break a label with spaces or line ends, so these are dropped before a
  // search. The text searched for must then be written without spaces too, as in page1.
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
  return s;
}

bool has_metadata(const fs::path& path) {
  const auto f = detect_metadata(path);
  return f && f->has_metadata;
}

TEST(CopyToOutput, PlainCopyKeepsTimesAndStripLeavesNoMetadata) {
  TempDir in, out;
  const FileRecord a = make_pdf(in, "甲001.pdf");
  // Two days back, so a copy that merely got the current time differs from the snapshot.
  fs::last_write_time(a.path, fs::last_write_time(a.path) - std::chrono::hours(48));
  const auto before = testing::snapshot(a.path);

  // One source goes out twice, plain and stripped, and neither item has a label, so no stamp
  // configuration is needed.
  const auto written = copy_to_output({{.record = a, .output_filename = "copy.pdf"},
                                       {.record = a, .output_filename = "clean.pdf", .strip_metadata = true}},
                                      out.path(), std::nullopt);
  EXPECT_EQ(written, (std::vector<fs::path>{out.path() / "copy.pdf", out.path() / "clean.pdf"}));
  EXPECT_EQ(testing::snapshot(out.path() / "copy.pdf"), before);
  EXPECT_TRUE(has_metadata(out.path() / "copy.pdf"));
  EXPECT_FALSE(has_metadata(out.path() / "clean.pdf"));
  EXPECT_EQ(testing::snapshot(a.path), before);
  EXPECT_EQ(testing::folder_names(out.path()), (std::vector<std::string>{"clean.pdf", "copy.pdf"}));
}

TEST(CopyToOutput, StampThenStripLeavesNoTemporaryFile) {
  TempDir in, out;
  const FileRecord a = make_pdf(in, "甲001.pdf", 2);
  copy_to_output({{.record = a, .output_filename = "甲001.pdf", .strip_metadata = true, .stamp_label = "甲001"}},
                 out.path(), STAMP);
  const auto texts = testing::drawn_page_texts(out / "甲001.pdf");
  ASSERT_EQ(texts.size(), 2u);
  for (const auto& t : texts) EXPECT_NE(without_spaces(t).find("甲001"), std::string::npos) << t;
  EXPECT_FALSE(has_metadata(out / "甲001.pdf"));
  // Stamping and removal are two steps for one item; the listing shows that nothing from between
  // them is left.
  EXPECT_EQ(testing::folder_names(out.path()), std::vector<std::string>{"甲001.pdf"});
}

TEST(CopyToOutput, MergeStampsEachMembersPagesWithItsOwnLabel) {
  TempDir in, out;
  // Given in reverse: the 3-page second branch comes before the 1-page first one. The group puts
  // them in branch order, so texts[0] belongs to 甲002-1 and texts[1] to texts[3] belong to 甲002-2.
  const std::vector<FileRecord> records{make_pdf(in, "甲002-2 b.pdf", 3), make_pdf(in, "甲002-1 a.pdf", 1)};
  const auto groups = find_branch_merge_groups(records, EVIDENCE);
  ASSERT_EQ(groups.size(), 1u);
  // record is the 甲002-2 file here, yet the output holds both members: with merge_group set, the
  // pages come from the group. merge_stamp asks for each member's own label, so stamp_label stays
  // unset.
  const PlannedCopy merged{.record = records[0], .output_filename = groups[0].output_filename(),
                           .strip_metadata = true, .merge_group = groups[0], .merge_stamp = true};
  copy_to_output({merged}, out.path(), STAMP);

  const auto texts = testing::drawn_page_texts(out / "甲002-1~2 a.pdf");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(without_spaces(texts[0]).find("甲002-1"), std::string::npos);
  for (int i = 1; i <= 3; ++i) {
    // Label and page number together show that each page kept its place and got the label of its
    // own member.
    EXPECT_NE(without_spaces(texts[i]).find("甲002-2"), std::string::npos) << texts[i];
    EXPECT_NE(without_spaces(texts[i]).find("page" + std::to_string(i)), std::string::npos) << texts[i];
  }
  EXPECT_FALSE(has_metadata(out / "甲002-1~2 a.pdf"));
  EXPECT_EQ(testing::folder_names(out.path()), std::vector<std::string>{"甲002-1~2 a.pdf"});

  // Without stamps and without removal the pages come as they are.
  copy_to_output({{.record = records[0], .output_filename = "plain.pdf", .merge_group = groups[0]}}, out.path(), std::nullopt);
  const auto plain = platform::pdf_page_texts(out.path() / "plain.pdf");
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(without_spaces(plain[0]).find("甲002"), std::string::npos);
}

// The written item says where its stamp could not go, in the pages of the
// written file: a merge member's page too small for the label, a PDF
// without pages. A stamp that went everywhere leaves nothing to say.
TEST(WritePlannedCopy, ReturnsWhereTheStampCouldNotGo) {
  TempDir in, out;
  testing::write_pdf(in / "甲002-1 a.pdf", {.pages = {testing::a4_page()}});
  // A page 10 points square cannot hold a label set at 12 points with margins in millimetres.
  testing::write_pdf(in / "甲002-2 b.pdf", {.pages = {{.media_box = {0, 0, 10, 10}}, testing::a4_page()}});
  std::vector<FileRecord> records;
  for (const char* name : {"甲002-1 a.pdf", "甲002-2 b.pdf"}) {
    records.push_back(FileRecord{.path = in / name, .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF"});
  }
  const auto groups = find_branch_merge_groups(records, EVIDENCE);
  ASSERT_EQ(groups.size(), 1u);
  const PlannedCopy merged = write_planned_copy(
      {.record = records[0], .output_filename = "m.pdf", .merge_group = groups[0], .merge_stamp = true}, out.path(), STAMP);
  ASSERT_TRUE(merged.stamp_shortfall);
  // Counted in the written file and from 1: one page from the first member, two from the second,
  // and the tiny page is the second member's first, hence 2.
  EXPECT_EQ(merged.stamp_shortfall->page_count, 3);
  EXPECT_EQ(merged.stamp_shortfall->unplaced_pages, std::vector<int>{2});

  // The label fits on both pages, so no shortfall is set at all, rather than one with an empty
  // list.
  const FileRecord whole = make_pdf(in, "甲003.pdf", 2);
  EXPECT_FALSE(write_planned_copy({.record = whole, .output_filename = "甲003.pdf", .stamp_label = "甲003"}, out.path(), STAMP)
                   .stamp_shortfall);

  // A catalog whose page tree is empty. The write succeeds, but the label had no page to go on, so
  // a shortfall with page_count 0 comes back.
  testing::write_file(in / "甲004.pdf", testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                          "<< /Type /Pages /Kids [] /Count 0 >>"}));
  FileRecord empty = whole;
  empty.path = in / "甲004.pdf";
  const PlannedCopy none =
      write_planned_copy({.record = empty, .output_filename = "甲004.pdf", .stamp_label = "甲004"}, out.path(), STAMP);
  ASSERT_TRUE(none.stamp_shortfall);
  EXPECT_EQ(none.stamp_shortfall->page_count, 0);
}

// Text hidden under a box leaves the copy before the stamp goes on; the
// copy is checked for hidden text left, and text the user keeps stays.
TEST(WritePlannedCopy, FinishesHiddenBoxesBeforeStamping) {
  TempDir in, out;
  // The box spans x 128 to 164 and y 690 to 715, around the baseline at 700, and so lies over
  // World, while Hello starts at 100 and stays readable.
  testing::write_pdf(in / "甲005.pdf", {.pages = {{.content = testing::pdf_text(100, 700, 12, "Hello World") +
                                                              testing::pdf_filled_rect(128, 690, 36, 25)}}});
  // make_pdf serves to fill the record's other fields; path, size and finding are then replaced
  // together so that they describe the same file.
  FileRecord record = make_pdf(in, "unused.pdf");
  record.path = in / "甲005.pdf";
  record.size_bytes = static_cast<std::int64_t>(fs::file_size(record.path));
  record.redaction_finding = detect_redaction_residue(record.path);
  ASSERT_TRUE(record.redaction_finding);
  const std::string before = testing::read_file(record.path);

  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish);
    const PlannedCopy written = write_planned_copy(
        {.record = record, .output_filename = "甲005.pdf", .stamp_label = "甲005", .finish_redaction = finish}, out.path(),
        STAMP);
    // No value means that finishing was not asked for, which differs from a count of zero.
    EXPECT_EQ(written.finished_boxes, finish ? std::optional<std::size_t>(1) : std::nullopt);
    const auto texts = platform::pdf_page_texts(out / "甲005.pdf");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(without_spaces(texts[0]), finish ? "Hello" : "HelloWorld");
    // The label shows in drawn_page_texts but not in pdf_page_texts, where the exact comparison
    // above would fail on it. A check for a stamp therefore has to use the drawn texts.
    EXPECT_EQ(testing::drawn_page_texts(out / "甲005.pdf")[0].find("甲005") != std::string::npos, true);
    EXPECT_EQ(std::count_if(fs::directory_iterator(out.path()), fs::directory_iterator(), [](const auto&) { return true; }), 1);
  }
  EXPECT_EQ(testing::read_file(record.path), before);  // the input is never changed
}

// A PDF beyond the page limit cannot be stamped or cleaned; it is still
// evidence the user chose, so its own bytes go out and the item says why
// nothing was done, instead of stopping the whole write.
TEST(WritePlannedCopy, APdfBeyondThePageLimitIsCopiedAsItIs) {
  TempDir in, out;
  const std::string bytes = testing::pdf_over_the_page_limit(testing::pdf_text(100, 700, 12, "page"));
  testing::write_file(in / "甲005.pdf", bytes);
  const FileRecord big{.path = in / "甲005.pdf", .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF"};
  for (const bool stamp : {true, false}) {
    std::optional<std::string> label;
    if (stamp) label = "甲005";
    const PlannedCopy written = write_planned_copy(
        {.record = big, .output_filename = "甲005.pdf", .strip_metadata = true, .stamp_label = label}, out.path(), STAMP);
    EXPECT_EQ(written.copied_as_is_reason, (Limit{LimitKind::PDF_PAGES, 20000}));
    // No shortfall although nothing was stamped: copied_as_is_reason carries the explanation. The
    // bytes must be equal, which also means that no removal took place.
    EXPECT_FALSE(written.stamp_shortfall);
    EXPECT_EQ(testing::read_file(out / "甲005.pdf"), bytes);
  }
}

TEST(CopyToOutput, AFailingItemLeavesNothingAndEarlierItemsStay) {
  TempDir in, out;
  const FileRecord good = make_pdf(in, "甲001.pdf");
  FileRecord broken = good;
  broken.path = in / "甲002.pdf";
  testing::write_file(broken.path, "%PDF-1.4 this is no PDF");
  // The order matters: one item that works, one that fails on the way to its stamp, one that must
  // not be reached. The first stays in the folder, and never.pdf does not appear.
  const std::vector<PlannedCopy> plan{{.record = good, .output_filename = "甲001.pdf"},
                                      {.record = broken, .output_filename = "甲002.pdf", .stamp_label = "甲002"},
                                      {.record = good, .output_filename = "never.pdf"}};
  EXPECT_ANY_THROW(copy_to_output(plan, out.path(), STAMP));
  EXPECT_EQ(testing::folder_names(out.path()), std::vector<std::string>{"甲001.pdf"});

  // The group is formed while both files exist, so the loss of a member shows up in the write and
  // not in the planning.
  const auto groups = find_branch_merge_groups({make_pdf(in, "甲003-1.pdf"), make_pdf(in, "甲003-2.pdf")}, EVIDENCE);
  fs::remove(in / "甲003-2.pdf");  // a member that vanished before the write
  EXPECT_ANY_THROW(copy_to_output({{.record = good, .output_filename = "m.pdf", .merge_group = groups.at(0)}},
                                  out.path(), std::nullopt));
  EXPECT_EQ(testing::folder_names(out.path()), std::vector<std::string>{"甲001.pdf"});
}

TEST(CopyToOutput, StampWithoutConfigurationIsRefused) {
  TempDir in, out;
  const FileRecord a = make_pdf(in, "甲001.pdf");
  // A label without a stamp configuration throws invalid_argument; the empty folder shows that
  // nothing was written first.
  EXPECT_THROW(copy_to_output({{.record = a, .output_filename = "x.pdf", .stamp_label = "甲001"}}, out.path(), std::nullopt),
               std::invalid_argument);
  EXPECT_TRUE(testing::folder_names(out.path()).empty());
}

TEST(CopyToOutput, WritingOverTheSourceItselfReplacesItWhole) {
  TempDir in;
  const FileRecord a = make_pdf(in, "甲001.pdf");
  // The output folder is the input folder and the name is the same, so source and destination are
  // one file. It must not be replaced before the stamp and removal steps have finished reading it,
  // or they would work on a damaged source.
  copy_to_output({{.record = a, .output_filename = "甲001.pdf", .strip_metadata = true, .stamp_label = "甲001"}},
                 in.path(), STAMP);
  EXPECT_FALSE(has_metadata(a.path));
  EXPECT_NE(testing::drawn_page_texts(a.path).at(0).find("甲001"), std::string::npos);
  EXPECT_EQ(testing::folder_names(in.path()), std::vector<std::string>{"甲001.pdf"});
}

TEST(WriteBatches, EachBatchIntoItsFolder) {
  TempDir in, out;
  const FileRecord a = make_pdf(in, "甲001.pdf");
  const FileRecord b = make_pdf(in, "甲002.pdf");
  Config config = testing::shipped_config();
  // The limit is one byte more than the first file, turned into megabytes, with the full limit
  // usable at ratio 1.0. If a has 900 bytes, the limit is 901: one file fits, two need about 1800
  // and must be split. This relies on b, built the same way, being at most one byte larger than a.
  config.upload = UploadConfig{.max_total_mb = static_cast<double>(a.size_bytes + 1) / 1048576.0, .safety_margin_ratio = 1.0};
  config.evidence_number = EVIDENCE;
  DefaultDecisions defaults(config);
  const WriteRunOutcome run = run_write(
      {.input_dir = in.path(), .scanned_dir = in.path(), .output_dir = out.path(), .scanned = {a, b}, .to_write = {a, b}},
      config, defaults);
  // The reason is read only when the assertion fails, that is, when failure has a value.
  ASSERT_FALSE(run.failure.has_value()) << run.failure->reason;
  const auto batches = run.written.report_batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].folder_name(), "提出用_01");
  EXPECT_TRUE(fs::exists(out / "提出用_01/甲001.pdf"));
  EXPECT_TRUE(fs::exists(out / "提出用_02/甲002.pdf"));
}

}  // namespace
}  // namespace kelvra
