#pragma once
// Checking many files on a fixed set of worker threads.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "models.hpp"

namespace kelvra {

using ScanProgress = std::function<void(std::size_t done, std::size_t total)>;
using FileCheck = std::function<FileRecord(const std::filesystem::path&)>;

// A file's check in two steps: the quick checks, which give the record shown
// first and the number of pieces of slower work they leave (pages to
// recognise), then those pieces, each on any worker, and the record once
// every piece was done or left out. Calls for different pieces may run at
// once; `finish` comes after the file's last piece.
class StagedCheck {
 public:
  virtual ~StagedCheck() = default;
  virtual std::pair<FileRecord, std::size_t> quick(std::size_t file) = 0;
  virtual void piece(std::size_t file, std::size_t piece) = 0;
  // Pieces never handed to `piece` were left out by a stop.
  virtual FileRecord finish(std::size_t file) = 0;
};

// What a staged scan tells its caller, always on the thread that started it,
// one call at a time. Any of them may be empty.
struct ScanEvents {
  // Quick checks: files done, files found; `done` rises by one each call.
  ScanProgress progress;
  // Once, when every file's quick checks are done and before any record is
  // replaced: their records in the files' order, and the pieces of slower
  // work left in all.
  std::function<void(const std::vector<FileRecord>& records, std::size_t pieces)> quick_checks_done;
  // Pieces done (or left out) of all; rising.
  ScanProgress pieces_progress;
  // The file whose last piece is done: its record replaces the quick one.
  std::function<void(std::size_t file, const FileRecord& record)> record_finished;
  // Read before each piece: once true, the pieces not yet begun are left out
  // and their files finished at once; the quick checks are not affected.
  const std::atomic<bool>* stop_pieces = nullptr;
};

// Runs `check` over the files on `workers` threads, handing out the largest
// files first, and returns the records in the files' order. Progress is
// reported on the calling thread as files finish. Should `check` or the
// progress callback throw, no further file is handed out, the workers finish
// the file they hold and are joined, and the first exception goes on to the
// caller: it never ends the process from a worker thread.
std::vector<FileRecord> check_in_parallel(const std::vector<std::filesystem::path>& files, const FileCheck& check,
                                          std::size_t workers, const ScanProgress& progress = {});

// The same in two steps: every worker takes quick checks while any are left
// (largest files first), then pieces, the earliest file's first, so that the
// records are shown soon and then completed in order. The records come back
// finished, in the files' order. With one worker everything runs on the
// calling thread. Exceptions as for check_in_parallel.
std::vector<FileRecord> check_in_stages(const std::vector<std::filesystem::path>& files, StagedCheck& check,
                                        std::size_t workers, const ScanEvents& events = {});

}  // namespace kelvra
