#pragma once
// Passwords, permissions, and the paper size and orientation of every page.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "config.hpp"
#include "models.hpp"

namespace kelvra {

// A PDF that cannot be opened for a reason other than a password.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The PDF is beyond a limit of its page tree (pages, nodes, depth): no page
// was measured. what() is the reason alone, in the form the notes use before
// "ため…": "ページ数が多すぎる（上限 20000 ページ）".
class PdfLimitExceeded : public PdfError {
 public:
  using PdfError::PdfError;
};

// has_password for a PDF that needs a user password; throws PdfLimitExceeded
// beyond the page limits, PdfError (with a message a person can act on) for a
// damaged or unreadable file.
PdfFinding detect_pdf(const std::filesystem::path& path, const PdfConfig& config);

}  // namespace kelvra
