/*
 * Reduces the findings about one file to a single class by early returns, where the first match
 * wins.
 */
#include "scanner/classifier.hpp"
#include "scanner/internal/classifier.hpp"

namespace kelvra {

bool filename_needs_fix(const FilenameFinding& f) {
  return f.exceeds_max_length || !f.forbidden_chars_found.empty();
}

bool _pdf_needs_fix(const std::optional<PdfFinding>& f) {
  // Without a finding there is nothing to fix here, so a PDF whose check did not finish must be
  // reported through has_unchecked.
  if (!f) return false;
  return f->has_password || f->has_permission_restriction || f->has_unsupported_page_size() ||
         !f->orientation_mismatch_pages.empty();
}

Classification classify(FormatStatus format_status, const FilenameFinding& filename_finding,
                        const std::optional<PdfFinding>& pdf_finding, bool has_metadata,
                        bool has_redaction_residue, bool exceeds_single_file_limit, bool has_pii,
                        bool has_unchecked) {
  // Must come before the next test, which would make a convertible file D; a mismatched extension
  // does end there, whatever the findings say.
  if (format_status == FormatStatus::CONVERTIBLE) return Classification::C_NEEDS_CONVERSION;
  if (format_status != FormatStatus::RECORD_READY) return Classification::D_UNSUPPORTED;
  if (filename_needs_fix(filename_finding) || _pdf_needs_fix(pdf_finding) || has_metadata ||
      has_redaction_residue || exceeds_single_file_limit || has_pii || has_unchecked)
    return Classification::B_NEEDS_FIX;
  return Classification::A_COMPLIANT;
}

}  // namespace kelvra
