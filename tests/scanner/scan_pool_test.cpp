#include "scanner/scan_pool.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelvra {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> numbered_files(int count) {
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) files.push_back(fs::path("f" + std::to_string(i)));
  return files;
}

TEST(CheckInParallel, RecordsComeBackInTheFilesOrder) {
  const auto files = numbered_files(40);
  std::size_t last_done = 0;
  const auto records = check_in_parallel(
      files, [](const fs::path& p) { return FileRecord{.path = p}; }, 3,
      [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(done, last_done + 1);
        EXPECT_EQ(total, files.size());
        last_done = done;
      });
  ASSERT_EQ(records.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(records[i].path, files[i]);
  EXPECT_EQ(last_done, files.size());
}

// An exception out of a check (an error handler that failed in turn, memory
// that ran out) reaches the caller instead of ending the process from a
// worker thread.
TEST(CheckInParallel, AFailingCheckReachesTheCaller) {
  const auto files = numbered_files(200);
  const FileCheck check = [&](const fs::path& p) {
    if (p == files[5]) throw std::runtime_error("check failed");
    return FileRecord{.path = p};
  };
  try {
    check_in_parallel(files, check, 2);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "check failed");
  }
}

TEST(CheckInParallel, AFailingProgressCallbackStopsTheRun) {
  const auto files = numbered_files(50);
  EXPECT_THROW(check_in_parallel(
                   files, [](const fs::path& p) { return FileRecord{.path = p}; }, 2,
                   [](std::size_t done, std::size_t) {
                     if (done == 3) throw std::length_error("stop");
                   }),
               std::length_error);
}

}  // namespace
}  // namespace kelvra
