/*
 * Checks how a plan of files is cut into upload batches of limited size, and how those batches are
 * refilled, named and compared with an output folder. Two tables drive the packing: one runs
 * plan_batches alone, the other passes its result on to pull_groups_forward, which changes the
 * batches in place. Both read the outcome through names_by_batch as lists of output names. The
 * conflict test puts real files in a temporary folder.
 */
#include "processors/batch_planner.hpp"

#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

// ExactlyTheLimitFits holds only while the planner turns max_total_mb into bytes with this same
// megabyte.
constexpr std::int64_t MB = 1048576;
const UploadConfig UPLOAD{.max_total_mb = 200, .safety_margin_ratio = 0.9};  // 180 MB per batch
// Names such as "a" carry no evidence number, so each counts as a group of its own.
const EvidenceNumberConfig EVIDENCE{.symbols = {"甲", "乙"}, .digits = 3};

PlannedCopy item(const std::string& name, std::int64_t mb) {
  return PlannedCopy{.record = FileRecord{.path = platform::utf8_to_path("/in/" + name), .size_bytes = mb * MB}, .output_filename = name};
}

// The output names of each batch, checking that batches are numbered from 1
// without a gap.
std::vector<std::vector<std::string>> names_by_batch(const std::vector<Batch>& batches) {
  std::vector<std::vector<std::string>> names;
  int expected_index = 1;
  for (const Batch& batch : batches) {
    EXPECT_EQ(batch.index, expected_index++);
    // The entry is opened before the items are read, so an empty batch shows up as an empty list
    // instead of vanishing.
    names.emplace_back();
    for (const auto& i : batch.items) names.back().push_back(i.output_filename);
  }
  return names;
}

struct PackCase {
  std::string test_name;
  std::vector<PlannedCopy> plan;
  std::vector<std::vector<std::string>> batches;
};
class PlanBatches : public ::testing::TestWithParam<PackCase> {};
TEST_P(PlanBatches, PacksInOrder) {
  EXPECT_EQ(names_by_batch(plan_batches(GetParam().plan, UPLOAD, EVIDENCE)), GetParam().batches);
}
// 100 + 50 + 40 = 190 MB sends c to a second batch. In NothingMovesBack c would still fit beside a
// (175 MB), but b has already opened the next batch. 甲001 and 甲001-2 weigh 130 MB together and
// stand where the first of them stood; 甲002 would make 220. 甲0455 and 甲0456 agree in their first
// three digits and must still stay apart, although digits is 3.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanBatches,
    ::testing::Values(
        PackCase{"OverTheLimitOpensABatch", {item("a", 100), item("b", 50), item("c", 40)}, {{"a", "b"}, {"c"}}},
        PackCase{"NothingMovesBack", {item("a", 150), item("b", 40), item("c", 25)}, {{"a"}, {"b", "c"}}},
        PackCase{"ExactlyTheLimitFits", {item("a", 100), item("b", 80)}, {{"a", "b"}}},
        PackCase{"EvidenceNumberKeptTogether", {item("甲001.pdf", 100), item("甲002.pdf", 90), item("甲001-2.pdf", 30)},
                 {{"甲001.pdf", "甲001-2.pdf"}, {"甲002.pdf"}}},
        PackCase{"FourDigitNumbersAreGroupsOfTheirOwn",
                 {item("甲0455.pdf", 100), item("甲0456.pdf", 90), item("甲0455-2.pdf", 30)},
                 {{"甲0455.pdf", "甲0455-2.pdf"}, {"甲0456.pdf"}}},
        PackCase{"OversizeGroupStandsAlone", {item("a", 10), item("b", 250), item("c", 10)}, {{"a"}, {"b"}, {"c"}}},
        PackCase{"EmptyPlan", {}, {}}),
    [](const auto& info) { return info.param.test_name; });

// A written batch that came out smaller (a shrunk PDF) takes the groups that
// follow it while they fit, whole and in order; emptied batches go and the
// rest are numbered on.
struct PullCase {
  std::string test_name;
  std::vector<PlannedCopy> plan;
  std::int64_t used_mb;  // what the first batch holds once written
  bool moved;
  std::vector<std::vector<std::string>> batches;
};
class PullForward : public ::testing::TestWithParam<PullCase> {};
TEST_P(PullForward, MovesWholeGroupsInOrderWhileTheyFit) {
  std::vector<Batch> batches = plan_batches(GetParam().plan, UPLOAD, EVIDENCE);
  // The 0 is a position in the vector, while Batch::index counts from 1.
  EXPECT_EQ(pull_groups_forward(batches, 0, GetParam().used_mb * MB, UPLOAD, EVIDENCE), GetParam().moved);
  EXPECT_EQ(names_by_batch(batches), GetParam().batches);
}
// ShrunkFileMakesRoom takes 96 + 50 + 30 = 176 MB out of a second batch that held all three later
// files. In GroupMovesWholeOrNotAtAll one 60 MB file would fit (156), but its group of 120 would
// reach 216.
INSTANTIATE_TEST_SUITE_P(
    Table, PullForward,
    ::testing::Values(
        // 250 MB shrunk to 96 MB: the next two fit beside it, the third does not.
        PullCase{"ShrunkFileMakesRoom",
                 {item("甲001.pdf", 250), item("甲002.pdf", 50), item("甲003.pdf", 30), item("甲004.pdf", 90)},
                 96, true, {{"甲001.pdf", "甲002.pdf", "甲003.pdf"}, {"甲004.pdf"}}},
        PullCase{"EveryLaterBatchEmptied", {item("甲001.pdf", 250), item("甲002.pdf", 50)}, 96, true,
                 {{"甲001.pdf", "甲002.pdf"}}},
        PullCase{"GroupMovesWholeOrNotAtAll",
                 {item("甲001.pdf", 250), item("甲002.pdf", 60), item("甲002-2.pdf", 60)}, 96, false,
                 {{"甲001.pdf"}, {"甲002.pdf", "甲002-2.pdf"}}},
        // 甲003 would fit, but only after 甲002, which does not: the order holds.
        PullCase{"NothingOvertakes", {item("甲001.pdf", 250), item("甲002.pdf", 170), item("甲003.pdf", 10)}, 96,
                 false, {{"甲001.pdf"}, {"甲002.pdf", "甲003.pdf"}}},
        PullCase{"LastBatchHasNothingToTake", {item("甲001.pdf", 100)}, 10, false, {{"甲001.pdf"}}}),
    [](const auto& info) { return info.param.test_name; });

TEST(Batch, FolderNamesAndSizes) {
  EXPECT_EQ((Batch{.index = 1}).folder_name(), "提出用_01");
  EXPECT_EQ((Batch{.index = 10}).folder_name(), "提出用_10");
  EXPECT_EQ((Batch{.index = 100}).folder_name(), "提出用_100");
  EXPECT_EQ((Batch{.index = 1, .items = {item("a", 2), item("b", 3)}}).total_size_bytes(), 5 * MB);
}

TEST(BatchConflicts, BareNamesForOneBatchFolderPrefixForSeveral) {
  testing::TempDir dir;
  testing::write_file(dir / "甲001.pdf", "x");
  const auto one = plan_batches({item("甲001.pdf", 1), item("甲002.pdf", 1)}, UPLOAD, EVIDENCE);
  EXPECT_EQ(resolve_batch_dir(one, one[0], dir.path()), dir.path());
  EXPECT_EQ(find_batch_conflicts(one, dir.path()), std::vector<std::string>{"甲001.pdf"});

  // 100 + 100 MB needs two batches. 甲001.pdf still lies in the top folder but is no conflict now,
  // because its batch goes to 提出用_01.
  const auto two = plan_batches({item("甲001.pdf", 100), item("甲003.pdf", 100)}, UPLOAD, EVIDENCE);
  ASSERT_EQ(two.size(), 2u);
  std::filesystem::create_directories(dir / "提出用_02");
  testing::write_file(dir / "提出用_02/甲003.pdf", "x");
  EXPECT_EQ(resolve_batch_dir(two, two[1], dir.path()), dir / "提出用_02");
  EXPECT_EQ(find_batch_conflicts(two, dir.path()), std::vector<std::string>{"提出用_02/甲003.pdf"});
}

}  // namespace
}  // namespace kelvra
