#pragma once
// The structure of a PDF as qpdf reads it: whether it opens without a user
// password, its encryption and permissions, and each page's media box. Page
// dictionaries only; no content stream is parsed.

#include <array>
#include <filesystem>
#include <vector>

#include "errors/error.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra::platform {

struct PdfStructure {
  bool needs_password = false;  // the empty user password was refused; nothing else is filled
  bool encrypted = false;
  bool allow_print_low_res = true;
  bool allow_print_high_res = true;
  bool allow_extract_all = true;
  // Per page, in order: the media box (own or inherited) as written: x0, y0, x1, y1.
  std::vector<std::array<double, 4>> media_boxes;
};

// Throws Error: PDF_OVER_LIMIT when the page tree goes beyond the page limits,
// one of the other PDF_ codes (damaged, truncated, unreadable) for every
// other failure except a needed password.
// With a session, the document its first reader opened is read.
PdfStructure read_pdf_structure(const std::filesystem::path& path, PdfSession* session = nullptr);

}  // namespace kelvra::platform
