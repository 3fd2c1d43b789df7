#pragma once
// File-system helpers that keep the rest of the code free of platform calls.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra::platform {

// Paths as UTF-8 text and back (the native narrow form on POSIX systems).
std::string path_to_utf8(const std::filesystem::path& p);
std::filesystem::path utf8_to_path(const std::string& s);

// Whether two paths name one folder: by identity (device and inode, or the
// file id) when both exist, so that a second path to a folder (a link, a bind
// mount, another spelling) counts as the same; otherwise by their normalised
// text, letter case ignored.
bool is_same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `inner` is the folder `outer` or lies below it, by the same rule.
bool is_same_or_inside_folder(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The running executable, links resolved; nothing when the system won't say.
std::optional<std::filesystem::path> executable_path();

}  // namespace kelvra::platform
