/*
 * Runs run_scan over small temporary folders and checks which part of the ScanOutcome comes back
 * filled: the result, the stop mark or the failure. The progress callback doubles as the probe,
 * since it records the count reached, raises the stop flag in mid-scan or throws. One job keeps
 * the files in sequence, so the counts are exact.
 */
#include "application/scan_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

TEST(RunScan, GivesTheRecordsOrWhyNot) {
  testing::TempDir dir;
  testing::write_file(dir / "甲001.pdf", "%PDF-1.4\n");
  testing::write_file(dir / "memo.txt", "x");
  std::size_t reported = 0;
  const ScanOutcome done = run_scan({.folder = dir.path(), .jobs = 1, .progress = [&](std::size_t d, std::size_t) {
                                       reported = d;
                                     }},
                                    testing::shipped_config());
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->records.size(), 2u);
  // The callback overwrites the count on each report, so 2 is the last value given; memo.txt
  // counts towards it just as the PDF does.
  EXPECT_EQ(reported, 2u);
  EXPECT_FALSE(done.stopped || done.failure);

  const ScanOutcome missing = run_scan({.folder = dir / "none"}, testing::shipped_config());
  ASSERT_TRUE(missing.failure);
  EXPECT_FALSE(missing.result);
  EXPECT_EQ(wording::scan_failure_text("none", *missing.failure), "フォルダが見つかりません：none");
}

// A stop asked for during the scan ends it after the current file, with no
// records; a failing progress report is a failure, never an escaped exception.
TEST(RunScan, StopsWhenAskedAndTurnsAFailingReportIntoAFailure) {
  testing::TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) testing::write_file(dir / name, "x");
  std::atomic<bool> stop{false};
  std::size_t files_done = 0;
  const ScanOutcome stopped = run_scan({.folder = dir.path(),
                                        .jobs = 1,
                                        .progress = [&](std::size_t done, std::size_t) {
                                          files_done = done;
                                          // Raised from within the first report, so the flag is
                                          // already set before the second of the three files; a
                                          // scan that ignored it would leave files_done at 3.
                                          stop = true;
                                        },
                                        .stop = &stop},
                                       testing::shipped_config());
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.result || stopped.failure);
  EXPECT_EQ(files_done, 1u);

  const ScanOutcome failed = run_scan(
      {.folder = dir.path(), .jobs = 1, .progress = [](std::size_t, std::size_t) { throw std::runtime_error("boom"); }},
      testing::shipped_config());
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->code(), ErrorCode::INTERNAL);
}

}  // namespace
}  // namespace kelvra
