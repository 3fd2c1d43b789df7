#pragma once
// The scan as a user starts it, the same for the window and the command
// line: the folder, how many files at once, progress and a stop request in;
// the records, or that it was stopped, or why it failed, out. The front ends
// only show the outcome (the failure through wording::scan_failure_text).
//
// The scan has two steps: the quick checks of every file, then text
// recognition of the pictures among their pages. A caller that shows the
// records early hears of both; the outcome always holds the final records.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

#include "config.hpp"
#include "errors/error.hpp"
#include "models.hpp"
#include "scanner/walker.hpp"

namespace kelvra {

struct ScanRequest {
  std::filesystem::path folder;
  unsigned jobs = 0;  // 0: as many as the machine has (see default_scan_jobs)
  ScanProgress progress;  // files through their quick checks
  // Read after each file's quick checks; once true, the scan stops after the
  // files being checked and the outcome says `stopped`. Set after the quick
  // checks, it stops the recognition instead: the pages being read are
  // finished, the others are named in their records' notes, and the outcome
  // holds the records with `recognition_stopped`.
  const std::atomic<bool>* stop = nullptr;
  // Once the quick checks are done: their records (a file whose pictures
  // are still to be read says so and is not ready), and the pages and
  // images to recognise.
  std::function<void(ScanResult quick, std::size_t pages)> quick_checks_done;
  ScanProgress recognition_progress;  // pages read (or left by a stop) of all
  // A file whose last page was read: its record in place of the quick one.
  std::function<void(std::size_t index, const FileRecord& record)> record_recognized;
};

struct ScanOutcome {
  std::optional<ScanResult> result;  // set when the scan finished
  bool stopped = false;
  // The result's recognition was stopped: some pages were left unread.
  bool recognition_stopped = false;
  std::optional<Error> failure;  // why the folder could not be scanned
};

// The folder scan itself; scan_folder_in_stages unless a test puts in its own.
using FolderScan =
    std::function<ScanResult(const std::filesystem::path&, const Config&, const ScanEvents&, unsigned jobs)>;

// Never throws: each outcome is a value, and an exception from a callback
// of `request` ends the scan as a failure.
ScanOutcome run_scan(const ScanRequest& request, const Config& config, const FolderScan& scan = {});

}  // namespace kelvra
