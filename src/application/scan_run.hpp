#pragma once
// The scan as a user starts it, the same for the window and the command
// line: the folder, how many files at once, progress and a stop request in;
// the records, or that it was stopped, or why it failed, out. The front ends
// only show the outcome (the failure through wording::scan_failure_text).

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
  ScanProgress progress;
  // Read after each file; once true, the scan stops after the files being
  // checked and the outcome says `stopped`.
  const std::atomic<bool>* stop = nullptr;
};

struct ScanOutcome {
  std::optional<ScanResult> result;  // set when the scan finished
  bool stopped = false;
  std::optional<Error> failure;  // why the folder could not be scanned
};

// The folder scan itself; scan_folder unless a test puts in its own.
using FolderScan = std::function<ScanResult(const std::filesystem::path&, const Config&, const ScanProgress&, unsigned)>;

// Never throws: each outcome is a value, and an exception from
// `request.progress` ends the scan as a failure.
ScanOutcome run_scan(const ScanRequest& request, const Config& config, const FolderScan& scan = {});

}  // namespace kelvra
