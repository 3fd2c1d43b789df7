/*
 * Pins down how evidence numbers are read from file names and how a list of names is checked for
 * gaps and duplicates. Two tables drive most of the cases: one compares the match of a single
 * name, the other the complete list of findings for several names. Both use the shared CONFIG, so
 * a change to its symbols or digits changes what nearly all rows mean. The separate tests cover
 * other symbol lists, the order of findings and numbers too long for an integer.
 */
#include "naming/evidence_number.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvra {
namespace {

// `digits` is a minimum, not a fixed width: 甲01 does not match, while 甲0012 does.
const EvidenceNumberConfig CONFIG{.symbols = {"甲", "乙", "丙"}, .digits = 3};

// An `expected` of nullopt means that the name must not be taken for an evidence number at all.
struct MatchCase {
  std::string file_name;
  std::optional<EvidenceNumberMatch> expected;
};
class MatchEvidenceNumber : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchEvidenceNumber, Grammar) {
  EXPECT_EQ(match_evidence_number(GetParam().file_name, CONFIG), GetParam().expected);
}

using M = EvidenceNumberMatch;
// The symbol must open the name, so "証拠 甲001.pdf" fails. A branch follows "-" or "_", and a range
// end follows "~" or the wave dash 〜. The full-width ～ and － are not separators, and a separator
// without digits after it is none either: in these rows the rest falls into the title. Digits stay
// as written, full-width ones included. What follows the last dot is cut off as the extension even
// when it is not one, so "甲001 v1.2 draft" keeps the title "v1".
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
        // Every digit belongs to the number once there are at least `digits` of them.
        MatchCase{"甲0012.pdf", M{.symbol = "甲", .number = "0012"}},
        MatchCase{"甲0455 写真.jpg", M{.symbol = "甲", .number = "0455", .title = "写真"}},
        MatchCase{"甲0456.pdf", M{.symbol = "甲", .number = "0456"}},
        MatchCase{"甲1537 報告書.pdf", M{.symbol = "甲", .number = "1537", .title = "報告書"}},
        MatchCase{"甲1000.pdf", M{.symbol = "甲", .number = "1000"}},
        MatchCase{"甲１５３７ 報告書.pdf", M{.symbol = "甲", .number = "１５３７", .title = "報告書"}},
        MatchCase{"甲０４５５.pdf", M{.symbol = "甲", .number = "０４５５"}},
        MatchCase{"乙A1000-2 領収書.pdf", M{.symbol = "乙", .subletter = "A", .number = "1000", .branch_from = "2", .title = "領収書"}},
        MatchCase{"甲12345678901234567890123.pdf", M{.symbol = "甲", .number = "12345678901234567890123"}},
        MatchCase{"甲０１.pdf", std::nullopt},
        MatchCase{"甲01.pdf", std::nullopt},
        MatchCase{"甲第1号証.pdf", std::nullopt},
        MatchCase{"甲００１.pdf", M{.symbol = "甲", .number = "００１"}},
        MatchCase{"甲001　証拠説明.pdf", M{.symbol = "甲", .number = "001", .title = "証拠説明"}},
        MatchCase{"丁001.pdf", std::nullopt},
        MatchCase{"甲001 v1.2 draft", M{.symbol = "甲", .number = "001", .title = "v1"}},
        MatchCase{"証拠 甲001.pdf", std::nullopt}));

// "A." stands before "A" in the list, and each name must come back with the symbol it really
// starts with. Without configured symbols nothing matches.
TEST(MatchEvidenceNumber, SymbolsAreLiteralAndTriedInOrder) {
  const EvidenceNumberConfig config{.symbols = {"A.", "A"}, .digits = 2};
  EXPECT_EQ(match_evidence_number("A,12", config), std::nullopt);  // "." is no wildcard
  EXPECT_EQ(match_evidence_number("A.12.pdf", config)->symbol, "A.");
  EXPECT_EQ(match_evidence_number("A12", config)->symbol, "A");
  EXPECT_EQ(match_evidence_number("甲001", EvidenceNumberConfig{}), std::nullopt);
}

// 乙 (U+4E59) sorts before 甲 (U+7532), so 乙A is reported first although the configuration lists 甲
// first. The plain 乙 series holds just 001, has no gap and gets no finding.
TEST(EvidenceSequence, GapsAndDuplicatesPerSeriesInCodePointOrder) {
  const auto findings =
      check_evidence_sequence({"甲001.pdf", "甲003 a.pdf", "甲003 b.pdf", "乙001.pdf", "乙A002.pdf"}, CONFIG);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0], (EvidenceSequenceFinding{.symbol_key = "乙A", .missing_numbers = {1}}));
  EXPECT_EQ(findings[1], (EvidenceSequenceFinding{.symbol_key = "甲", .missing_numbers = {2}, .duplicate_numbers = {3}}));
}

// The label keeps leading zeros and full-width digits, while digits_value gives the number they
// stand for: "０４５５" and "0455" would both be 455. Past the range of int64 the value stays at the
// maximum.
TEST(MatchEvidenceNumber, LongNumbersKeepEveryDigitInLabelAndValue) {
  struct Row {
    std::string file_name;
    std::string label;
    std::int64_t value;
  };
  const Row rows[] = {{"甲0455 写真.jpg", "甲0455", 455},
                      {"甲1537.pdf", "甲1537", 1537},
                      {"甲1000-2.pdf", "甲1000-2", 1000},
                      {"甲１５３７.pdf", "甲１５３７", 1537},
                      {"甲001.pdf", "甲001", 1},
                      // Too long for a number: the largest value, never an overflow.
                      {"甲99999999999999999999.pdf", "甲99999999999999999999", std::numeric_limits<std::int64_t>::max()}};
  for (const Row& row : rows) {
    const auto m = match_evidence_number(row.file_name, CONFIG);
    ASSERT_TRUE(m) << row.file_name;
    EXPECT_EQ(m->evidence_number_label(), row.label);
    EXPECT_EQ(digits_value(m->number), row.value) << row.file_name;
  }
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
// `count` numbers from `first` on.
std::vector<std::int64_t> numbers_from(std::int64_t first, std::int64_t count) {
  // Spells out the expected run of missing numbers: numbers_from(4, 100) is 4 to 103.
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}
// Missing numbers are counted from 1 to the highest in the series, with at most 100 listed and the
// rest only counted. In the row with 甲1000 and 甲０９９９, 4 to 998 are missing, which is 995: 4 to 103
// are listed and 895 counted. 甲98 has too few digits to match, so 98 itself is among the missing.
// A number is reported as a duplicate once, however many names share it. Subletters that differ in
// case or width make separate series, so 乙A001 and 乙a001 do not collide.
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
                      SequenceCase{{"乙A001", "乙a001", "乙Ａ002"}, {F{.symbol_key = "乙Ａ", .missing_numbers = {1}}}},
                      // Four-digit numbers are neither cut into duplicates nor gaps up to 998.
                      SequenceCase{{"甲0001", "甲0002", "甲0003 a", "甲0003 b", "甲1000", "甲０９９９"},
                                   {F{.symbol_key = "甲", .missing_numbers = numbers_from(4, 100),
                                      .unlisted_missing_count = 995 - 100, .duplicate_numbers = {3}}}},
                      SequenceCase{{"甲001", "甲002", "甲003", "甲0004"}, {}},
                      // Beyond the listed ones the gaps are counted, whatever their size.
                      SequenceCase{{"甲0455", "甲0456", "甲1537", "甲1000"},
                                   {F{.symbol_key = "甲", .missing_numbers = numbers_from(1, 100),
                                      .unlisted_missing_count = 1537 - 4 - 100}}},
                      SequenceCase{{"甲98", "甲001", "甲20240115"},
                                   {F{.symbol_key = "甲", .missing_numbers = numbers_from(2, 100),
                                      .unlisted_missing_count = 20240115 - 2 - 100}}}));

}  // namespace
}  // namespace kelvra
