/*
 * Writes files so that a destination keeps its old content until the new one is complete. Data
 * goes to a randomly named temporary file in the destination's folder, CheckedFile reports a
 * failed write, sync or close, and a rename then puts the file in place. write_replacing does this
 * within one call; PendingFile splits it, with the rename left to commit(). Temporaries are
 * deleted on failure, by the signal handler where one is installed, or later by
 * remove_stale_temporaries, which knows them by name.
 */
#include "platform/os/safe_write.hpp"

#include "errors/error.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/os/filesystem.hpp"
#include "text/joining.hpp"

namespace kelvra::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* _TEMP_PREFIX = ".kelvra_";
constexpr std::size_t _TEMP_HEX_DIGITS = 12;
// Every suffix a temporary file of this program can carry.
constexpr std::array<const char*, 3> _TEMP_SUFFIXES = {".tmp", ".merge_tmp", ".stamp_tmp"};
constexpr std::size_t _BUFFER_BYTES = 256 * 1024;

// Digit 0 is the lowest four bits. The shifts leave the low 16 bits to the counter alone, so the
// first four digits count the calls, lowest digit first (0x1a gives "a100"), and nearby calls in
// one process cannot collide; the other eight come from the random device.
std::string _random_hex() {
  static std::atomic<unsigned> counter{0};
  static std::random_device rd;
  static constexpr char HEX[] = "0123456789abcdef";
  const unsigned long long value =
      (static_cast<unsigned long long>(rd()) << 16) ^ (static_cast<unsigned long long>(rd()) << 32) ^ counter++;
  std::string out(_TEMP_HEX_DIGITS, '0');
  for (std::size_t i = 0; i < _TEMP_HEX_DIGITS; ++i) out[i] = HEX[(value >> (4 * i)) & 0xF];
  return out;
}

// The name lies beside dest because a rename cannot cross file systems. symlink_status does not
// follow links, so a dangling link counts as taken. The name is only found here, not reserved:
// exclusive creation in _open_new detects a file that appears in between.
fs::path _temp_name_beside(const fs::path& dest, const std::string& suffix) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = dest.parent_path() / (std::string(_TEMP_PREFIX) + _random_hex() + suffix);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  throw fs::filesystem_error("no free temporary name", dest, std::make_error_code(std::errc::file_exists));
}

// A code of 0 would read as success, so EIO takes its place. The generic category carries errno
// values, which compare equal to the std::errc constants.
[[noreturn]] void _throw_errno(const char* what, const fs::path& path, int code) {
  throw fs::filesystem_error(what, path, std::error_code(code != 0 ? code : EIO, std::generic_category()));
}

#ifdef _WIN32
int _open_new(const fs::path& path) { return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE); }
long long _write_some(int fd, const char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int _sync(int fd) { return ::_commit(fd); }
int _close(int fd) { return ::_close(fd); }
#else
int _open_new(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); }
long long _write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int _sync(int fd) { return ::fsync(fd); }
int _close(int fd) { return ::close(fd); }
#endif

// The temporary files being written now, for the signal handler: fixed
// slots of plain characters, since a handler may not allocate or lock. Only
// the thread that writes fills them; a slot is published by its flag.
constexpr std::size_t _TEMP_SLOTS = 16;
constexpr std::size_t _TEMP_PATH_BYTES = 4096;
struct _TempSlot {
  volatile std::sig_atomic_t used = 0;
  char path[_TEMP_PATH_BYTES] = {};
};
std::array<_TempSlot, _TEMP_SLOTS> _temp_slots;

int _register_temp(const fs::path& temp) {
#ifdef _WIN32
  (void)temp;
  return -1;
#else
  const std::string native = temp.native();
  // The slot also holds the NUL, so 4095 bytes is the longest path. A result of -1 lets the write
  // go on without the handler knowing its file.
  if (native.size() >= _TEMP_PATH_BYTES) return -1;
  for (std::size_t i = 0; i < _TEMP_SLOTS; ++i) {
    if (_temp_slots[i].used) continue;
    std::memcpy(_temp_slots[i].path, native.c_str(), native.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the path before the flag
    _temp_slots[i].used = 1;
    return static_cast<int>(i);
  }
  return -1;  // a stale file then, which the next run removes
#endif
}

void _unregister_temp(int slot) {
  if (slot >= 0) _temp_slots[static_cast<std::size_t>(slot)].used = 0;
}

#ifndef _WIN32
// Calls only functions allowed in a signal handler. The raised signal stays blocked until the
// handler returns; then the default action ends the process, and its parent sees the signal as the
// cause.
extern "C" void _remove_temporaries_and_end(int signal_number) {
  for (auto& slot : _temp_slots) {
    if (slot.used) ::unlink(slot.path);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}
#endif

// Registers a temporary path for the signal handler while the object lives.
class _RegisteredTemp {
 public:
  explicit _RegisteredTemp(const fs::path& temp) : slot_(_register_temp(temp)) {}
  ~_RegisteredTemp() { _unregister_temp(slot_); }
  _RegisteredTemp(const _RegisteredTemp&) = delete;
  _RegisteredTemp& operator=(const _RegisteredTemp&) = delete;

 private:
  int slot_;
};

}  // namespace

void remove_temporaries_on_signals() {
#ifndef _WIN32
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = _remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
#endif
}

bool is_own_temporary_name(const std::string& name) {
  const std::string prefix = _TEMP_PREFIX;
  // The prefix has 8 characters and the digits 12, so a name of 20 or fewer has no suffix and
  // fails: ".kelvra_0123456789ab.tmp" passes, the same with capital digits does not.
  if (name.size() <= prefix.size() + _TEMP_HEX_DIGITS || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + _TEMP_HEX_DIGITS; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string rest = name.substr(prefix.size() + _TEMP_HEX_DIGITS);
  for (const char* suffix : _TEMP_SUFFIXES) {
    if (rest == suffix) return true;
  }
  return false;
}

int remove_stale_temporaries(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    if (!is_own_temporary_name(path_to_utf8(it->path().filename()))) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

CheckedFile::CheckedFile(const fs::path& path) : path_(path) {
  errno = 0;
  fd_ = _open_new(path);
  if (fd_ < 0) _throw_errno("create", path, errno);
  buffer_.reserve(_BUFFER_BYTES);
}

// Drops what is still in the buffer: close() is what flushes the rest, syncs and reports errors,
// so a writer has to call it before the file is renamed.
CheckedFile::~CheckedFile() {
  if (fd_ >= 0) _close(fd_);
}

void CheckedFile::_flush() {
  const char* data = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    errno = 0;
    const long long n = _write_some(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing without a reason is a full device too.
    if (n <= 0) _throw_errno("write", path_, n == 0 ? ENOSPC : errno);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void CheckedFile::write(const char* data, std::size_t size) {
  if (fd_ < 0) _throw_errno("write", path_, EBADF);
  // With 200 KiB waiting, 100 KiB more would pass the 256 KiB limit, so the old bytes go out first
  // and keep their order. A piece of 256 KiB or more is written at once.
  if (buffer_.size() + size > _BUFFER_BYTES) _flush();
  if (size >= _BUFFER_BYTES) {
    buffer_.assign(data, size);
    _flush();
    return;
  }
  buffer_.append(data, size);
}

void CheckedFile::close() {
  if (fd_ < 0) return;
  _flush();
  errno = 0;
  if (_sync(fd_) != 0) _throw_errno("write", path_, errno);
  const int fd = fd_;
  // Cleared before the call, so the destructor cannot close the same number again when _close
  // fails; by then it may belong to another file.
  fd_ = -1;
  errno = 0;
  if (_close(fd) != 0) _throw_errno("write", path_, errno);
}

// Must run inside a catch block: a bare throw without a current exception ends the program.
[[noreturn]] void rethrow_naming(const fs::path& temp, const fs::path& shown) {
  try {
    throw;
  } catch (const fs::filesystem_error& e) {
    const fs::path p1 = e.path1() == temp ? shown : e.path1();
    const fs::path p2 = e.path2() == temp ? shown : e.path2();
    if (p1 == e.path1() && p2 == e.path2()) throw;
    // The message part before the paths is what the thrower said.
    std::string said = e.what();
    // Reduces the library's message to its first part, since the new exception adds the rest
    // again: "filesystem error: cannot rename: No space left on device [a] [b]" becomes "cannot
    // rename".
    const std::string marker = "filesystem error: ";
    if (said.starts_with(marker)) said = said.substr(marker.size());
    const auto bracket = said.find(" [");
    if (bracket != std::string::npos) said = said.substr(0, bracket);
    const std::string reason = e.code().message();
    if (said.ends_with(": " + reason)) said.resize(said.size() - reason.size() - 2);
    if (p2.empty()) throw fs::filesystem_error(said, p1, e.code());
    throw fs::filesystem_error(said, p1, p2, e.code());
  } catch (const Error& e) {
    if (e.path() != temp) throw;
    throw e.with_path(shown);
  } catch (const std::bad_alloc&) {
    // Passed on unchanged, since the last handler would turn it into a runtime_error and
    // describe_error recognises bad_alloc by its type.
    throw;
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception& e) {
    const std::string what = e.what();
    const std::string replaced = replace_all(what, path_to_utf8(temp), path_to_utf8(shown));
    if (replaced == what) throw;
    throw std::runtime_error(replaced);
  }
}

void write_replacing(const fs::path& dest, const std::function<void(const fs::path& temp)>& writer) {
  const fs::path temp = _temp_name_beside(dest, TEMP_SUFFIX);
  // Registered before the file exists, so no signal falls between creation and registration;
  // unlinking a missing name does no harm.
  const _RegisteredTemp registered(temp);
  try {
    writer(temp);
    fs::rename(temp, dest);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    rethrow_naming(temp, dest);
  }
}

void write_bytes_replacing(const fs::path& dest, const std::string& bytes) {
  write_replacing(dest, [&](const fs::path& temp) {
    CheckedFile out(temp);
    out.write(bytes);
    out.close();
  });
}

bool can_create_file_in(const fs::path& dir) {
  fs::path probe;
  try {
    probe = _temp_name_beside(dir / "probe", TEMP_SUFFIX);
  } catch (const fs::filesystem_error&) {
    return false;
  }
  const int fd = _open_new(probe);
  if (fd < 0) return false;
  const bool written = _write_some(fd, "k", 1) == 1;
  const bool closed = _close(fd) == 0;
  std::error_code ec;
  fs::remove(probe, ec);
  return written && closed;
}

std::uintmax_t copy_file_checked(const fs::path& src, const fs::path& dest_new) {
  errno = 0;
  std::FILE* in = open_for_reading(src);
  if (in == nullptr) _throw_errno("read", src, errno);
  std::uintmax_t copied = 0;
  try {
    CheckedFile out(dest_new);
    std::string chunk(_BUFFER_BYTES, '\0');
    for (;;) {
      errno = 0;
      const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
      if (n > 0) {
        out.write(chunk.data(), n);
        copied += n;
      }
      // A short read means the end or an error, and ferror tells which. A file of exactly 256 KiB
      // takes a second read of 0 bytes.
      if (n < chunk.size()) {
        if (std::ferror(in)) _throw_errno("read", src, errno == 0 ? EIO : errno);
        break;
      }
    }
    out.close();
  } catch (...) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
  return copied;
}

void copy_file_times(const fs::path& source, const fs::path& destination) {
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
  if (::stat(source.c_str(), &st) != 0) _throw_errno("read the times", source, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    _throw_errno("set the times", destination, errno);
  }
#endif
}

void copy_file_with_times(const fs::path& src, const fs::path& dest) {
  write_replacing(dest, [&](const fs::path& temp) {
    const std::uintmax_t copied = copy_file_checked(src, temp);
    // A source that changed length while it was read gives no faithful copy.
    std::error_code ec;
    const std::uintmax_t now = fs::file_size(src, ec);
    if (ec || now != copied) _throw_errno("read", src, ec ? ec.value() : EIO);
    fs::permissions(temp, fs::status(src).permissions());
    // The times come last, since writing the content would set a new modification time.
    copy_file_times(src, temp);
  });
}

// Each later initialiser uses the member before it, so the class has to declare dest_, temp_ and
// signal_slot_ in this order.
PendingFile::PendingFile(fs::path dest, const std::string& suffix)
    : dest_(std::move(dest)), temp_(_temp_name_beside(dest_, suffix)), signal_slot_(_register_temp(temp_)) {}

PendingFile::~PendingFile() {
  if (!committed_) {
    std::error_code ec;
    fs::remove(temp_, ec);
  }
  // Released after the removal, so that a signal in between still finds the file.
  _unregister_temp(signal_slot_);
}

void PendingFile::commit() {
  try {
    fs::rename(temp_, dest_);
  } catch (...) {
    rethrow_naming(temp_, dest_);
  }
  // Reached only after the rename; if that throws, the destructor still removes the temporary
  // file.
  committed_ = true;
}

TemporaryFolder::TemporaryFolder() {
  const auto base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("kelvra_" + _random_hex());
    // False means that the name is taken, so another is tried; other failures throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw fs::filesystem_error("no free temporary folder name", base, std::make_error_code(std::errc::file_exists));
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace kelvra::platform
