#pragma once
// The filled rectangles of a painted path, under the path's own fill rule.
// Internal to platform/mupdf (brings in MuPDF).

extern "C" {
#include <mupdf/fitz.h>
}

#include <cstddef>
#include <vector>

#include "platform/mupdf/internal/pdf_page_budget.hpp"
#include "platform/mupdf/pdf_content.hpp"

namespace kelvra::platform {

// A filled path is taken apart into its sub-paths (curves flattened), each
// closed as the fill closes it. The sub-paths that bound an axis-aligned
// rectangle are what may cover text; where there are several sub-paths, the
// whole outline is kept for the fill rule (PdfFilledPath::paints).
struct PathPoints {
  std::vector<fz_point> points;       // page space, all sub-paths one after another
  std::vector<std::size_t> starts;    // index of each sub-path's first point
  std::vector<unsigned char> curved;  // per sub-path: it has a curve
  std::vector<fz_rect> candidates;    // sub-paths that bound a rectangle
};

// The box of a rectangle given in any corner order.
PdfBox pdf_box(fz_rect r);

// Appends a fill of `path` (under `ctm`) to `out` when it draws rectangles,
// counting them against `budget`; false when memory ran out. `scratch` is
// the caller's, reused for every path. Runs inside MuPDF's device callbacks.
bool collect_filled_path(fz_context* ctx, const fz_path* path, bool even_odd, fz_matrix ctm, PathPoints* scratch,
                         std::vector<PdfFilledPath>* out, PageBudget* budget);

}  // namespace kelvra::platform
