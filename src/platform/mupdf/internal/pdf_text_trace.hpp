#pragma once
// Whether covered characters can be seen: regions of one page rendered with
// MuPDF as they are and with the text left out, compared at the glyphs.
// Used by the page reading of pdf_content while the document is open.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mupdf/internal/mupdf_context.hpp"
#include "platform/mupdf/internal/pdf_page_drawing.hpp"
#include "platform/mupdf/pdf_content.hpp"

namespace kelvra::platform {

// Resolution of the comparison: the preview's, where the strokes of a 9 pt
// glyph are two pixels or more wide, so a visible character changes whole
// pixels rather than only anti-aliased edges.
inline constexpr float TRACE_DPI = 150;
// A pixel differs when one of its RGB channels moves by more than this
// (of 255): anti-aliasing noise stays below, a glyph in any visible
// colour on a contrasting ground is far above.
inline constexpr int TRACE_CHANNEL_TOLERANCE = 48;
// A glyph pixel is one that the character, drawn alone in opaque black on
// white, darkens below this grey (of 255): its edge pixels count only when
// mostly covered.
inline constexpr int TRACE_INK_LEVEL = 128;
// Text so small that no pixel reaches TRACE_INK_LEVEL (strokes thinner than
// a pixel, below about 5 pt) is compared at the pixels it darkens below this
// grey instead; only text that darkens none is invisible.
inline constexpr int TRACE_FAINT_INK_LEVEL = 224;
// Covered characters are hidden when removing them changes at most this
// share, in percent, of their glyph pixels: what the box's anti-aliased edge
// lets through, never a readable stroke. Their glyph pixels are counted in
// the characters' whole boxes, also where these stick out of the covering
// box: a stripe across the middle of a line hides only part of each letter.
inline constexpr int TRACE_HIDDEN_PERCENT = 3;

// Pixel memory that grows to the largest region asked for and is then
// reused: a fresh allocation per page cost more in page faults and clearing
// than drawing. Left uninitialised: every render clears what it draws on.
class PixelBuffer {
 public:
  unsigned char* reserve(std::size_t bytes) {
    if (bytes > size_) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<unsigned char[]>(bytes);
      size_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
};

// The renders' memory, kept by the document from page to page.
struct TraceBuffers {
  PixelBuffer as_is;
  PixelBuffer without_text;
  PixelBuffer text_only;
  std::vector<unsigned char> seen;
};

// One trace per request, in order, from renders of the page's recorded
// drawing (its content must be there); nothing for every request when a
// render fails (or `cookie` is raised meanwhile), nothing for a single
// request whose region is empty or beyond MAX_PAGE_TRACE_PIXELS, nor for the
// requests left when `deadline` passes or after the first `max_requests`.
std::vector<std::optional<TextTrace>> trace_page_text(fz_context* ctx, const PageDrawing& drawing,
                                                      fz_cookie* cookie,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const std::vector<TextTraceRequest>& requests,
                                                      std::size_t max_requests, TraceBuffers& buffers);

}  // namespace kelvra::platform
