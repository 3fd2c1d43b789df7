/*
 * Writes files under a temporary name and renames them into place, so that a failure midway leaves
 * an existing destination as it was. write_replacing does this within one call and takes the
 * actual writing as a function, which the byte and copy variants supply. PendingFile spreads the
 * same steps over an object's life, with commit as the last one, and TemporaryFolder owns a
 * scratch directory that goes away with it.
 */
#include "platform/safe_write.hpp"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "platform/filesystem.hpp"

namespace kelvra::platform {

namespace {

std::string _random_suffix() {
  // The counter keeps names apart within the process, even between threads; the random number does
  // so between processes.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::to_string(rd()) + "_" + std::to_string(counter++);
}

std::filesystem::path _temp_beside(const std::filesystem::path& dest) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = dest;
    // The suffix goes after the whole name, so the file lands in the destination's own folder: a
    // rename cannot be relied on across file systems.
    candidate += ".kelvra_" + _random_suffix() + ".tmp";
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
  throw std::filesystem::filesystem_error("一時ファイルの名前を決められません", dest,
                                          std::make_error_code(std::errc::file_exists));
}

void _copy_times(const std::filesystem::path& source, const std::filesystem::path& destination) {
#ifdef _WIN32
  HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(destination.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME created, accessed, written;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && GetFileTime(in, &created, &accessed, &written)) {
    // The null argument leaves the destination's creation time alone; only the access and write
    // times are carried over.
    SetFileTime(out, nullptr, &accessed, &written);
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
#else
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    throw std::filesystem::filesystem_error("時刻を読み取れません", source, std::error_code(errno, std::generic_category()));
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0) {
    throw std::filesystem::filesystem_error("時刻を設定できません", destination,
                                            std::error_code(errno, std::generic_category()));
  }
#endif
}

}  // namespace

// The writer must have closed the file by the time it returns, since Windows does not normally
// rename a file that is still open.
void write_replacing(const std::filesystem::path& dest,
                     const std::function<void(const std::filesystem::path& temp)>& writer) {
  const std::filesystem::path temp = _temp_beside(dest);
  try {
    writer(temp);
    std::filesystem::rename(temp, dest);
  } catch (...) {
    // Removal reports into ec so that a failed cleanup, or a temporary file never created, cannot
    // take the place of the original exception.
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw;
  }
}

void write_bytes_replacing(const std::filesystem::path& dest, const std::string& bytes) {
  write_replacing(dest, [&](const std::filesystem::path& temp) {
    // Cleared so that an error left by some earlier call is not reported as the reason for this
    // one.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a full disk may show only here; the check has to
    // come after it.
    out.close();
    if (!out) {
      // The stream keeps no reason; the system's last one is the write's
      // (a full disk, a size limit), else a plain input/output error.
      const int reason = errno != 0 ? errno : EIO;
      throw std::filesystem::filesystem_error("ファイルを書き込めません", dest,
                                              std::error_code(reason, std::generic_category()));
    }
  });
}

void copy_file_with_times(const std::filesystem::path& src, const std::filesystem::path& dest) {
  write_replacing(dest, [&](const std::filesystem::path& temp) {
    std::filesystem::copy_file(src, temp, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(temp, std::filesystem::status(src).permissions());
    // Times come after the content, because writing the content would set a new modification time.
    _copy_times(src, temp);
  });
}

// temp_ is built from dest_, not from the parameter already moved from, so dest_ must be
// initialised first. With the suffix ".part", "out.pdf" becomes "out.pdf.part" in the same folder.
// The name has no random part: two objects with the same destination and suffix share one
// temporary file.
PendingFile::PendingFile(std::filesystem::path dest, const std::string& suffix)
    : dest_(std::move(dest)), temp_(dest_.parent_path() / utf8_to_path(path_to_utf8(dest_.filename()) + suffix)) {}

PendingFile::~PendingFile() {
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void PendingFile::commit() {
  std::filesystem::rename(temp_, dest_);
  // Set only after the rename succeeded; if that throws, the destructor still removes the
  // temporary file.
  committed_ = true;
}

TemporaryFolder::TemporaryFolder() {
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("kelvra_" + _random_suffix());
    // Returns true only when this call made the directory, so a folder that already existed is
    // never adopted and later deleted.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::filesystem::filesystem_error("一時フォルダを作れません", base,
                                          std::make_error_code(std::errc::file_exists));
}

TemporaryFolder::~TemporaryFolder() {
  // Errors go into ec because an exception leaving a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kelvra::platform
