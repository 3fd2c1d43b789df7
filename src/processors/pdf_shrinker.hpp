#pragma once
// A PDF copy made smaller: the last step on a PDF (after merging, cleaning
// and stamping), so that a scanned bundle over the service's single-file
// limit can still be submitted. See PdfEditDocument::shrink for what
// changes and what does not.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/qpdf/pdf_writer.hpp"
#include "processors/output_planner.hpp"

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

// The sizes a PDF item's copy would have before and after its shrink,
// worked out without writing anything anywhere: the item's sources are
// read, merged and cleaned in memory as its write would, shrunk, and the
// result's bytes counted as they are made. Of the item's other steps the
// stamp (a few kilobytes) and the removal of hidden text are left out.
// For a plain copy of one source, `after` is exactly what shrink_pdf_file
// gives. Nothing once *stop is set (the estimate is then cut short);
// errors as the write's (Error naming the source and the step).
std::optional<ShrinkSizes> estimate_shrink(const PlannedCopy& item, const std::atomic<bool>* stop = nullptr,
                                           const platform::PdfShrinkSettings& settings = {});

}  // namespace kelvra
