/*
 * Converts paths to and from UTF-8 byte for byte through char8_t strings, and asks the system for
 * the running executable, answering a failed lookup with nullopt instead of an exception.
 */
#include "platform/filesystem.hpp"

#include <system_error>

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

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  // A return equal to the buffer size means the path was cut short.
  if (n == 0 || n >= 32768) return std::nullopt;
  auto p = std::filesystem::canonical(std::filesystem::path(std::wstring(buffer, n)), ec);
#else
  auto p = std::filesystem::canonical("/proc/self/exe", ec);
#endif
  if (ec) return std::nullopt;
  return p;
}

}  // namespace kelvra::platform
