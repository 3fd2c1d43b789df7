#pragma once
// The folder scan: one FileRecord per file, in evidence order.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "config.hpp"
#include "detectors/scanned_text_detector.hpp"
#include "models.hpp"
#include "scanner/scan_pool.hpp"

namespace kelvra {

// Files checked at once when the caller does not say: the processors the
// process may use, at most MAX_SCAN_JOBS.
inline constexpr unsigned MAX_SCAN_JOBS = 8;
unsigned default_scan_jobs();

// Checks the files on `jobs` worker threads (0: default_scan_jobs(); 1: on
// the calling thread alone). At most `jobs` files are open at once. The
// records come back in evidence order whatever order they finish in.
// `progress` is called after each file with the number of files done and the
// number found in the listing; always on the thread that called scan_folder,
// one call at a time, with `done` rising by one each call. An exception it
// throws stops the scan: no further file is started, the files being checked
// are finished and dropped, and the exception leaves scan_folder.
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
ScanResult scan_folder(const std::filesystem::path& root, const Config& config, bool include_subfolders = false,
                       const ScanProgress& progress = {}, unsigned jobs = 0);

// The same, in two steps: every file's quick checks first (everything but
// text recognition), then the pages and images to recognise, one at a time
// per worker, each file's record replaced when its last page is read.
// `events` tells of both steps; once events.stop_pieces is set, the pages
// not yet begun are left unread and named in their files' notes (those
// files are not ready). The records that come back are final.
ScanResult scan_folder_in_stages(const std::filesystem::path& root, const Config& config, const ScanEvents& events,
                                 unsigned jobs = 0, bool include_subfolders = false);

// Any failure of a detector that the detector does not handle comes out as
// an exception. The record is the one scan_folder gives for the file.
FileRecord scan_file(const std::filesystem::path& path, const Config& config);

// One file's checks in the two steps of scan_folder_in_stages.
class FileScan {
 public:
  // The quick checks; throws as scan_file does.
  FileScan(const std::filesystem::path& path, const Config& config);
  ~FileScan();
  FileScan(FileScan&&) noexcept;
  FileScan& operator=(FileScan&&) noexcept;

  // What is left to recognise; nothing for a file without pictures to read.
  const std::optional<RecognitionWork>& recognition() const;
  // The record with these readings, one per unit of recognition(): a
  // missing one is noted as still being read.
  FileRecord record(const std::vector<std::optional<UnitReading>>& readings) const;

 private:
  struct _Checks;
  std::unique_ptr<_Checks> checks_;
};

// Regular files and links to them, in listing order; never opens anything
// else (opening a FIFO would block).
std::vector<std::filesystem::path> iter_files(const std::filesystem::path& root, bool include_subfolders);

}  // namespace kelvra
