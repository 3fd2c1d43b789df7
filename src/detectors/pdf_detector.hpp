#pragma once
// Passwords, permissions, and the paper size and orientation of every page.

#include <filesystem>
#include <string>

#include "config.hpp"
#include "models.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra {

// has_password for a PDF that needs a user password; throws Error: PDF_OVER_LIMIT
// beyond the page limits (no page was measured), another PDF_ code for a
// damaged or unreadable file.
// With a session, the document its other checks opened is read.
PdfFinding detect_pdf(const std::filesystem::path& path, const PdfConfig& config,
                      platform::PdfSession* session = nullptr);

}  // namespace kelvra
