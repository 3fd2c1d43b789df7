#pragma once
// Measures one file name against the length limits, the forbidden characters
// and the JIS X 0213 repertoire.

#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"

namespace kelvra {

// Throws Error (CHARSET_UNKNOWN) when the configured encoding is unknown.
FilenameFinding check_filename(const std::string& filename, const FilenameConfig& config);

}  // namespace kelvra
