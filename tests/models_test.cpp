#include "models.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(Models, Codes) {
  EXPECT_EQ(code(Classification::A_COMPLIANT), "A");
  EXPECT_EQ(code(Classification::D_UNSUPPORTED), "D");
  EXPECT_EQ(code(FormatStatus::RECORD_READY), "record_ready");
  EXPECT_EQ(code(FormatStatus::EXTENSION_MISMATCH), "extension_mismatch");
}

// A megabyte is 1048576 bytes here: 1572864 / 1048576 = 1.5.
TEST(Models, SizeInMegabytes) {
  EXPECT_DOUBLE_EQ((FileRecord{.size_bytes = 1572864}).size_mb(), 1.5);
  EXPECT_DOUBLE_EQ((FileRecord{.size_bytes = 0}).size_mb(), 0.0);
}

// The label repeats symbol, subletter and digits as they were written, so a full-width letter
// stays full-width. A range end is joined with "~".
TEST(Models, EvidenceNumberLabel) {
  EXPECT_EQ((EvidenceNumberMatch{.symbol = "甲", .number = "001", .branch_from = "1", .branch_to = "3"})
                .evidence_number_label(),
            "甲001-1~3");
  EXPECT_EQ((EvidenceNumberMatch{.symbol = "甲", .number = "001", .branch_from = "1"}).evidence_number_label(),
            "甲001-1");
  EXPECT_EQ((EvidenceNumberMatch{.symbol = "甲", .number = "001"}).evidence_number_label(), "甲001");
  EXPECT_EQ((EvidenceNumberMatch{.symbol = "乙", .subletter = "Ａ", .number = "001"}).evidence_number_label(),
            "乙Ａ001");
}

TEST(Models, ScanResultTotalsAndFilters) {
  ScanResult empty;
  EXPECT_EQ(empty.total_size_bytes(), 0);
  EXPECT_EQ(empty.count_of(Classification::A_COMPLIANT), 0u);

  ScanResult r{.root = "/x",
               .records = {FileRecord{.path = "/x/a", .size_bytes = 5, .classification = Classification::B_NEEDS_FIX},
                           FileRecord{.path = "/x/b", .size_bytes = 7, .classification = Classification::A_COMPLIANT},
                           FileRecord{.path = "/x/c", .size_bytes = 1, .classification = Classification::B_NEEDS_FIX}}};
  EXPECT_EQ(r.total_size_bytes(), 13);
  EXPECT_EQ(r.count_of(Classification::B_NEEDS_FIX), 2u);
  EXPECT_EQ(r.count_of(Classification::A_COMPLIANT), 1u);
  EXPECT_EQ(r.count_of(Classification::C_NEEDS_CONVERSION), 0u);
}

}  // namespace
}  // namespace kelvra
