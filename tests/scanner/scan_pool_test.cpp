#include "scanner/scan_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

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

// A two-step check whose file i leaves i % 4 pieces; a finished record
// counts in its size the pieces that were done, and says in its format
// whether it is the quick or the finished one.
class CountingCheck : public StagedCheck {
 public:
  explicit CountingCheck(const std::vector<fs::path>& files) : files_(files), done_(files.size()) {
    for (auto& d : done_) d = 0;
  }
  static std::size_t pieces_of(std::size_t file) { return file % 4; }

  std::pair<FileRecord, std::size_t> quick(std::size_t file) override {
    return {FileRecord{.path = files_[file], .detected_format = "quick"}, pieces_of(file)};
  }
  void piece(std::size_t file, std::size_t) override {
    ++done_[file];
    ++pieces_run;
  }
  FileRecord finish(std::size_t file) override {
    ++finished;
    return FileRecord{.path = files_[file], .size_bytes = done_[file], .detected_format = "final"};
  }

  std::atomic<int> pieces_run{0};
  std::atomic<int> finished{0};

 private:
  const std::vector<fs::path>& files_;
  std::vector<std::atomic<std::int64_t>> done_;
};

class CheckInStages : public ::testing::TestWithParam<std::size_t> {};

// The quick records are all handed over before any is replaced; every file
// with pieces is replaced once, after its pieces; the records that come
// back are the finished ones, in the files' order.
TEST_P(CheckInStages, ShowsTheQuickRecordsFirstThenReplacesEachOnce) {
  const auto files = numbered_files(23);
  CountingCheck check(files);
  std::vector<std::string> events;
  std::vector<FileRecord> quick;
  std::vector<int> replaced(files.size(), 0);
  std::size_t pieces_total = 0;
  std::size_t last_pieces_done = 0;
  const auto records = check_in_stages(
      files, check, GetParam(),
      {.progress = [&](std::size_t, std::size_t) { events.push_back("file"); },
       .quick_checks_done =
           [&](const std::vector<FileRecord>& shown, std::size_t pieces) {
             events.push_back("quick");
             quick = shown;
             pieces_total = pieces;
           },
       .pieces_progress =
           [&](std::size_t done, std::size_t total) {
             EXPECT_GT(done, last_pieces_done);
             EXPECT_EQ(total, pieces_total);
             last_pieces_done = done;
           },
       .record_finished =
           [&](std::size_t file, const FileRecord& record) {
             events.push_back("record");
             ++replaced[file];
             EXPECT_EQ(record.detected_format, "final");
           }});
  std::size_t expected_pieces = 0;
  for (std::size_t i = 0; i < files.size(); ++i) expected_pieces += CountingCheck::pieces_of(i);
  EXPECT_EQ(pieces_total, expected_pieces);
  EXPECT_EQ(last_pieces_done, expected_pieces);
  EXPECT_EQ(check.pieces_run.load(), static_cast<int>(expected_pieces));
  // 23 progress calls, then the quick records, then the replacements.
  ASSERT_EQ(events.size(), files.size() + 1 + static_cast<std::size_t>(check.finished.load()));
  EXPECT_TRUE(std::all_of(events.begin(), events.begin() + 23, [](const std::string& e) { return e == "file"; }));
  EXPECT_EQ(events[23], "quick");
  ASSERT_EQ(quick.size(), files.size());
  ASSERT_EQ(records.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(quick[i].path, files[i]);
    EXPECT_EQ(quick[i].detected_format, "quick");
    const bool has_pieces = CountingCheck::pieces_of(i) > 0;
    EXPECT_EQ(replaced[i], has_pieces ? 1 : 0) << i;
    EXPECT_EQ(records[i].path, files[i]);
    EXPECT_EQ(records[i].detected_format, has_pieces ? "final" : "quick") << i;
    if (has_pieces) {
      EXPECT_EQ(records[i].size_bytes, static_cast<std::int64_t>(CountingCheck::pieces_of(i)));
    }
  }
}

// A stop during the pieces (asked here by the second piece itself) leaves
// the ones not yet begun undone, and every file is still finished, with
// what it has.
TEST_P(CheckInStages, AStopLeavesThePiecesNotBegunAndFinishesEveryFile) {
  const auto files = numbered_files(12);
  std::atomic<bool> stop{false};
  class Stopping : public CountingCheck {
   public:
    Stopping(const std::vector<fs::path>& files, std::atomic<bool>& stop) : CountingCheck(files), stop_(stop) {}
    void piece(std::size_t file, std::size_t p) override {
      CountingCheck::piece(file, p);
      if (pieces_run >= 2) stop_ = true;
    }

   private:
    std::atomic<bool>& stop_;
  } check(files, stop);
  const auto records = check_in_stages(files, check, GetParam(), {.stop_pieces = &stop});
  std::int64_t done = 0;
  for (const FileRecord& r : records) done += r.size_bytes;
  EXPECT_EQ(done, check.pieces_run.load());
  // Of 18 pieces, the two and those other workers had begun meanwhile.
  EXPECT_LE(check.pieces_run.load(), static_cast<int>(2 + GetParam() - 1));
  EXPECT_EQ(check.finished.load(), 9);  // every file that has pieces
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(records[i].detected_format, CountingCheck::pieces_of(i) > 0 ? "final" : "quick") << i;
  }
}

TEST_P(CheckInStages, AFailingPieceOrEventReachesTheCaller) {
  const auto files = numbered_files(30);
  class Failing : public CountingCheck {
   public:
    using CountingCheck::CountingCheck;
    void piece(std::size_t file, std::size_t p) override {
      if (file == 7) throw std::runtime_error("piece failed");
      CountingCheck::piece(file, p);
    }
  } failing(files);
  EXPECT_THROW(check_in_stages(files, failing, GetParam()), std::runtime_error);
  CountingCheck check(files);
  EXPECT_THROW(check_in_stages(files, check, GetParam(),
                               {.record_finished = [](std::size_t, const FileRecord&) { throw std::length_error("x"); }}),
               std::length_error);
}

INSTANTIATE_TEST_SUITE_P(Workers, CheckInStages, ::testing::Values(std::size_t{1}, std::size_t{3}),
                         [](const auto& info) { return "Workers" + std::to_string(info.param); });

}  // namespace
}  // namespace kelvra
