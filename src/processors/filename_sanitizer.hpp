#pragma once
// A repaired name for a copy whose name breaks a hard rule of the service.

#include <string>

#include "config.hpp"
#include "models.hpp"

namespace kelvra {

inline constexpr const char* DEFAULT_REPLACEMENT_CHAR = "_";

// The same test that makes a file class B for its name.
bool needs_sanitization(const FilenameFinding& filename_finding);

// Forbidden characters of the stem replaced, then the stem's end cut until
// the name fits max_length: at a word or bracket boundary when one lies
// within the last ten characters kept, never leaving an opening bracket whose
// closing one was cut off there. The extension is never touched.
std::string sanitize_filename(const std::string& name, const FilenameConfig& config,
                              const std::string& replacement = DEFAULT_REPLACEMENT_CHAR);

}  // namespace kelvra
