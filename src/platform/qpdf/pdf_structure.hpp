#pragma once
// The structure of a PDF as qpdf reads it: whether it opens without a user
// password, its encryption and permissions, and each page's media box. Page
// dictionaries only; no content stream is parsed.

#include <array>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace kelvra::platform {

// The file cannot be read as a PDF (damaged, truncated, unreadable); the
// message says so in words a person can act on.
class PdfStructureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PdfStructure {
  bool needs_password = false;  // the empty user password was refused; nothing else is filled
  bool encrypted = false;
  bool allow_print_low_res = true;
  bool allow_print_high_res = true;
  bool allow_extract_all = true;
  // Per page, in order: the media box (own or inherited) as written: x0, y0, x1, y1.
  std::vector<std::array<double, 4>> media_boxes;
};

// Throws PdfLimitError when the page tree goes beyond the page limits,
// PdfStructureError for every other failure except a needed password.
PdfStructure read_pdf_structure(const std::filesystem::path& path);

}  // namespace kelvra::platform
