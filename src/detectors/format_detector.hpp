#pragma once
// The real format of a file, from its extension and its first 16 bytes.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "models.hpp"

namespace kelvra {

// Formats the filing service accepts, and known formats to be converted first.
extern const std::set<std::string> RECORD_EXTENSIONS;
extern const std::set<std::string> CONVERTIBLE_EXTENSIONS;
extern const std::map<std::string, std::string> _EXTENSION_TO_FORMAT_NAME;
extern const std::map<std::string, std::string> _ZIP_CONTAINER_EXT_MAP;
extern const std::map<std::string, std::string> _OLE2_CONTAINER_EXT_MAP;

struct FormatResult {
  FormatStatus status = FormatStatus::UNSUPPORTED;
  std::string name;
  friend bool operator==(const FormatResult&, const FormatResult&) = default;
};

// Throws std::filesystem::filesystem_error when the file cannot be read.
FormatResult detect_format(const std::filesystem::path& path);

// The lower-cased extension of a file name ("" when it has none).
std::string lower_extension(const std::filesystem::path& path);

std::string _read_head(const std::filesystem::path& path, std::size_t n = 16);
std::optional<std::string> _sniff_head(const std::string& head);
std::optional<std::string> sniff_magic(const std::filesystem::path& path);

}  // namespace kelvra
