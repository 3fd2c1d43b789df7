#pragma once
// Metadata worth removing, by the file's lower-cased extension.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "models.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra {

// Nothing when the format has no reader or the file could not be read.
// Throws only std::bad_alloc: running out of memory is not a file without
// metadata.
std::optional<MetadataFinding> detect_metadata(const std::filesystem::path& path,
                                               platform::PdfSession* session = nullptr);

// Whether detect_metadata has a reader for the file's extension: when it has
// and still finds nothing, the file itself could not be read.
bool has_metadata_reader(const std::filesystem::path& path);

}  // namespace kelvra
