/*
 * Checks which PDFs are gathered into one merged file because they are branches of the same
 * evidence number, in what order, and under which name. The records are built in memory from file
 * names, so no PDF is opened. A table feeds them to find_branch_merge_groups and compares output
 * names and member names, both in group order. A last test reads the values a group derives from
 * its members.
 */
#include "processors/evidence_merger.hpp"

#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"

namespace kelvra {
namespace {

const EvidenceNumberConfig EVIDENCE{.symbols = {"甲", "乙"}, .digits = 3};

// A password takes a record out of grouping, so it is the one finding a case can set; the size
// matters only to the total in DerivedValues.
FileRecord pdf(const std::string& name, std::int64_t size = 1, bool password = false) {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .size_bytes = size, .format_status = FormatStatus::RECORD_READY,
                    .detected_format = "PDF", .classification = Classification::B_NEEDS_FIX,
                    .pdf_finding = PdfFinding{.has_password = password}};
}

FileRecord image(const std::string& name) {
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .format_status = FormatStatus::RECORD_READY, .detected_format = "JPEG"};
}

struct GroupCase {
  std::string test_name;
  std::vector<FileRecord> records;
  // An empty list here and in expected_members means that no group may form.
  std::vector<std::string> expected_names;                // one per group
  std::vector<std::vector<std::string>> expected_members;  // file names in branch order
};
class FindBranchMergeGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(FindBranchMergeGroups, GroupsAndNames) {
  const auto groups = find_branch_merge_groups(GetParam().records, EVIDENCE);
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> members;
  for (const auto& g : groups) {
    names.push_back(g.output_filename());
    members.emplace_back();
    for (const auto& m : g.members) members.back().push_back(platform::path_to_utf8(m.record.path.filename()));
  }
  EXPECT_EQ(names, GetParam().expected_names);
  EXPECT_EQ(members, GetParam().expected_members);
}

// Branches sort as numbers, so 10 follows 2, and equal ranks such as 01 and 1 keep their input
// order. The name runs from the first member's branch to the last one's, digits as written, with
// the first member's title: 1, 2, 10 gives "甲001-1~10 a.pdf". It shows no gaps: without the locked
// 甲005-2 it still reads 1~3. A group needs two members, so 甲009-1 stays alone, as does 甲004-4 once
// the range name is out. Half-width A and full-width Ａ count as different numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, FindBranchMergeGroups,
    ::testing::Values(
        GroupCase{"NumericOrder", {pdf("甲001-10 c.pdf"), pdf("甲001-1 a.pdf"), pdf("甲001-2 b.pdf")},
                  {"甲001-1~10 a.pdf"}, {{"甲001-1 a.pdf", "甲001-2 b.pdf", "甲001-10 c.pdf"}}},
        GroupCase{"EqualRankKeepsInputOrder", {pdf("甲001-01.pdf"), pdf("甲001-1.pdf")}, {"甲001-01~1.pdf"},
                  {{"甲001-01.pdf", "甲001-1.pdf"}}},
        GroupCase{"EqualRankOtherOrder", {pdf("甲001-1.pdf"), pdf("甲001-01.pdf")}, {"甲001-1~01.pdf"},
                  {{"甲001-1.pdf", "甲001-01.pdf"}}},
        GroupCase{"SameBranchTwice", {pdf("甲002-1 a.pdf"), pdf("甲002-1 b.pdf")}, {"甲002-1~1 a.pdf"},
                  {{"甲002-1 a.pdf", "甲002-1 b.pdf"}}},
        GroupCase{"LoneBranchAndNoBranch", {pdf("甲003.pdf"), pdf("甲003-1.pdf"), pdf("甲003-2.pdf"), pdf("甲009-1.pdf")},
                  {"甲003-1~2.pdf"}, {{"甲003-1.pdf", "甲003-2.pdf"}}},
        GroupCase{"RangeNameStaysOut", {pdf("甲004-1~3.pdf"), pdf("甲004-4.pdf")}, {}, {}},
        GroupCase{"ImagesNeverGrouped", {image("甲008-1.jpg"), image("甲008-2.jpg")}, {}, {}},
        GroupCase{"PasswordMemberLeftOut", {pdf("甲005-1.pdf"), pdf("甲005-2.pdf", 1, true), pdf("甲005-3.pdf")},
                  {"甲005-1~3.pdf"}, {{"甲005-1.pdf", "甲005-3.pdf"}}},
        GroupCase{"SubletterWidthsDiffer", {pdf("乙A001-1.pdf"), pdf("乙Ａ001-2.pdf")}, {}, {}},
        GroupCase{"UnderscoreFormUsesHyphen", {pdf("甲006_1.pdf"), pdf("甲006_2.pdf")}, {"甲006-1~2.pdf"},
                  {{"甲006_1.pdf", "甲006_2.pdf"}}},
        GroupCase{"RepresentativeWithoutTitle", {pdf("甲007-1.pdf"), pdf("甲007-2 写し.PDF")}, {"甲007-1~2.pdf"},
                  {{"甲007-1.pdf", "甲007-2 写し.PDF"}}},
        GroupCase{"FourDigitNumbersAreGroupsOfTheirOwn",
                  {pdf("甲0455-1.pdf"), pdf("甲0456-1.pdf"), pdf("甲0455-2.pdf"), pdf("甲0456-2.pdf")},
                  {"甲0455-1~2.pdf", "甲0456-1~2.pdf"}, {{"甲0455-1.pdf", "甲0455-2.pdf"}, {"甲0456-1.pdf", "甲0456-2.pdf"}}},
        GroupCase{"KeysInFirstAppearanceOrder", {pdf("乙001-2.pdf"), pdf("甲001-1.pdf"), pdf("乙001-1.pdf"), pdf("甲001-2.pdf")},
                  {"乙001-1~2.pdf", "甲001-1~2.pdf"}, {{"乙001-1.pdf", "乙001-2.pdf"}, {"甲001-1.pdf", "甲001-2.pdf"}}}),
    [](const auto& info) { return info.param.test_name; });

TEST(BranchGroup, DerivedValues) {
  const auto groups = find_branch_merge_groups({pdf("甲001-1 領収書（1月）.pdf", 150), pdf("甲001-2 領収書（2月）.pdf", 80)}, EVIDENCE);
  // Stops the test here if no group formed, since the lines below index groups[0].
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].total_size_bytes(), 230);
  // branch_from is text, which is how a branch written 01 can keep its zero in the output name.
  EXPECT_EQ(groups[0].representative().match.branch_from, "1");
  EXPECT_EQ(groups[0].output_filename(), "甲001-1~2 領収書（1月）.pdf");
}

}  // namespace
}  // namespace kelvra
