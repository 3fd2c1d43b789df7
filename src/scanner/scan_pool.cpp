/*
 * Spreads the checks over worker threads that draw positions from a shared atomic counter and
 * store each record at its file's own index. The calling thread waits on a condition variable,
 * reports progress and rethrows a worker's exception. The mutex guards the finished count and the
 * failure; the records are collected only after the workers are joined.
 */
#include "scanner/scan_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// The order files are handed out in: largest first (stable), so that a large
// file found last does not keep one worker busy while the others wait.
std::vector<std::size_t> _largest_first(const std::vector<fs::path>& files) {
  std::vector<std::uintmax_t> sizes(files.size(), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(files[i], ec);
    // A file whose size cannot be read keeps 0 and so goes last, but is still checked.
    if (!ec) sizes[i] = size;
  }
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sizes 5, 9, 5 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

class _Pool {
 public:
  // The files and the check are held by reference and must outlive the pool.
  _Pool(const std::vector<fs::path>& files, const FileCheck& check, std::size_t workers)
      : files_(files), order_(_largest_first(files)), check_(check), records_(files.size()), workers_(workers) {}

  std::vector<FileRecord> run(const ScanProgress& progress) {
    std::vector<std::jthread> threads;
    threads.reserve(workers_);
    try {
      for (std::size_t i = 0; i < workers_; ++i) threads.emplace_back([this] { _work(); });
      _report_until_done(progress);
    } catch (...) {
      // Set before joining, or the workers would first go through all the remaining files.
      stop_ = true;
      threads.clear();  // joins
      throw;
    }
    threads.clear();
    std::vector<FileRecord> records;
    records.reserve(records_.size());
    // Every slot is filled here, since reporting returns normally only once all files have
    // finished.
    for (auto& r : records_) records.push_back(std::move(*r));
    return records;
  }

 private:
  void _work() {
    try {
      for (;;) {
        // Each worker gets a different position; the counter may run past the end.
        const std::size_t next = next_.fetch_add(1);
        if (next >= files_.size() || stop_) return;
        const std::size_t i = order_[next];
        FileRecord record = check_(files_[i]);
        {
          // The check itself ran outside the lock, so workers wait for each other only to store.
          const std::lock_guard lock(mutex_);
          records_[i] = std::move(record);
          ++finished_;
        }
        finished_changed_.notify_one();
      }
    } catch (...) {
      // An exception leaving a thread's function would end the process: it
      // is handed to the calling thread, which stops the others.
      stop_ = true;
      {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      finished_changed_.notify_one();
    }
  }

  void _report_until_done(const ScanProgress& progress) {
    std::size_t reported = 0;
    while (reported < files_.size()) {
      std::size_t finished = 0;
      {
        std::unique_lock lock(mutex_);
        // The count is tested under the lock, so a file finished before this wait is not missed.
        finished_changed_.wait(lock, [&] { return finished_ > reported || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        finished = finished_;
      }
      // One wake-up may cover several files: with 2 reported and 5 finished, progress gets 3, 4
      // and 5.
      while (reported < finished) {
        ++reported;
        if (progress) progress(reported, files_.size());
      }
    }
  }

  const std::vector<fs::path>& files_;
  const std::vector<std::size_t> order_;
  const FileCheck& check_;
  std::vector<std::optional<FileRecord>> records_;
  const std::size_t workers_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  std::size_t finished_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

std::vector<FileRecord> check_in_parallel(const std::vector<fs::path>& files, const FileCheck& check,
                                          std::size_t workers, const ScanProgress& progress) {
  // At least one worker, as with none the wait for the first file would never end.
  return _Pool(files, check, std::max<std::size_t>(workers, 1)).run(progress);
}

}  // namespace kelvra
