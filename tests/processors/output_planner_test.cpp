/*
 * Checks the planning of output files, mostly on records that exist in memory alone: which records
 * qualify, what each copy is called, and how a merge group becomes one planned item. Single items
 * come first in the plan and merge items after them, and collisions are resolved across both, so a
 * merged name can gain a suffix because of a single one. Stamp margins per item and the search for
 * names already in the output folder are tested apart; that search works on a real folder.
 */
#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"
#include "processors/internal/output_planner.hpp"
#include "processors/output_planner.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

const FilenameConfig FILENAME{.max_length = 100, .warning_length = 50, .forbidden_chars = {":"},
                              .jis_x0213_codec = "shift_jis_2004"};
const EvidenceNumberConfig EVIDENCE{.symbols = {"甲", "乙"}, .digits = 3};

// The path is made up and nothing is read from it. The defaults describe an acceptable record, so
// a caller states just what differs.
FileRecord record(const std::string& name, Classification c = Classification::A_COMPLIANT,
                  FormatStatus s = FormatStatus::RECORD_READY, std::int64_t size = 1) {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .size_bytes = size, .format_status = s, .detected_format = "PDF",
                    .classification = c};
}

std::vector<std::string> names_of(const std::vector<PlannedCopy>& items) {
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i.output_filename);
  return names;
}

TEST(SelectEligibleRecords, OnlyAAndBInAcceptedFormats) {
  // c and d fall out by classification. e is class A, yet its format status is not the accepted
  // one, so both conditions have to hold.
  const auto eligible = select_eligible_records(
      {record("a.pdf"), record("b.pdf", Classification::B_NEEDS_FIX), record("c.docx", Classification::C_NEEDS_CONVERSION),
       record("d.pdf", Classification::D_UNSUPPORTED), record("e.pdf", Classification::A_COMPLIANT, FormatStatus::CONVERTIBLE)});
  ASSERT_EQ(eligible.size(), 2u);
  EXPECT_EQ(eligible[1].path, "/in/b.pdf");
}

struct CollisionCase {
  std::vector<std::string> in, out;
};
class ResolveNameCollisions : public ::testing::TestWithParam<CollisionCase> {};
TEST_P(ResolveNameCollisions, LaterItemsAreNumbered) {
  std::vector<PlannedCopy> items;
  for (const auto& n : GetParam().in) items.push_back(PlannedCopy{.record = record(n), .output_filename = n});
  EXPECT_EQ(names_of(_resolve_name_collisions(items)), GetParam().out);
}
// The number goes before the last extension, and a leading dot starts no extension. Numbers
// already in use are skipped, so with a_2.pdf present the second a.pdf becomes a_3.pdf; in the
// next row the generated a_2.pdf came first and the real one turns into a_2_2.pdf. In the last row
// case is ignored, for full-width letters too, while full-width Ａ and plain A stay different
// names.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveNameCollisions,
    ::testing::Values(CollisionCase{{"a.pdf", "a.pdf", "a.pdf"}, {"a.pdf", "a_2.pdf", "a_3.pdf"}},
                      CollisionCase{{"a.pdf", "a_2.pdf", "a.pdf"}, {"a.pdf", "a_2.pdf", "a_3.pdf"}},
                      CollisionCase{{"a.pdf", "a.pdf", "a_2.pdf"}, {"a.pdf", "a_2.pdf", "a_2_2.pdf"}},
                      CollisionCase{{"README", "README"}, {"README", "README_2"}},
                      CollisionCase{{"x.tar.gz", "x.tar.gz"}, {"x.tar.gz", "x.tar_2.gz"}},
                      CollisionCase{{".hidden", ".hidden"}, {".hidden", ".hidden_2"}},
                      // One file on Windows and macOS: kept apart, spelling kept.
                      CollisionCase{{"A.pdf", "a.pdf", "Ａ.pdf", "ａ.PDF"}, {"A.pdf", "a_2.pdf", "Ａ.pdf", "ａ_2.PDF"}}));

TEST(PlanOutputFilenames, SingleItemsThenMergeItems) {
  const FileRecord a = record("甲001-1 a.pdf", Classification::B_NEEDS_FIX, FormatStatus::RECORD_READY, 150);
  const FileRecord b = record("甲001-2 b.pdf", Classification::B_NEEDS_FIX, FormatStatus::RECORD_READY, 80);
  // Named as the merge of a and b will be, to force a collision between a single item and a merge
  // item.
  FileRecord single = record("甲001-1~2 a.pdf");
  FileRecord colon = record("x:y.pdf");
  const auto groups = find_branch_merge_groups({a, b}, EVIDENCE);
  const auto plan = plan_output_filenames({single, colon}, {{colon.path, "x_y.pdf"}}, {colon.path},
                                          {{single.path, "甲001-1~2"}}, groups, true, FILENAME);
  EXPECT_EQ(names_of(plan), (std::vector<std::string>{"甲001-1~2 a.pdf", "x_y.pdf", "甲001-1~2 a_2.pdf"}));
  EXPECT_EQ(plan[0].stamp_label, "甲001-1~2");
  EXPECT_FALSE(plan[0].strip_metadata);
  EXPECT_TRUE(plan[1].strip_metadata);
  const PlannedCopy& merged = plan[2];
  ASSERT_TRUE(merged.is_merge());
  EXPECT_TRUE(merged.merge_stamp);
  EXPECT_FALSE(merged.strip_metadata);
  EXPECT_EQ(merged.record.classification, Classification::A_COMPLIANT);
  EXPECT_EQ(merged.record.size_bytes, 230);
  // The record keeps the name without a suffix; _2 affects output_filename alone. The size above
  // is the members' sum, 150 + 80.
  EXPECT_EQ(merged.record.path, platform::utf8_to_path("/in/甲001-1~2 a.pdf"));

  // Groups are given but the trailing filename configuration is left out, which the planner
  // refuses.
  EXPECT_THROW(plan_output_filenames({}, {}, {}, {}, groups), std::invalid_argument);
}

TEST(SyntheticMergeRecord, MetadataUnionAndNameCheck) {
  FileRecord a = record("甲001-1 a.pdf");
  a.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Author", "Producer"}};
  FileRecord b = record("甲001-2 b.pdf");
  b.metadata_finding = MetadataFinding{.has_metadata = true, .detected_fields = {"Producer", "CreationDate"}};
  // No metadata finding on this member; the union must still come from the other two, sorted and
  // with Producer once.
  FileRecord c = record("甲001-3 c.pdf");
  const auto groups = find_branch_merge_groups({a, b, c}, EVIDENCE);
  const FileRecord synthetic = _synthetic_merge_record(groups.at(0), FILENAME);
  ASSERT_TRUE(synthetic.metadata_finding);
  EXPECT_TRUE(synthetic.metadata_finding->has_metadata);
  EXPECT_EQ(synthetic.metadata_finding->detected_fields, (std::vector<std::string>{"Author", "CreationDate", "Producer"}));
  EXPECT_EQ(synthetic.filename_finding.length, 14);  // 甲001-1~3 a.pdf
  EXPECT_FALSE(synthetic.pdf_finding);
}

TEST(EffectiveStampConfig, MarginsPerItem) {
  const EvidenceStampConfig config({.font_size_pt = 12, .margin_top_mm = 8, .margin_right_mm = 10, .style = "black"});
  const auto same = effective_stamp_config(config, PlannedCopy{});
  EXPECT_EQ(same.margin_top_mm(), 8);
  // Just the top margin is overridden; the right margin of 10 and the style still come from the
  // shared configuration.
  const auto moved = effective_stamp_config(config, PlannedCopy{.stamp_margin_top_mm = 4.0});
  EXPECT_EQ(moved.margin_top_mm(), 4.0);
  EXPECT_EQ(moved.margin_right_mm(), 10);
  EXPECT_EQ(moved.style(), "black");
}

TEST(FindExistingConflicts, FilesAndFoldersInPlanOrder) {
  testing::TempDir dir;
  testing::write_file(dir / "b.pdf", "x");
  std::filesystem::create_directory(dir / "a.pdf");
  std::vector<PlannedCopy> plan{{.output_filename = "a.pdf"}, {.output_filename = "c.pdf"}, {.output_filename = "b.pdf"}};
  // A folder named a.pdf counts as a conflict as much as a file does; c.pdf does not exist and is
  // left out.
  EXPECT_EQ(find_existing_conflicts(plan, dir.path()), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

}  // namespace
}  // namespace kelvra
