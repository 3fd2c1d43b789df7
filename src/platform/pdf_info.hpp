#pragma once
// The keys of a PDF's document information dictionary, read with qpdf.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvra::platform {

class PdfInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PdfInfoKeys {
  // Opening without a password was refused; `keys` is then empty.
  bool needs_password = false;
  // Without the leading slash, in qpdf's order; empty without /Info.
  std::vector<std::string> keys;
  friend bool operator==(const PdfInfoKeys&, const PdfInfoKeys&) = default;
};

// Throws PdfInfoError when the file cannot be read as a PDF.
PdfInfoKeys read_pdf_info_keys(const std::filesystem::path& path);

}  // namespace kelvra::platform
