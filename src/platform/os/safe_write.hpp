#pragma once
// Writing a file so that readers never see it half done: everything goes to
// a temporary file beside the destination, which replaces the destination
// only when complete. This also makes it safe to write a file onto itself (an
// output folder that is the input folder): the source is read in full before
// anything replaces it.
//
// Temporary names are short and of fixed length (".kelvra_" + 12 hex digits
// + a suffix), whatever the final name: a final name near the file system's
// limit must still be writable, and a later run must be able to recognise a
// temporary file left by a run that was killed.

#include <filesystem>
#include <functional>
#include <string>

namespace kelvra::platform {

// Suffixes of the temporary files, after ".kelvra_<12 hex digits>".
inline constexpr const char* TEMP_SUFFIX = ".tmp";

// Whether `name` is a temporary file name of this program's pattern.
bool is_own_temporary_name(const std::string& name);

// Removes regular files of the pattern above directly inside `folder` (left
// behind by a run that was killed) and returns how many were removed. Links
// and folders are never touched.
int remove_stale_temporaries(const std::filesystem::path& folder);

// On SIGINT or SIGTERM (Ctrl+C, a shutdown), removes the temporary files
// being written at that moment, then ends the process as the signal would.
// Installed once by a program that writes; later calls do nothing. (The
// window removes them on close through the objects' destructors.)
void remove_temporaries_on_signals();

// A new file opened for writing whose every write, flush, sync and close is
// checked: a failure (a full disk, a file size limit, an I/O error) throws
// std::filesystem::filesystem_error with the system's reason and `path`.
// The file must not exist yet, and a link is never followed.
class CheckedFile {
 public:
  explicit CheckedFile(const std::filesystem::path& path);
  ~CheckedFile();  // closes without reporting when close() was not reached
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  void write(const char* data, std::size_t size);
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  // Writes what is buffered, syncs the file to the device, closes it.
  void close();

 private:
  void _flush();
  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffer_;
};

// Calls `writer` with a fresh temporary path beside `dest`, then renames that
// file onto `dest`. When `writer` or the rename fails, the temporary file is
// removed, `dest` is left as it was, and the error goes on to the caller with
// the temporary name replaced by `dest`'s.
void write_replacing(const std::filesystem::path& dest,
                     const std::function<void(const std::filesystem::path& temp)>& writer);

void write_bytes_replacing(const std::filesystem::path& dest, const std::string& bytes);

// Whether a new file can be made and written in `dir` now: a probe file of
// this program's temporary pattern, removed at once. A read-only folder,
// device or share answers false.
bool can_create_file_in(const std::filesystem::path& dir);

// Copies src into the new file `dest_new` with checked reads and writes:
// a read error names src, a write error dest_new. Returns the bytes copied.
std::uintmax_t copy_file_checked(const std::filesystem::path& src, const std::filesystem::path& dest_new);

// A copy that keeps the source's modification and access times and its
// permission bits, written through a temporary file as above.
void copy_file_with_times(const std::filesystem::path& src, const std::filesystem::path& dest);

// Copies the modification and access times of `source` onto `destination`.
void copy_file_times(const std::filesystem::path& source, const std::filesystem::path& destination);

// Inside a catch block: throws the current error again, with `temp` replaced
// by `shown` in a file-system error's paths and in any other error's text,
// so that a temporary name never reaches the user.
[[noreturn]] void rethrow_naming(const std::filesystem::path& temp, const std::filesystem::path& shown);

// A temporary file beside `dest` ("." + "kelvra_<12 hex digits>" + suffix),
// for a result that a later step reads before the final file is written.
// Removed when the object goes unless commit() renamed it onto dest.
class PendingFile {
 public:
  PendingFile(std::filesystem::path dest, const std::string& suffix);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& dest_path() const { return dest_; }
  void commit();

 private:
  std::filesystem::path dest_;
  std::filesystem::path temp_;
  bool committed_ = false;
  int signal_slot_ = -1;  // see remove_temporaries_on_signals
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
