#pragma once
// Metadata worth removing, by the file's lower-cased extension.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "models.hpp"

namespace kelvra {

// Nothing when the format has no reader or the file could not be read.
// Never throws.
std::optional<MetadataFinding> detect_metadata(const std::filesystem::path& path);

// Whether detect_metadata has a reader for the file's extension: when it has
// and still finds nothing, the file itself could not be read.
bool has_metadata_reader(const std::filesystem::path& path);

extern const std::set<std::string> _IMAGE_EXTS;
extern const std::string _OFFICE_DOCX;
extern const std::string _OFFICE_XLSX;
extern const std::string _OFFICE_PPTX;
extern const std::set<std::string> _AUDIO_VIDEO_EXTS;

// Field names of a PDF beyond its /Info keys, listed after them in this order.
inline constexpr const char* _PDF_IMAGE_EXIF = "埋め込み画像のExif";
inline constexpr const char* _PDF_IMAGE_GPS = "埋め込み画像のGPS";
inline constexpr const char* _PDF_PIECE_INFO = "PieceInfo";

// One reader per family; each throws when the file cannot be read as one.
MetadataFinding _detect_pdf(const std::filesystem::path& path);
MetadataFinding _detect_image(const std::filesystem::path& path);
MetadataFinding _detect_docx(const std::filesystem::path& path);
MetadataFinding _detect_xlsx(const std::filesystem::path& path);
MetadataFinding _detect_pptx(const std::filesystem::path& path);
MetadataFinding _detect_audio_video(const std::filesystem::path& path);

}  // namespace kelvra
