#pragma once
// Personal information in file names and PDF text, by the configured patterns.

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "platform/mupdf/pdf_content.hpp"

namespace kelvra {

// A configured pattern is not a valid regular expression.
class PiiPatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws when a configured pattern is not a valid regular expression; the
// message names the category and the reason.
PiiFinding detect_pii_in_filename(const std::string& filename, const PiiDetectionConfig& config);

// Never throws. Pages whose text cannot be read are left out and the rest
// searched; `reading`, if given, receives which pages were unread, whether
// nothing could be read at all and, when a limit cut pages off, the reason
// ("ページ数が多すぎる（上限 20000 ページ）"). Unread text counts as having none.
PiiFinding detect_pii_in_pdf_text(const std::filesystem::path& path, const PiiDetectionConfig& config,
                                  platform::PdfReading* reading = nullptr);

PiiFinding merge_pii_findings(const std::vector<PiiFinding>& findings);

}  // namespace kelvra
