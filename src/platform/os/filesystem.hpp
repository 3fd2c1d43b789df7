#pragma once
// File-system helpers that keep the rest of the code free of platform calls.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// The file's last modification time to the file system's full resolution:
// std::filesystem::last_write_time of MinGW's runtime goes through _wstat64
// and keeps whole seconds only, so a file rewritten within the second at the
// same size would pass for unchanged. Sets `ec` when it cannot be read.
std::filesystem::file_time_type modification_time(const std::filesystem::path& path, std::error_code& ec);

// What tells one version of a file from another, for reusing what was read of
// it: a file rewritten since has another size or modification time.
struct FileIdentity {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when the size or the time cannot be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The folders where Windows keeps installed fonts: the system's
// (%WINDIR%\Fonts, %SystemRoot%\Fonts) and then the user's own
// (%LOCALAPPDATA%\Microsoft\Windows\Fonts), each once, as the environment
// names them. Empty on other systems.
std::vector<std::filesystem::path> windows_font_folders();

// Opens a file for binary reading by its full name, whatever characters it
// holds (the wide-character call on Windows, where the narrow one would go
// through the ANSI code page); null when it cannot be opened.
std::FILE* open_for_reading(const std::filesystem::path& path);
// The same for binary writing: a new file, or the old one emptied.
std::FILE* open_for_writing(const std::filesystem::path& path);

// Seeking and telling with 64-bit offsets on every system (files over 2 GB on
// Windows, where long is 32 bits). seek_file: false when it failed.
bool seek_file(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tell_file(std::FILE* file);

}  // namespace kelvra::platform
