/*
 * Checks the two questions settled before a write: which scanned records may go into it, and
 * whether the output folder can be used. The selection cases work on records built in memory,
 * while the folder cases use a real temporary directory.
 */
#include "application/write_request.hpp"

#include <gtest/gtest.h>

#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

FileRecord record(const std::string& name, Classification classification,
                  FormatStatus status = FormatStatus::RECORD_READY) {
  // No file exists under /in/; the classification and format status set here are what the
  // selection is tested on.
  return FileRecord{.path = platform::utf8_to_path("/in/" + name), .format_status = status,
                    .detected_format = "PDF", .classification = classification};
}

std::vector<std::string> names(const std::vector<FileRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(platform::path_to_utf8(r.path.filename()));
  return out;
}

// The window and the command line take the same records: A and B in a
// format the service accepts, and of those only the ones ticked, if ticks
// are given; none gives the reason.
TEST(SelectRecordsToWrite, TakesTheEligibleAndChosen) {
  const std::vector<FileRecord> scanned = {
      record("a.pdf", Classification::A_COMPLIANT), record("b.pdf", Classification::B_NEEDS_FIX),
      record("c.docx", Classification::C_NEEDS_CONVERSION, FormatStatus::CONVERTIBLE),
      record("d.xyz", Classification::D_UNSUPPORTED, FormatStatus::UNSUPPORTED)};
  EXPECT_EQ(names(select_records_to_write(scanned).records), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  // Ticks pair with records by position. Here b, c and d are ticked, but c and d are not eligible,
  // so only b.pdf is left; a.pdf is eligible but unticked.
  const RecordsToWrite ticked = select_records_to_write(scanned, std::vector<bool>{false, true, true, true});
  EXPECT_EQ(names(ticked.records), std::vector<std::string>{"b.pdf"});
  EXPECT_FALSE(ticked.refusal);
  // Eligible records exist but none of them is ticked, which gives a different reason from the
  // next check, where no record is eligible at all.
  EXPECT_EQ(select_records_to_write(scanned, std::vector<bool>{false, false, true, true}).refusal,
            WriteRefusal::NOTHING_CHOSEN);
  EXPECT_EQ(select_records_to_write({scanned[2], scanned[3]}).refusal, WriteRefusal::NOTHING_ELIGIBLE);
}

TEST(CheckOutputFolder, NamesWhatIsMissing) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  EXPECT_EQ(check_output_folder(std::nullopt), WriteRefusal::NO_OUTPUT_FOLDER);
  EXPECT_EQ(check_output_folder(dir / "none"), WriteRefusal::OUTPUT_FOLDER_MISSING);
  // A path that exists but is a regular file is refused with the same reason as a missing one.
  EXPECT_EQ(check_output_folder(dir / "file"), WriteRefusal::OUTPUT_FOLDER_MISSING);
  EXPECT_FALSE(check_output_folder(dir.path()));
}

}  // namespace
}  // namespace kelvra
