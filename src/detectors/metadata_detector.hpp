#pragma once
// Metadata worth removing, by the file's lower-cased extension.

#include <filesystem>
#include <optional>

#include "models.hpp"

namespace kelvra {

// Nothing when the format has no reader or the file could not be read.
// Never throws.
std::optional<MetadataFinding> detect_metadata(const std::filesystem::path& path);

}  // namespace kelvra
