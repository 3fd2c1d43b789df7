#pragma once
// The wall clock as a person reads it.

#include <chrono>
#include <string>

namespace kelvra::platform {

// "2026-12-16 05:24": the local date and time of the moment, to the minute.
std::string local_time_text(std::chrono::system_clock::time_point moment);

}  // namespace kelvra::platform
