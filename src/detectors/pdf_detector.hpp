#pragma once
// Passwords, permissions, and the paper size and orientation of every page.

#include <filesystem>
#include <stdexcept>

#include "config.hpp"
#include "models.hpp"

namespace kelvra {

// A PDF that cannot be opened for a reason other than a password.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// has_password for a PDF that needs a user password; throws PdfError (with a
// message a person can act on) for a damaged or unreadable file.
PdfFinding detect_pdf(const std::filesystem::path& path, const PdfConfig& config);

}  // namespace kelvra
