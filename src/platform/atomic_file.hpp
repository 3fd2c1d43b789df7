#pragma once
// Files that appear complete or not at all: written under a temporary name
// beside the destination and renamed into place only when complete.

#include <filesystem>
#include <string>

namespace kelvra::platform {

// A temporary path beside `destination` ("<name><suffix>"), removed when the
// object goes unless commit() moved it into place.
class PendingFile {
 public:
  PendingFile(std::filesystem::path destination, const std::string& suffix);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& destination() const { return destination_; }
  // Renames the temporary file onto the destination, replacing it.
  void commit();

 private:
  std::filesystem::path destination_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

// Throws std::filesystem::filesystem_error (disk full, folder gone, …).
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

// Copies a file keeping its modification and access times and permission
// bits, through a temporary name.
void copy_file_with_times(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace kelvra::platform
