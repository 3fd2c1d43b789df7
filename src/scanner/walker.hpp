#pragma once
// The folder scan: one FileRecord per file, in evidence order.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "scanner/scan_pool.hpp"

namespace kelvra {

// Called after each file with the number of files done and the number found
// in the listing; always on the thread that called scan_folder, one call at a
// time, with `done` rising by one each call. An exception it throws stops the
// scan: no further file is started, the files being checked are finished and
// dropped, and the exception leaves scan_folder.

// Files checked at once when the caller does not say: the machine's hardware
// threads, at most MAX_SCAN_JOBS.
inline constexpr unsigned MAX_SCAN_JOBS = 8;
unsigned default_scan_jobs();

// Checks the files on `jobs` worker threads (0: default_scan_jobs(); 1: on
// the calling thread alone). At most `jobs` files are open at once. The
// records come back in evidence order whatever order they finish in.
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
ScanResult scan_folder(const std::filesystem::path& root, const Config& config, bool include_subfolders = false,
                       const ScanProgress& progress = {}, unsigned jobs = 0);

// Any failure of a detector that the detector does not handle comes out as
// an exception.
FileRecord scan_file(const std::filesystem::path& path, const Config& config);

// Regular files and links to them, in listing order; never opens anything
// else (opening a FIFO would block).
std::vector<std::filesystem::path> iter_files(const std::filesystem::path& root, bool include_subfolders);

}  // namespace kelvra
