#pragma once
// Personal information in file names and PDF text, by the configured patterns.

#include <filesystem>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"

namespace kelvra {

// Throws when a configured pattern is not a valid regular expression; the
// message names the category and the reason.
PiiFinding detect_pii_in_filename(const std::string& filename, const PiiDetectionConfig& config);

// Never throws: a PDF whose text cannot be read counts as having none.
PiiFinding detect_pii_in_pdf_text(const std::filesystem::path& path, const PiiDetectionConfig& config);

PiiFinding merge_pii_findings(const std::vector<PiiFinding>& findings);

}  // namespace kelvra
