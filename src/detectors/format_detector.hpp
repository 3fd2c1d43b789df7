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

struct FormatResult {
  FormatStatus status = FormatStatus::UNSUPPORTED;
  std::string name;
  friend bool operator==(const FormatResult&, const FormatResult&) = default;
};

// Throws std::filesystem::filesystem_error when the file cannot be read.
FormatResult detect_format(const std::filesystem::path& path);

// The lower-cased extension of a file name ("" when it has none).
std::string lower_extension(const std::filesystem::path& path);

std::optional<std::string> sniff_magic(const std::filesystem::path& path);

}  // namespace kelvra
