/*
 * Follows a planned copy through the review and back. build_review_options turns the plan into
 * check boxes, default_review_choices reads their starting state, and apply_review_choices makes
 * the final PlannedCopy from the choices. The tests hold both ends together: a box appears only
 * where the plan or the record gives a reason, starts as expected, and the final copy obeys the
 * box rather than the plan. Names typed by the user are checked separately through
 * output_name_problem.
 */
#include "presentation/review_logic.hpp"

#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"
#include "processors/internal/output_planner.hpp"

namespace kelvra {
namespace {

const FilenameConfig FILENAME{.max_length = 100, .warning_length = 50, .forbidden_chars = {":"},
                              .jis_x0213_codec = "shift_jis_2004"};
const EvidenceNumberConfig EVIDENCE{.symbols = {"甲"}, .digits = 3};

// The record has no findings beyond class B, so each option a test sees comes from the format or
// from fields that the test adds.
FileRecord record(const std::string& name, const std::string& format = "PDF") {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .format_status = FormatStatus::RECORD_READY, .detected_format = format,
                    .classification = Classification::B_NEEDS_FIX, .filename_finding = {.length = 10}};
}

// Shortens each option to its key plus "+" for checked or "-" for unchecked, keeping the order. A
// comparison therefore covers presence, order and starting state but not the label.
std::vector<std::string> keys(const std::vector<ReviewOption>& options) {
  std::vector<std::string> k;
  for (const auto& o : options) k.push_back(o.key + (o.default_checked ? "+" : "-"));
  return k;
}

// The three branches of 甲001 form one group, and at(0) throws if grouping ever yields none. The
// planned name is a parameter so that a test can pass one that already carries a _2 suffix.
ReviewItem merge_item(const std::string& planned_name = "甲001-1~3 領収書.pdf") {
  const auto groups =
      find_branch_merge_groups({record("甲001-1 領収書.pdf"), record("甲001-2.pdf"), record("甲001-3.pdf")}, EVIDENCE);
  PlannedCopy p{.record = _synthetic_merge_record(groups.at(0), FILENAME), .output_filename = planned_name,
                .merge_group = groups.at(0), .merge_stamp = true};
  // An empty finding means the merged record reports no metadata, so no strip_metadata box is
  // expected for this item.
  p.record.metadata_finding = MetadataFinding{};
  return ReviewItem{.preliminary = p, .preview_record = groups.at(0).representative().record};
}

TEST(BuildReviewOptions, SinglePdfWithEveryFinding) {
  FileRecord r = record("甲001:契約.pdf");
  r.filename_finding.forbidden_chars_found = {":"};
  r.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Author", "Producer"}};
  const ReviewItem item{.preliminary = {.record = r, .output_filename = "甲001_契約.pdf", .strip_metadata = true,
                                        .stamp_label = "甲001"}};
  const auto options = build_review_options(item, FILENAME);
  // Compares keys, labels, defaults and order in one step. The sanitize label shows the old and
  // the new name, and the metadata label joins the detected fields with "、". Shrink is offered
  // although the plan does not ask for it, and so starts unchecked.
  EXPECT_EQ(options, (std::vector<ReviewOption>{
                         {"sanitize", "ファイル名整形：「甲001:契約.pdf」→「甲001_契約.pdf」", true},
                         {"strip_metadata", "メタデータ除去：検出項目：Author、Producer", true},
                         {"stamp", "証拠番号スタンプ：右上に「甲001」を焼き込み", true},
                         {"shrink", "容量を減らす（画像を300dpi相当に圧縮）", false}}));
}

// The same plan fields give a different default by format: a PDF's stamp box starts checked, a
// JPEG's does not. The JPEG also gets no shrink box.
TEST(BuildReviewOptions, ImageStampStartsUnchecked) {
  FileRecord r = record("甲002.jpg", "JPEG");
  r.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Make"}};
  const ReviewItem item{.preliminary = {.record = r, .output_filename = "甲002.jpg", .strip_metadata = true, .stamp_label = "甲002"}};
  EXPECT_EQ(keys(build_review_options(item, FILENAME)), (std::vector<std::string>{"strip_metadata+", "stamp-"}));
  // A PDF without findings still offers to be made smaller, unchecked.
  EXPECT_EQ(keys(build_review_options(ReviewItem{.preliminary = {.record = record("memo.pdf"), .output_filename = "memo.pdf"}},
                                      FILENAME)),
            (std::vector<std::string>{"shrink-"}));
}

TEST(BuildReviewOptions, MergeItemOffersTheMemberLabels) {
  const auto options = build_review_options(merge_item(), FILENAME);
  // Must hold before options[0] and options[1] are read.
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[1].key, "shrink");
  EXPECT_EQ(options[0].key, "stamp");
  EXPECT_TRUE(options[0].default_checked);
  // The label names only the first and last branch, 甲001-1 to 甲001-3, instead of all three.
  EXPECT_EQ(options[0].label, "証拠番号スタンプ：結合後の各ページに、元ファイルごとの枝番ラベルを焼き込み（甲001-1〜甲001-3）");
}

// The plan marks a PDF over the single-file limit for shrinking; the box
// starts as the plan says and the final item follows the box.
TEST(BuildReviewOptions, ShrinkStartsCheckedWhereThePlanShrinks) {
  for (const bool planned : {false, true}) {
    const ReviewItem item{.preliminary = {.record = record("scan.pdf"), .output_filename = "scan.pdf", .shrink = planned}};
    EXPECT_EQ(keys(build_review_options(item, FILENAME)), (std::vector<std::string>{planned ? "shrink+" : "shrink-"}));
    // Round trip: applying the untouched defaults must reproduce the plan's own value in both
    // runs.
    EXPECT_EQ(apply_review_choices(item, default_review_choices(build_review_options(item, FILENAME)), FILENAME).shrink,
              planned);
    // An unchecked box wins even when the plan had asked for shrinking.
    EXPECT_FALSE(apply_review_choices(item, {{"shrink", false}}, FILENAME).shrink);
  }
}

// Hidden text is offered for removal only where the plan found a box that
// hides text; the box starts checked and the final item follows it.
TEST(BuildReviewOptions, FinishRedactionOnlyWhereTextIsHidden) {
  for (const bool planned : {false, true}) {
    SCOPED_TRACE(planned);
    const ReviewItem item{
        .preliminary = {.record = record("scan.pdf"), .output_filename = "scan.pdf", .finish_redaction = planned}};
    const auto options = build_review_options(item, FILENAME);
    // The shrink box is there in both runs, so the difference between the two lists is the
    // redaction box alone. When present, it comes first.
    EXPECT_EQ(keys(options), planned ? (std::vector<std::string>{"finish_redaction+", "shrink-"})
                                     : (std::vector<std::string>{"shrink-"}));
    if (planned) {
      EXPECT_EQ(options[0].label, "黒塗りの下に残っている文字を削除する（見た目は変わりません）");
    }
    EXPECT_EQ(apply_review_choices(item, default_review_choices(options), FILENAME).finish_redaction, planned);
    // Clearing the box must switch the step off although the plan asked for it.
    EXPECT_FALSE(apply_review_choices(item, {{"finish_redaction", false}}, FILENAME).finish_redaction);
  }
}

// Restrictions are offered for lifting only where the plan would lift them
// (a PDF that opens without a password but restricts it); the box starts
// checked and the final item follows it.
TEST(BuildReviewOptions, LiftProtectionOnlyWhereThePlanLiftsIt) {
  for (const bool planned : {false, true}) {
    SCOPED_TRACE(planned);
    const ReviewItem item{
        .preliminary = {.record = record("locked.pdf"), .output_filename = "locked.pdf", .lift_protection = planned}};
    const auto options = build_review_options(item, FILENAME);
    // Without planned lifting the box is missing entirely, not merely unchecked, so the user is
    // not offered a step that has no use for the file.
    EXPECT_EQ(keys(options), planned ? (std::vector<std::string>{"lift_protection+", "shrink-"})
                                     : (std::vector<std::string>{"shrink-"}));
    if (planned) {
      EXPECT_EQ(options[0].label, "印刷・コピーなどの制限を解除する");
    }
    EXPECT_EQ(apply_review_choices(item, default_review_choices(options), FILENAME).lift_protection, planned);
    EXPECT_FALSE(apply_review_choices(item, {{"lift_protection", false}}, FILENAME).lift_protection);
  }
}

// A key missing from the choices counts as unchecked. With no choices, a single file returns to
// its source name and loses stamp, margins and metadata removal, even though the plan and the
// margin argument supply them.
TEST(ApplyReviewChoices, EmptyChoicesGivePlainItems) {
  const PlannedCopy single = apply_review_choices(
      ReviewItem{.preliminary = {.record = record("x.pdf"), .output_filename = "x_2.pdf", .strip_metadata = true, .stamp_label = "甲001"}},
      {}, FILENAME, std::pair{5.0, 8.0});
  EXPECT_EQ(single.output_filename, "x.pdf");  // the planning's _2 is dropped
  EXPECT_FALSE(single.strip_metadata);
  EXPECT_FALSE(single.stamp_label);
  EXPECT_FALSE(single.stamp_margin_top_mm);

  const PlannedCopy merged = apply_review_choices(merge_item("甲001-1~3 領収書_2.pdf"), {}, FILENAME);
  // A merged file has no single source name to return to, so the planned name stays, including its
  // _2.
  EXPECT_EQ(merged.output_filename, "甲001-1~3 領収書_2.pdf");
  // Merging is not one of the choices: the group survives empty choices and only the stamp is
  // dropped.
  EXPECT_TRUE(merged.is_merge());
  EXPECT_FALSE(merged.merge_stamp);
  EXPECT_FALSE(merged.strip_metadata);
}

// The pair is ordered top, then right: {5.0, 8.0} gives 5.0 mm from the top and 8.0 mm from the
// right. Without the stamp both values stay unset.
TEST(ApplyReviewChoices, StampMarginsOnlyWithTheStamp) {
  const ReviewItem item{.preliminary = {.record = record("甲001:x.pdf"), .output_filename = "甲001_x.pdf", .stamp_label = "甲001"}};
  const PlannedCopy stamped = apply_review_choices(item, {{"stamp", true}, {"sanitize", true}}, FILENAME, std::pair{5.0, 8.0});
  EXPECT_EQ(stamped.stamp_label, "甲001");
  EXPECT_EQ(stamped.stamp_margin_top_mm, 5.0);
  EXPECT_EQ(stamped.stamp_margin_right_mm, 8.0);
  // The sanitize choice brings in the planned name, with the ":" replaced by "_".
  EXPECT_EQ(stamped.output_filename, "甲001_x.pdf");
  const PlannedCopy unstamped = apply_review_choices(item, {{"stamp", false}}, FILENAME, std::pair{5.0, 8.0});
  EXPECT_FALSE(unstamped.stamp_margin_top_mm);
  EXPECT_FALSE(unstamped.stamp_margin_right_mm);
}

// A name typed in the review: written only when the scan's own checks pass
// and the extension stays.
TEST(OutputNameProblem, TypedNamesAreCheckedAsTheScanChecksNames) {
  struct Case {
    std::string name;
    std::optional<std::string> problem;
  };
  // Each name has one expected message, which also fixes which check wins: ".pdf" is reported as
  // an empty name, not as an extension problem. "/" and line breaks are refused although FILENAME
  // forbids only ":". The last name has 97 + 4 = 101 characters, one over the limit of 100.
  const std::vector<Case> cases = {
      {"甲001 契約書（写し）.pdf", std::nullopt},
      {"甲001.PDF", std::nullopt},  // the extension's case may change
      {"", "ファイル名を入力してください。"},
      {".pdf", "ファイル名を入力してください。"},
      {"甲001.docx", "拡張子は「.pdf」のままにしてください。"},
      {"甲001", "拡張子は「.pdf」のままにしてください。"},
      {"甲001:写し.pdf", "ファイル名に使えない文字が含まれています：「:」"},
      {"a/b.pdf", "ファイル名に使えない文字（改行・制御文字、「/」「\\」）が含まれています。"},
      {"a\nb.pdf", "ファイル名に使えない文字（改行・制御文字、「/」「\\」）が含まれています。"},
      {"寿司🍣.pdf", "ファイル名にJIS第1〜第4水準にない文字が含まれています：「🍣」"},
      {std::string(97, 'a') + ".pdf", "ファイル名が長すぎます（101文字。上限は100文字です）。"},
  };
  for (const Case& c : cases) {
    // The second argument is the current name; its ".pdf" is the extension that the typed name has
    // to keep.
    EXPECT_EQ(output_name_problem(c.name, "甲001.pdf", FILENAME), c.problem) << c.name;
  }
}

}  // namespace
}  // namespace kelvra
