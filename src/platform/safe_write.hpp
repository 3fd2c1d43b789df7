#pragma once
// Writing a file so that readers never see it half done: everything goes to
// a temporary file beside the destination, which replaces the destination
// only when complete. This also makes it safe to write a file onto itself (an
// output folder that is the input folder): the source is read in full before
// anything replaces it.

#include <filesystem>
#include <functional>
#include <string>

namespace kelvra::platform {

// Calls `writer` with a fresh temporary path beside `dest`, then renames that
// file onto `dest`. When `writer` or the rename fails, the temporary file is
// removed, `dest` is left as it was, and the error goes on to the caller.
void write_replacing(const std::filesystem::path& dest,
                     const std::function<void(const std::filesystem::path& temp)>& writer);

void write_bytes_replacing(const std::filesystem::path& dest, const std::string& bytes);

// A copy that keeps the source's modification and access times and its
// permission bits, written through a temporary file as above.
void copy_file_with_times(const std::filesystem::path& src, const std::filesystem::path& dest);

// A temporary file with a name of the caller's choosing ("<dest name><suffix>")
// beside `dest`, for a result that a later step reads before the final file
// is written. Removed when the object goes unless commit() renamed it onto dest.
class PendingFile {
 public:
  PendingFile(std::filesystem::path dest, const std::string& suffix);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  void commit();

 private:
  std::filesystem::path dest_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

// A new empty folder under the system's temporary folder, removed with all
// its content when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvra::platform
