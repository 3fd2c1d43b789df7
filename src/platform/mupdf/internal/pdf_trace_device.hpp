#pragma once
// The device that filters a page's drawing for one render of the covered-text
// verdict (pdf_text_trace): everything as it is, everything but the text, or
// the text alone in opaque black. Only the glyphs that reach into the
// rendered region are passed on.

#include "platform/mupdf/internal/mupdf_context.hpp"

namespace kelvra::platform {

enum class TracePass { AS_IS, WITHOUT_TEXT, TEXT_ONLY };

// What the WITHOUT_TEXT pass saw of the text it left out. The text is on top
// when nothing that paints comes after it where it lies, and it is opaque, in
// one colour, in no clip, group, soft mask or pattern tile, and not drawn
// with Type 3 glyphs: then the region as it is equals the region without the
// text with that colour laid over it, by the text's own coverage.
struct TraceTextOnTop {
  bool on_top = true;
  bool any_text = false;
  unsigned char rgb[3] = {0, 0, 0};  // the text's colour, when any_text
};

// The parts of a region's texts that reach into it, found by the region's
// first render and reused by the others: each render of the same region
// plays the same texts in the same order. Plain data, owned by the caller,
// freed with drop_trace_text_parts once the region is done.
struct TraceTextParts {
  const fz_text** texts = nullptr;
  fz_text** parts = nullptr;  // null where none of the text reaches in
  fz_rect* bounds = nullptr;  // where each part paints inside the region
  int count = 0;
  int capacity = 0;
  int next = 0;  // the entry the current render expects next
};

void drop_trace_text_parts(fz_context* ctx, TraceTextParts& parts);

// Filters into `target`; `area` is the rendered region in device pixels,
// `parts` the region's texts (see TraceTextParts).
fz_device* new_trace_device(fz_context* ctx, fz_device* target, TracePass pass, fz_rect area, TraceTextParts* parts);

// What a WITHOUT_TEXT device saw, once its drawing has been run.
TraceTextOnTop trace_text_on_top(fz_device* device);

// Whether a paint's colour space is one whose colours the covered-text
// checks take as they are (grey, RGB, CMYK), and whether a text draws with a
// Type 3 font, whose glyphs are drawings of their own. Neither the renders'
// device nor the paint log takes the colour of other paint as known.
bool plain_colorspace(fz_context* ctx, fz_colorspace* cs);
bool has_type3_font(fz_context* ctx, const fz_text* text);

// A known colour as the covered-text checks compare it: converted to RGB and
// each channel taken to a byte. The renders' device and the paint log must
// agree on it to the byte.
void trace_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params, unsigned char out[3]);

// A glyph's placing matrix (the span's, moved to the item) and its bounds on
// the page as MuPDF's own renders cull with them.
fz_matrix glyph_matrix(const fz_text_span* span, const fz_text_item& item);
fz_rect glyph_bounds(fz_context* ctx, const fz_text_span* span, const fz_text_item& item, fz_matrix ctm);

}  // namespace kelvra::platform
