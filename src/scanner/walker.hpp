#pragma once
// The folder scan: one FileRecord per file, in the folder's listing order.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "config.hpp"
#include "models.hpp"

namespace kelvra {

// Called after each file with the number of files done and the number found
// so far in the listing; runs on the scanning thread.
using ScanProgress = std::function<void(std::size_t done, std::size_t total)>;

// Throws std::filesystem::filesystem_error when the folder cannot be listed.
ScanResult scan_folder(const std::filesystem::path& root, const Config& config, bool include_subfolders = false,
                       const ScanProgress& progress = {});

// Any failure of a detector that the detector does not handle comes out as
// an exception.
FileRecord scan_file(const std::filesystem::path& path, const Config& config);

FileRecord _error_record(const std::filesystem::path& path, const std::string& error_text);

// Regular files and links to them, in listing order; never opens anything
// else (opening a FIFO would block).
std::vector<std::filesystem::path> _iter_files(const std::filesystem::path& root, bool include_subfolders);

}  // namespace kelvra
