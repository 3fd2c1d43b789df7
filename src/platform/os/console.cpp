/*
 * Gives the front ends their arguments and console in UTF-8, with one implementation for Windows
 * and one for the other systems.
 */
#include "platform/os/console.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace kelvra::platform {

#ifdef _WIN32
namespace {

std::string _to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminating NUL, so 1 is an empty string and 0 a failed conversion; both
  // become empty text.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // When the wide command line cannot be split, the narrow argv serves instead; an argc of 0
  // leaves no program name to skip.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(_to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

void use_utf8_console() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

#else

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_utf8_console() {}

#endif

}  // namespace kelvra::platform
