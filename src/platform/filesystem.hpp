#pragma once
// File-system helpers that keep the rest of the code free of platform calls.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra::platform {

// Paths as UTF-8 text and back (the native narrow form on POSIX systems).
std::string path_to_utf8(const std::filesystem::path& p);
std::filesystem::path utf8_to_path(const std::string& s);

// The running executable, links resolved; nothing when the system won't say.
std::optional<std::filesystem::path> executable_path();

}  // namespace kelvra::platform
