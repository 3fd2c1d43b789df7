#pragma once
// The filled rectangles of a painted path, under the path's own fill rule.
// Platform-internal (brings in MuPDF).

extern "C" {
#include <mupdf/fitz.h>
}

#include <cstddef>
#include <vector>

#include "platform/pdf_content.hpp"
#include "platform/pdf_page_budget.hpp"

namespace kelvra::platform {

// A filled path is taken apart into its sub-paths (curves flattened), each
// closed as the fill closes it. A sub-path that bounds an axis-aligned
// rectangle counts as a filled rectangle when the fill paints its interior
// under the path's own rule: the inner sub-path of a frame drawn as one path
// is a hole, not a covering box.
struct PathPoints {
  std::vector<fz_point> points;       // page space, all sub-paths one after another
  std::vector<std::size_t> starts;    // index of each sub-path's first point
  std::vector<unsigned char> curved;  // per sub-path: it has a curve
  std::vector<fz_rect> candidates;    // sub-paths that bound a rectangle
};

// The box of a rectangle given in any corner order.
PdfBox pdf_box(fz_rect r);

// Appends; false when memory ran out (never throws: it runs in MuPDF callbacks).
bool push_box(std::vector<PdfBox>* boxes, const PdfBox& box) noexcept;

// Appends the rectangles that a fill of `path` (under `ctm`) paints to `out`,
// counting them against `budget`; false when memory ran out. `scratch` is
// the caller's, reused for every path. Runs inside MuPDF's device callbacks.
bool collect_filled_rects(fz_context* ctx, const fz_path* path, bool even_odd, fz_matrix ctm, PathPoints* scratch,
                          std::vector<PdfBox>* out, PageBudget* budget);

}  // namespace kelvra::platform
