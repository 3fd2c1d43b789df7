#pragma once
// Text left under black-out boxes and highlighter marks of a PDF.

#include <filesystem>
#include <optional>

#include "models.hpp"

namespace kelvra {

// Nothing when the check could not be run. Never throws.
std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path& path);

}  // namespace kelvra
