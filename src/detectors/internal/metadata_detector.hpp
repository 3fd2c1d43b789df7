#pragma once
// The helpers of metadata_detector that its own code and its tests share; nothing
// outside its folder includes this.

#include "detectors/metadata_detector.hpp"

namespace kelvra {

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
