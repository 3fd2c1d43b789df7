/*
 * Tells where a filled path puts paint: the box around its rectangles, and whether a given point
 * is painted. Without an outline the rectangles alone decide; with one, the winding number does,
 * so a hole can stay unpainted.
 */
#include <algorithm>

#include "platform/mupdf/pdf_content.hpp"

namespace kelvra::platform {

PdfBox PdfFilledPath::bounds() const {
  if (rects.empty()) return {};
  PdfBox b = rects.front();
  for (const PdfBox& r : rects) {
    b.x0 = std::min(b.x0, r.x0);
    b.top = std::min(b.top, r.top);
    b.x1 = std::max(b.x1, r.x1);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool PdfFilledPath::in_rects(double x, double y) const {
  return std::any_of(rects.begin(), rects.end(),
                     [&](const PdfBox& r) { return r.x0 <= x && x <= r.x1 && r.top <= y && y <= r.bottom; });
}

bool PdfFilledPath::paints(double x, double y) const {
  if (outline.empty()) return in_rects(x, y);
  // Winding number of every sub-path, each closed, around (x, y).
  int winding = 0;
  for (std::size_t s = 0; s < starts.size(); ++s) {
    const std::size_t begin = starts[s];
    const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : outline.size();
    for (std::size_t i = begin; i < end; ++i) {
      const PdfPoint a = outline[i];
      const PdfPoint b = outline[i + 1 < end ? i + 1 : begin];
      const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
      // An edge counts only when one end has a y up to the point's and the other a larger one, so
      // a corner shared by two edges is not counted twice and a level edge not at all.
      if (a.y <= y) {
        if (b.y > y && side > 0) ++winding;
      } else if (b.y <= y && side < 0) {
        --winding;
      }
    }
  }
  return even_odd ? (winding % 2 != 0) : (winding != 0);
}

}  // namespace kelvra::platform
