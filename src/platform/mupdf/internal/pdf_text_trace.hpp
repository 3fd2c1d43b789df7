#pragma once
// Whether covered characters can be seen: regions of one page rendered with
// MuPDF as they are and with the text left out, compared at the glyphs. The
// common cases are settled first, without rendering, from a log of what the
// page paints (pdf_trace_shortcut); both give the same verdicts. Used by the
// page reading of pdf_content while the document is open.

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

// How removing the text moves one glyph pixel, as far as it is known.
enum class PixelChange { NO, YES, UNSURE };

// The pixels (at TRACE_DPI) that a box in page space touches.
fz_irect trace_pixels(const PdfBox& box);

// The pixels of the page's text alone (opaque black on white, one grey byte
// each) over `text_area`, and what the verdict reads of them.
struct TextOnlyPixels {
  const unsigned char* grey = nullptr;
  fz_irect area = fz_empty_irect;
};

// For verdicts whose text-only pixels are all there from the start.
struct AllPixelsDrawn {
  void operator()(fz_irect) const {}
};

// The verdict from the covered characters' glyph pixels within `area` (inside
// text.area), each visited once however many glyph boxes overlap there:
// `change(i, x, y)` says how the text moves pixel (x, y), text.grey[i].
// `before(g)` is called before the pixels of each glyph's box `g` (within
// `area`) are read, so that the text-only pixels there may be drawn only
// then: most covered text that shows is told from its first few characters.
// Nothing when the pixels whose change is unsure decide it.
template <typename Change, typename Before = AllPixelsDrawn>
std::optional<TextTrace> glyph_pixel_verdict(const TextTraceRequest& request, fz_irect area,
                                             const TextOnlyPixels& text, std::vector<unsigned char>& seen,
                                             Change change, Before before = {}) {
  const int width = area.x1 - area.x0;
  const int text_width = text.area.x1 - text.area.x0;
  seen.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(area.y1 - area.y0), 0);
  // Glyph pixels, changed ones and unsure ones among them, at the full and at the faint ink level.
  std::size_t glyph_pixels[2] = {0, 0};
  std::size_t changed[2] = {0, 0};
  std::size_t unsure[2] = {0, 0};
  // The pixels of the glyph boxes not walked yet, those where boxes overlap
  // counted for each: no more glyph pixels than these can still come.
  std::size_t left = 0;
  std::vector<fz_irect> boxes(request.glyphs.size());
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const fz_irect g = fz_intersect_irect(trace_pixels(request.glyphs[k]), area);
    boxes[k] = g;
    if (!fz_is_empty_irect(g)) left += static_cast<std::size_t>(g.x1 - g.x0) * static_cast<std::size_t>(g.y1 - g.y0);
  }
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const fz_irect g = boxes[k];
    if (fz_is_empty_irect(g)) continue;
    before(g);
    for (int y = g.y0; y < g.y1; ++y) {
      // Once more full-ink pixels have changed than the hidden share of all
      // those that can still come, the characters show however the rest
      // turns out: most covered text that shows is told after a few rows.
      if (changed[0] * 100 > (glyph_pixels[0] + left) * TRACE_HIDDEN_PERCENT) return TextTrace::SHOWN;
      left -= static_cast<std::size_t>(g.x1 - g.x0);
      unsigned char* visited = seen.data() + static_cast<std::size_t>(y - area.y0) * width - area.x0;
      const std::size_t row = static_cast<std::size_t>(y - text.area.y0) * text_width - text.area.x0;
      for (int x = g.x0; x < g.x1; ++x) {
        if (visited[x] != 0) continue;
        visited[x] = 1;
        const std::size_t i = row + x;
        if (text.grey[i] >= TRACE_FAINT_INK_LEVEL) continue;
        const PixelChange moved = change(i, x, y);
        const int level = text.grey[i] < TRACE_INK_LEVEL ? 0 : 1;
        for (int l = level; l < 2; ++l) {
          ++glyph_pixels[l];
          if (moved == PixelChange::YES) ++changed[l];
          if (moved == PixelChange::UNSURE) ++unsure[l];
        }
      }
    }
  }
  const int l = glyph_pixels[0] > 0 ? 0 : 1;
  if (glyph_pixels[l] == 0) return TextTrace::INVISIBLE;
  const auto hidden = [&](std::size_t n) { return n * 100 <= glyph_pixels[l] * TRACE_HIDDEN_PERCENT; };
  if (hidden(changed[l]) != hidden(changed[l] + unsure[l])) return std::nullopt;
  return hidden(changed[l]) ? TextTrace::HIDDEN : TextTrace::SHOWN;
}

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
