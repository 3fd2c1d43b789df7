/*
 * Wraps the file-system calls whose behaviour differs between Windows and the other systems, so
 * that callers see one set of functions. Folder comparison rests on the system's notion of
 * identity first and on normalised text second, and both the inside-a-folder test and the list of
 * font folders build on it. file_identity combines the size with the time from modification_time,
 * so it tells versions apart only as finely as that function does.
 */
#include "platform/os/filesystem.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>

#include "text/file_name.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvra::platform {

std::string path_to_utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path utf8_to_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

namespace {

std::filesystem::path _normalised(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(p, ec);
  // weakly_canonical resolves the part that exists; if even that fails, the absolute path is
  // tidied by its text alone, with links unresolved.
  if (ec) out = std::filesystem::absolute(p, ec).lexically_normal();
  // A trailing separator leaves an empty file name: "/a/b/" becomes "/a/b", so both spellings
  // compare equal. A root has no file name either and must stay as it is.
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

}  // namespace

bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  if (!ec) return same;
  // A path that does not exist (yet) is compared by its text, letter case
  // ignored as Windows and macOS do: when in doubt, the folders count as one.
  return text::ascii_lower(path_to_utf8(_normalised(a))) == text::ascii_lower(path_to_utf8(_normalised(b)));
}

bool is_same_or_inside_folder(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Climbs from inner towards the root and compares each step by identity: for /a/b/c and outer /a
  // it tries /a/b/c, /a/b, then /a. The root is its own parent, which ends the loop.
  for (std::filesystem::path p = _normalised(inner);; p = p.parent_path()) {
    if (is_same_folder(p, outer)) return true;
    if (p == p.parent_path() || p.empty()) return false;
  }
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  // A result as long as the buffer means the path was cut off, so it is refused rather than
  // resolved as a wrong file.
  if (n == 0 || n >= 32768) return std::nullopt;
  auto p = std::filesystem::canonical(std::filesystem::path(std::wstring(buffer, n)), ec);
#else
  auto p = std::filesystem::canonical("/proc/self/exe", ec);
#endif
  if (ec) return std::nullopt;
  return p;
}

#ifdef _WIN32
std::filesystem::file_time_type modification_time(const std::filesystem::path& path, std::error_code& ec) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return std::filesystem::file_time_type::min();
  }
  ec.clear();
  // 100-nanosecond ticks since 1601-01-01; the Unix epoch is 11644473600 s later.
  const auto ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     static_cast<std::int64_t>(data.ftLastWriteTime.dwLowDateTime);
  // The constant is the 11644473600 s between the epochs in ticks of 100 ns, that is, times
  // 10000000. Subtracting it makes the count relative to 1970, as system_clock has it.
  const std::chrono::system_clock::time_point since_unix{std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(ticks - 116444736000000000LL))};
  return std::chrono::file_clock::from_sys(since_unix);
}
#else
std::filesystem::file_time_type modification_time(const std::filesystem::path& path, std::error_code& ec) {
  return std::filesystem::last_write_time(path, ec);
}
#endif

#ifdef _WIN32
namespace {

std::optional<std::filesystem::path> _environment_folder(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  // An empty variable counts as unset; otherwise the folder would become a path relative to the
  // current directory.
  if (!value || !*value) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::vector<std::filesystem::path> windows_font_folders() {
  std::vector<std::filesystem::path> out;
  auto add = [&](std::filesystem::path folder) {
    for (const auto& seen : out)
      if (is_same_folder(seen, folder)) return;
    out.push_back(std::move(folder));
  };
  // Both variables usually name the same folder, which the lambda's comparison drops the second
  // time.
  for (const wchar_t* name : {L"WINDIR", L"SystemRoot"})
    if (auto root = _environment_folder(name)) add(*root / "Fonts");
  if (auto local = _environment_folder(L"LOCALAPPDATA")) add(*local / "Microsoft" / "Windows" / "Fonts");
  return out;
}

std::FILE* open_for_reading(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"rb"); }
std::FILE* open_for_writing(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"wb"); }
#else
std::vector<std::filesystem::path> windows_font_folders() { return {}; }

std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }
std::FILE* open_for_writing(const std::filesystem::path& path) { return std::fopen(path.c_str(), "wb"); }
#endif

bool seek_file(std::FILE* file, std::int64_t offset, int whence) {
#ifdef _WIN32
  return ::_fseeki64(file, offset, whence) == 0;
#else
  return ::fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

std::int64_t tell_file(std::FILE* file) {
#ifdef _WIN32
  return ::_ftelli64(file);
#else
  return static_cast<std::int64_t>(::ftello(file));
#endif
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  std::error_code size_error, time_error;
  const auto size = std::filesystem::file_size(path, size_error);
  const auto modified = modification_time(path, time_error);
  if (size_error || time_error) return std::nullopt;
  return FileIdentity{path, size, modified};
}

}  // namespace kelvra::platform
