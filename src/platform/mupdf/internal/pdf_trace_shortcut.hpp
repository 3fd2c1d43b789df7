#pragma once
// The covered-text verdict of the common cases without rendering the page
// (pdf_text_trace): from the page's paint log and the text alone drawn over
// the covered characters, the verdict that the renders would give, when the
// log settles it. Two cases are settled:
// - the text lies under a flat opaque rectangle drawn after it, with no text
//   drawn after that rectangle there: removing the text changes no pixel
//   inside the rectangle, so the covered characters are hidden unless more
//   of their glyph pixels than the renders' allowance lie outside it;
// - the text is opaque, of one colour, unclipped and drawn last there, over
//   flat fills of known colours: each glyph pixel changes by at least the
//   colours' distance times the glyph's coverage, so the characters show
//   when enough of their pixels change by more than the tolerance.
// Whatever else lies there (images, shadings, soft masks, blending groups,
// clips that are not rectangles, annotations' appearances) leaves the
// verdict to the renders. Internal to platform/mupdf (brings in MuPDF).

#include <optional>

#include "platform/mupdf/internal/pdf_paint_log.hpp"
#include "platform/mupdf/internal/pdf_text_trace.hpp"

namespace kelvra::platform {

// The verdict of `request` over `area` (its glyphs' pixels, device space at
// TRACE_DPI, as the renders take it), or nothing when the log cannot settle
// it or MuPDF failed. The text alone is drawn into `buffers`.
std::optional<TextTrace> trace_without_render(fz_context* ctx, const PaintLog& log, fz_irect area,
                                              const TextTraceRequest& request, TraceBuffers& buffers);

}  // namespace kelvra::platform
