#include "scanner/scan_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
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

bool _stopped(const ScanEvents& events) { return events.stop_pieces != nullptr && events.stop_pieces->load(); }

// The workers take quick checks while any are left, then pieces; what they
// finish is counted under the mutex and handed to the events by the calling
// thread alone.
class _Pool {
 public:
  _Pool(const std::vector<fs::path>& files, StagedCheck& check, std::size_t workers, const ScanEvents& events)
      : order_(_largest_first(files)),
        check_(check),
        events_(events),
        workers_(workers),
        quick_records_(files.size()),
        final_records_(files.size()),
        pieces_left_(files.size(), 0) {}

  std::vector<FileRecord> run() {
    std::vector<std::jthread> threads;
    threads.reserve(workers_);
    try {
      for (std::size_t i = 0; i < workers_; ++i) threads.emplace_back([this] { _work(); });
      _report_until_done();
    } catch (...) {
      _abort();
      threads.clear();  // joins
      throw;
    }
    threads.clear();
    std::vector<FileRecord> records;
    records.reserve(final_records_.size());
    for (auto& r : final_records_) records.push_back(std::move(*r));
    return records;
  }

 private:
  struct _Task {
    bool quick = true;
    std::size_t file = 0;
    std::size_t piece = 0;
  };

  void _abort() {
    {
      const std::lock_guard lock(mutex_);
      abort_ = true;
    }
    work_changed_.notify_all();
  }

  // The next task, or nothing when no task is left or may come.
  std::optional<_Task> _next_task() {
    std::unique_lock lock(mutex_);
    // With no quick check left or running, no piece can come any more.
    work_changed_.wait(lock, [&] {
      return abort_ || next_quick_ < order_.size() || !pieces_.empty() || quick_running_ == 0;
    });
    if (abort_) return std::nullopt;
    if (next_quick_ < order_.size()) {
      ++quick_running_;
      return _Task{.quick = true, .file = order_[next_quick_++]};
    }
    if (pieces_.empty()) return std::nullopt;
    const auto [file, piece] = *pieces_.begin();
    pieces_.erase(pieces_.begin());
    return _Task{.quick = false, .file = file, .piece = piece};
  }

  void _work() {
    try {
      while (const std::optional<_Task> task = _next_task()) {
        if (task->quick) {
          _quick(task->file);
        } else {
          _piece(task->file, task->piece);
        }
      }
    } catch (...) {
      // An exception leaving a thread's function would end the process: it
      // is handed to the calling thread, which stops the others.
      {
        const std::lock_guard lock(mutex_);
        abort_ = true;
        if (!failure_) failure_ = std::current_exception();
      }
      work_changed_.notify_all();
      event_.notify_one();
    }
  }

  void _quick(std::size_t file) {
    auto [record, pieces] = check_.quick(file);
    {
      const std::lock_guard lock(mutex_);
      --quick_running_;
      ++quick_done_;
      pieces_total_ += pieces;
      pieces_left_[file] = pieces;
      if (pieces > 0) ++open_files_;
      for (std::size_t p = 0; p < pieces; ++p) pieces_.emplace(file, p);
      // A record without pieces is final already: held once, as final.
      (pieces == 0 ? final_records_ : quick_records_)[file] = std::move(record);
    }
    work_changed_.notify_all();
    event_.notify_one();
  }

  void _piece(std::size_t file, std::size_t piece) {
    if (!_stopped(events_)) check_.piece(file, piece);
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      ++pieces_done_;
      last = --pieces_left_[file] == 0;
    }
    if (last) {
      FileRecord record = check_.finish(file);
      const std::lock_guard lock(mutex_);
      final_records_[file] = std::move(record);
      finished_.push_back(file);
      --open_files_;
    }
    event_.notify_one();
  }

  // Hands the events to the caller until every file is final.
  void _report_until_done() {
    std::size_t reported = 0;
    bool announced = false;
    std::size_t pieces_reported = 0;
    const std::size_t total = order_.size();
    for (;;) {
      std::unique_lock lock(mutex_);
      event_.wait(lock, [&] {
        return failure_ || quick_done_ > reported || (!announced && quick_done_ == total) ||
               (announced && (pieces_done_ > pieces_reported || !finished_.empty() || open_files_ == 0));
      });
      if (failure_) std::rethrow_exception(failure_);
      if (quick_done_ > reported) {
        const std::size_t done = quick_done_;
        lock.unlock();
        while (reported < done) {
          ++reported;
          if (events_.progress) events_.progress(reported, total);
        }
        continue;
      }
      if (!announced) {
        std::vector<FileRecord> records;
        if (events_.quick_checks_done) records = _take_quick_records();
        // Only the announcement needs the first records of files still being read.
        quick_records_.clear();
        quick_records_.shrink_to_fit();
        const std::size_t pieces = pieces_total_;
        lock.unlock();
        announced = true;
        if (events_.quick_checks_done) events_.quick_checks_done(records, pieces);
        continue;
      }
      const std::size_t pieces_done = pieces_done_;
      std::vector<std::pair<std::size_t, FileRecord>> finished;
      for (const std::size_t file : finished_) finished.emplace_back(file, *final_records_[file]);
      finished_.clear();
      const bool done = open_files_ == 0;
      lock.unlock();
      if (pieces_done > pieces_reported) {
        pieces_reported = pieces_done;
        if (events_.pieces_progress) events_.pieces_progress(pieces_done, pieces_total_);
      }
      for (const auto& [file, record] : finished) {
        if (events_.record_finished) events_.record_finished(file, record);
      }
      if (done) return;
    }
  }

  // Every file's record after its quick checks, in the files' order, taking
  // the quick records of files still being read (no one needs them after);
  // under the mutex.
  std::vector<FileRecord> _take_quick_records() {
    std::vector<FileRecord> records;
    records.reserve(final_records_.size());
    for (std::size_t i = 0; i < final_records_.size(); ++i) {
      records.push_back(quick_records_[i] ? std::move(*quick_records_[i]) : *final_records_[i]);
    }
    return records;
  }

  const std::vector<std::size_t> order_;
  StagedCheck& check_;
  const ScanEvents& events_;
  const std::size_t workers_;

  std::mutex mutex_;
  std::condition_variable work_changed_;  // workers wait for a task
  std::condition_variable event_;         // the caller waits for something to report
  bool abort_ = false;
  std::exception_ptr failure_;
  std::size_t next_quick_ = 0;
  std::size_t quick_running_ = 0;
  std::size_t quick_done_ = 0;
  std::vector<std::optional<FileRecord>> quick_records_;
  std::vector<std::optional<FileRecord>> final_records_;
  std::vector<std::size_t> pieces_left_;
  std::set<std::pair<std::size_t, std::size_t>> pieces_;  // (file, piece), earliest file first
  std::size_t pieces_total_ = 0;
  std::size_t pieces_done_ = 0;
  std::size_t open_files_ = 0;  // with pieces not all done
  std::vector<std::size_t> finished_;  // files finished since the caller last looked
};

// One worker: the same steps in the same order on the calling thread.
std::vector<FileRecord> _check_here(std::size_t count, StagedCheck& check, const ScanEvents& events) {
  std::vector<FileRecord> records;
  std::vector<std::size_t> pieces(count, 0);
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto [record, n] = check.quick(i);
    records.push_back(std::move(record));
    pieces[i] = n;
    if (events.progress) events.progress(i + 1, count);
  }
  const std::size_t total = std::accumulate(pieces.begin(), pieces.end(), std::size_t{0});
  if (events.quick_checks_done) events.quick_checks_done(records, total);
  std::size_t done = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces[i] == 0) continue;
    for (std::size_t p = 0; p < pieces[i]; ++p) {
      if (!_stopped(events)) check.piece(i, p);
      if (events.pieces_progress) events.pieces_progress(++done, total);
    }
    records[i] = check.finish(i);
    if (events.record_finished) events.record_finished(i, records[i]);
  }
  return records;
}

// A one-step check: nothing is left after its quick part.
class _OneStep : public StagedCheck {
 public:
  _OneStep(const std::vector<fs::path>& files, const FileCheck& check) : files_(files), check_(check) {}
  std::pair<FileRecord, std::size_t> quick(std::size_t file) override { return {check_(files_[file]), 0}; }
  void piece(std::size_t, std::size_t) override {}
  FileRecord finish(std::size_t) override { return {}; }

 private:
  const std::vector<fs::path>& files_;
  const FileCheck& check_;
};

}  // namespace

std::vector<FileRecord> check_in_stages(const std::vector<fs::path>& files, StagedCheck& check, std::size_t workers,
                                        const ScanEvents& events) {
  if (workers <= 1) return _check_here(files.size(), check, events);
  return _Pool(files, check, workers, events).run();
}

std::vector<FileRecord> check_in_parallel(const std::vector<fs::path>& files, const FileCheck& check,
                                          std::size_t workers, const ScanProgress& progress) {
  _OneStep one_step(files, check);
  return _Pool(files, one_step, std::max<std::size_t>(workers, 1), ScanEvents{.progress = progress}).run();
}

}  // namespace kelvra
