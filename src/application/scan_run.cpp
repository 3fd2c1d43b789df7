#include "application/scan_run.hpp"

namespace kelvra {
namespace {

// Thrown from the progress callback to leave a scan that was asked to stop.
struct _ScanStopped {};

}  // namespace

ScanOutcome run_scan(const ScanRequest& request, const Config& config, const FolderScan& scan) {
  const ScanProgress progress = [&request](std::size_t done, std::size_t total) {
    if (request.stop != nullptr && request.stop->load()) throw _ScanStopped{};
    if (request.progress) request.progress(done, total);
  };
  try {
    ScanResult result = scan ? scan(request.folder, config, progress, request.jobs)
                             : scan_folder(request.folder, config, false, progress, request.jobs);
    return {.result = std::move(result)};
  } catch (const _ScanStopped&) {
    return {.stopped = true};
  } catch (...) {
    return {.failure = current_error()};
  }
}

}  // namespace kelvra
