#include "naming/evidence_number.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

const EvidenceNumberConfig CONFIG{.symbols = {"甲", "乙", "丙"}, .digits = 3};

struct MatchCase {
  std::string file_name;
  std::optional<EvidenceNumberMatch> expected;
};
class MatchEvidenceNumber : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchEvidenceNumber, Grammar) {
  EXPECT_EQ(match_evidence_number(GetParam().file_name, CONFIG), GetParam().expected);
}

using M = EvidenceNumberMatch;
INSTANTIATE_TEST_SUITE_P(
    Names, MatchEvidenceNumber,
    ::testing::Values(
        MatchCase{"甲001 売買契約書.pdf", M{.symbol = "甲", .number = "001", .title = "売買契約書"}},
        MatchCase{"乙A003-2 領収書.pdf", M{.symbol = "乙", .subletter = "A", .number = "003", .branch_from = "2", .title = "領収書"}},
        MatchCase{"乙Ａ003_2", M{.symbol = "乙", .subletter = "Ａ", .number = "003", .branch_from = "2"}},
        MatchCase{"甲001_1〜3 請求書.pdf", M{.symbol = "甲", .number = "001", .branch_from = "1", .branch_to = "3", .title = "請求書"}},
        MatchCase{"甲001-1~3 請求書.pdf", M{.symbol = "甲", .number = "001", .branch_from = "1", .branch_to = "3", .title = "請求書"}},
        MatchCase{"甲001_1～3 請求書.pdf", M{.symbol = "甲", .number = "001", .branch_from = "1", .title = "～3 請求書"}},
        MatchCase{"甲001－1.pdf", M{.symbol = "甲", .number = "001", .title = "－1"}},
        MatchCase{"甲001-.pdf", M{.symbol = "甲", .number = "001", .title = "-"}},
        MatchCase{"甲001-1~.pdf", M{.symbol = "甲", .number = "001", .branch_from = "1", .title = "~"}},
        MatchCase{"甲0012.pdf", M{.symbol = "甲", .number = "001", .title = "2"}},
        MatchCase{"甲01.pdf", std::nullopt},
        MatchCase{"甲第1号証.pdf", std::nullopt},
        MatchCase{"甲００１.pdf", M{.symbol = "甲", .number = "００１"}},
        MatchCase{"甲001　証拠説明.pdf", M{.symbol = "甲", .number = "001", .title = "証拠説明"}},
        MatchCase{"丁001.pdf", std::nullopt},
        MatchCase{"甲001 v1.2 draft", M{.symbol = "甲", .number = "001", .title = "v1"}},
        MatchCase{"証拠 甲001.pdf", std::nullopt}));

TEST(MatchEvidenceNumber, SymbolsAreLiteralAndTriedInOrder) {
  const EvidenceNumberConfig config{.symbols = {"A.", "A"}, .digits = 2};
  EXPECT_EQ(match_evidence_number("A,12", config), std::nullopt);  // "." is no wildcard
  EXPECT_EQ(match_evidence_number("A.12.pdf", config)->symbol, "A.");
  EXPECT_EQ(match_evidence_number("A12", config)->symbol, "A");
  EXPECT_EQ(match_evidence_number("甲001", EvidenceNumberConfig{}), std::nullopt);
}

TEST(EvidenceSequence, GapsAndDuplicatesPerSeriesInCodePointOrder) {
  const auto findings =
      check_evidence_sequence({"甲001.pdf", "甲003 a.pdf", "甲003 b.pdf", "乙001.pdf", "乙A002.pdf"}, CONFIG);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0], (EvidenceSequenceFinding{.symbol_key = "乙A", .missing_numbers = {1}}));
  EXPECT_EQ(findings[1], (EvidenceSequenceFinding{.symbol_key = "甲", .missing_numbers = {2}, .duplicate_numbers = {3}}));
}

struct SequenceCase {
  std::vector<std::string> names;
  std::vector<EvidenceSequenceFinding> expected;
};
class EvidenceSequenceTable : public ::testing::TestWithParam<SequenceCase> {};
TEST_P(EvidenceSequenceTable, Findings) {
  EXPECT_EQ(check_evidence_sequence(GetParam().names, CONFIG), GetParam().expected);
}
using F = EvidenceSequenceFinding;
INSTANTIATE_TEST_SUITE_P(
    Cases, EvidenceSequenceTable,
    ::testing::Values(SequenceCase{{"甲001-1", "甲001-2"}, {}},
                      SequenceCase{{"甲002"}, {F{.symbol_key = "甲", .missing_numbers = {1}}}},
                      SequenceCase{{}, {}},
                      SequenceCase{{"memo.txt", "写真.jpg"}, {}},
                      SequenceCase{{"甲001-1", "甲001-1~3"}, {F{.symbol_key = "甲", .duplicate_numbers = {1}}}},
                      SequenceCase{{"甲001", "甲001-1", "甲001-1 x", "甲001-01", "甲００１"},
                                   {F{.symbol_key = "甲", .duplicate_numbers = {1}}}},
                      SequenceCase{{"甲000"}, {}},
                      SequenceCase{{"乙A001", "乙a001", "乙Ａ002"}, {F{.symbol_key = "乙Ａ", .missing_numbers = {1}}}}));

}  // namespace
}  // namespace kelvra
