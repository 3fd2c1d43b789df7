#pragma once
// The keys of a PDF's document information dictionary, and the personal
// data that its pages and embedded photographs carry, read with qpdf.

#include <filesystem>
#include <string>
#include <vector>

#include "errors/error.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra::platform {

struct PdfInfoKeys {
  // Opening without a password was refused; `keys` is then empty.
  bool needs_password = false;
  // Without the leading slash, in qpdf's order; empty without /Info.
  std::vector<std::string> keys;
  // An embedded JPEG image carries an Exif block; one of them has GPS entries.
  bool image_exif = false;
  bool image_gps = false;
  // The catalogue or a page has a /PieceInfo dictionary (an editor's private data).
  bool piece_info = false;
  friend bool operator==(const PdfInfoKeys&, const PdfInfoKeys&) = default;
};

// Throws Error: PDF_INFO_UNREADABLE when the file cannot be read as a PDF,
// PDF_OVER_LIMIT when its page tree goes beyond the page limits. Of each embedded JPEG only
// the first MAX_PDF_IMAGE_HEADER_BYTES are read.
// With a session, the document its first reader opened is read.
PdfInfoKeys read_pdf_info_keys(const std::filesystem::path& path, PdfSession* session = nullptr);

}  // namespace kelvra::platform
