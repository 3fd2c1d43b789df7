#include "application/scan_run.hpp"

#include <algorithm>

namespace kelvra {
namespace {

// Thrown from the progress callback to leave a scan that was asked to stop.
struct _ScanStopped {};

bool _left_by_a_stop(const FileRecord& record) {
  return std::any_of(record.notes.begin(), record.notes.end(), [](const Note& note) {
    return note.code == NoteCode::NOT_RECOGNIZED && note.error && note.error->code() == ErrorCode::OCR_STOPPED;
  });
}

}  // namespace

ScanOutcome run_scan(const ScanRequest& request, const Config& config, const FolderScan& scan) {
  ScanEvents events{
      .progress =
          [&request](std::size_t done, std::size_t total) {
            if (request.stop != nullptr && request.stop->load()) throw _ScanStopped{};
            if (request.progress) request.progress(done, total);
          },
      .pieces_progress = request.recognition_progress,
      .record_finished = request.record_recognized,
      .stop_pieces = request.stop,
  };
  if (request.quick_checks_done) {
    events.quick_checks_done = [&request](const std::vector<FileRecord>& records, std::size_t pages) {
      request.quick_checks_done(ScanResult{.root = request.folder, .records = records}, pages);
    };
  }
  try {
    ScanResult result = scan ? scan(request.folder, config, events, request.jobs)
                             : scan_folder_in_stages(request.folder, config, events, request.jobs);
    const bool recognition_stopped = std::any_of(result.records.begin(), result.records.end(), _left_by_a_stop);
    return {.result = std::move(result), .recognition_stopped = recognition_stopped};
  } catch (const _ScanStopped&) {
    return {.stopped = true};
  } catch (...) {
    return {.failure = current_error()};
  }
}

}  // namespace kelvra
