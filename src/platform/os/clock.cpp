/*
 * Formats a moment as local time to the minute for display; a moment that the C library cannot
 * convert gives an empty string, so callers get no exception for it.
 */
#include "platform/os/clock.hpp"

#include <ctime>

namespace kelvra::platform {

std::string local_time_text(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  // The reentrant forms: std::localtime shares one buffer between threads.
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

}  // namespace kelvra::platform
