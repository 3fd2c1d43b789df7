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

// Millimetres per PDF point.
inline constexpr double _PT_TO_MM = 25.4 / 72;

// has_password for a PDF that needs a user password; throws PdfLimitExceeded
// beyond the page limits, PdfError (with a message a person can act on) for a
// damaged or unreadable file.
PdfFinding detect_pdf(const std::filesystem::path& path, const PdfConfig& config);

// "A4", "A3" or "非対応"; either orientation matches, within the tolerance inclusive.
std::string _judge_size(double width_mm, double height_mm, const PdfConfig& config);
// "縦" when height >= width (a square page too), else "横".
std::string _judge_orientation(double width_mm, double height_mm);

}  // namespace kelvra
