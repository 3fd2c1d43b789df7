#pragma once
// Checking many files on a fixed set of worker threads.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "models.hpp"

namespace kelvra {

using ScanProgress = std::function<void(std::size_t done, std::size_t total)>;
using FileCheck = std::function<FileRecord(const std::filesystem::path&)>;

// Runs `check` over the files on `workers` threads, handing out the largest
// files first, and returns the records in the files' order. Progress is
// reported on the calling thread as files finish. Should `check` or the
// progress callback throw, no further file is handed out, the workers finish
// the file they hold and are joined, and the first exception goes on to the
// caller: it never ends the process from a worker thread.
std::vector<FileRecord> check_in_parallel(const std::vector<std::filesystem::path>& files, const FileCheck& check,
                                          std::size_t workers, const ScanProgress& progress = {});

}  // namespace kelvra
