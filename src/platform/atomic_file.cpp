#include "platform/atomic_file.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "platform/filesystem.hpp"

namespace kelvra::platform {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void _fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void _copy_times(const fs::path& source, const fs::path& destination) {
#ifdef _WIN32
  HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(destination.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME created, accessed, written;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && GetFileTime(in, &created, &accessed, &written)) {
    SetFileTime(out, nullptr, &accessed, &written);
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
#else
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) _fail("時刻を読み取れません", source, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, destination.c_str(), times, 0) != 0) _fail("時刻を設定できません", destination, errno);
#endif
}

}  // namespace

PendingFile::PendingFile(fs::path destination, const std::string& suffix)
    : destination_(std::move(destination)),
      temp_(destination_.parent_path() / utf8_to_path(path_to_utf8(destination_.filename()) + suffix)) {}

PendingFile::~PendingFile() {
  if (!committed_) {
    std::error_code ec;
    fs::remove(temp_, ec);
  }
}

void PendingFile::commit() {
  fs::rename(temp_, destination_);
  committed_ = true;
}

void write_file_atomically(const fs::path& path, const std::string& bytes) {
  PendingFile pending(path, ".tmp");
  {
    std::ofstream out(pending.temp_path(), std::ios::binary | std::ios::trunc);
    if (!out) _fail("ファイルを作成できません", pending.temp_path(), errno ? errno : EACCES);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) _fail("ファイルを書き込めません（ディスクの空き容量を確認してください）", pending.temp_path(), errno ? errno : EIO);
  }
  pending.commit();
}

void copy_file_with_times(const fs::path& source, const fs::path& destination) {
  PendingFile pending(destination, ".copy_tmp");
  fs::copy_file(source, pending.temp_path(), fs::copy_options::overwrite_existing);
  fs::permissions(pending.temp_path(), fs::status(source).permissions());
  _copy_times(source, pending.temp_path());
  pending.commit();
}

}  // namespace kelvra::platform
