#pragma once
// The class A to D of one scanned file.

#include <optional>

#include "models.hpp"

namespace kelvra {

// C and D by the format alone; then B for anything to fix or that could not
// be checked (`has_unchecked`: UncheckedFinding::any()), else A.
Classification classify(FormatStatus format_status, const FilenameFinding& filename_finding,
                        const std::optional<PdfFinding>& pdf_finding, bool has_metadata,
                        bool has_redaction_residue = false, bool exceeds_single_file_limit = false,
                        bool has_pii = false, bool has_unchecked = false);

bool filename_needs_fix(const FilenameFinding& filename_finding);

}  // namespace kelvra
