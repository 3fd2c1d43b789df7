#pragma once
// Personal information on scanned pages and in images: the pages that show
// only a picture are read by text recognition and searched with the same
// patterns as a text layer. Pages with a text layer are never read twice.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "config.hpp"
#include "errors/error.hpp"
#include "models.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra {

// A page's text layer with fewer visible characters than this counts as
// empty: a scan may carry a stamped evidence number or a page number.
inline constexpr int MIN_TEXT_LAYER_CHARS = 10;
// Places of recognised matches kept per file for the preview: a page list
// of phone numbers keeps them all, a file of thousands stops there.
inline constexpr std::size_t MAX_RECOGNIZED_PLACES = 1000;

// Pages (of a PDF, or page 1 for an image) that could not be recognised for
// one and the same reason.
struct RecognitionFailure {
  std::vector<int> pages;  // 1-based, ascending
  Error error;
  friend bool operator==(const RecognitionFailure&, const RecognitionFailure&) = default;
};

struct RecognitionResult {
  PiiFinding finding;                     // matches from PiiSource::RECOGNIZED_TEXT
  std::vector<int> recognized_pages;      // read and searched
  std::vector<int> off_pages;             // image only, left as recognition is switched off
  std::vector<RecognitionFailure> failures;
};

// The PDF's pages without a text layer that images cover for the most part.
// The text layer is the one the session's reading kept. Never throws for the
// file's content: a document the content reader cannot open gives an empty
// result (the content checks report it). Throws Error (PII_PATTERN_INVALID).
RecognitionResult detect_pii_in_scanned_pages(const std::filesystem::path& path, const Config& config,
                                              platform::PdfSession* session);

// An image file (JPEG, PNG, TIFF, BMP or GIF, told by its content; the
// first page or frame), read as a viewer shows it (the Exif orientation of
// a JPEG and the orientation tag of a TIFF applied); its pages are {1}.
RecognitionResult detect_pii_in_image(const std::filesystem::path& path, const Config& config);

}  // namespace kelvra
