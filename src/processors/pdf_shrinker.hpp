#pragma once
// A PDF copy made smaller: the last step on a PDF (after merging, cleaning
// and stamping), so that a scanned bundle over the service's single-file
// limit can still be submitted. See PdfEditDocument::shrink for what
// changes and what does not.

#include <cstdint>
#include <filesystem>

#include "platform/qpdf/pdf_writer.hpp"

namespace kelvra {

struct ShrinkOutcome {
  std::int64_t bytes_before = 0;
  std::int64_t bytes_after = 0;  // equal to bytes_before when shrinking gained nothing
  platform::PdfShrinkFigures figures;
};

// Writes dest from src made smaller; when the result would not be smaller
// than src, dest gets src's own bytes, so that the step never makes a file
// larger. dest may be src. Errors go to the caller (Error with step SHRINK
// for a PDF that qpdf cannot handle); the source is never changed.
ShrinkOutcome shrink_pdf_file(const std::filesystem::path& src, const std::filesystem::path& dest,
                              const platform::PdfShrinkSettings& settings = {});

}  // namespace kelvra
