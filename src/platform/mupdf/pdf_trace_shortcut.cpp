#include "platform/mupdf/internal/pdf_trace_shortcut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block; what the draws need is made before.

namespace kelvra::platform {
namespace {

// Anti-aliasing spreads both a glyph and what is painted later by a pixel;
// the renders take what lies within two of the region (pdf_trace_device).
constexpr float _SPREAD = 2;
// A rectangle's pixel counts as wholly painted when it lies this far inside
// its edges: the rasteriser places an edge to a fraction of a pixel.
constexpr float _EDGE = 0.25f;
// Levels (of 255) by which the colours that anti-aliased edges mix beneath
// the text may stray beyond the fills' own colours, by rounding.
constexpr int _MIX_SLACK = 4;
// Levels beyond the tolerance that a change must reach to count as sure:
// the renders round the glyph's coverage and the colours on their own.
constexpr int _SURE_MARGIN = 8;

bool _meets(fz_rect a, fz_rect b) { return !fz_is_empty_rect(fz_intersect_rect(a, b)); }

// What the log holds within reach of the request's pixels, in drawing order:
// the texts, each filled one with its glyphs there, and the paintings.
struct _Near {
  std::vector<const LoggedText*> texts;
  std::vector<std::vector<std::size_t>> glyphs;  // per text; empty for stroked and clipping ones
  std::vector<const LoggedPaint*> paints;
  std::size_t first_text = std::numeric_limits<std::size_t>::max();
  std::size_t last_text = 0;
};

_Near _near(const PaintLog& log, fz_rect reach) {
  _Near near;
  const std::vector<std::size_t> glyphs = log.glyphs_within(reach);
  std::size_t g = 0;
  for (std::size_t i = 0; i < log.texts().size(); ++i) {
    const LoggedText& t = log.texts()[i];
    std::vector<std::size_t> own;
    for (; g < glyphs.size() && log.glyphs()[glyphs[g]].text == i; ++g) own.push_back(glyphs[g]);
    const bool reaches = t.kind == LoggedText::Kind::FILL ? !own.empty() : _meets(t.bounds, reach);
    if (!reaches) continue;
    near.texts.push_back(&t);
    near.glyphs.push_back(std::move(own));
    near.first_text = std::min(near.first_text, t.order);
    near.last_text = std::max(near.last_text, t.order);
  }
  for (const LoggedPaint& p : log.paints()) {
    if (_meets(p.bounds, reach)) near.paints.push_back(&p);
  }
  return near;
}

// ---- the text alone ----------------------------------------------------------

void _copy_glyph(fz_context* ctx, fz_text* out, const LoggedGlyph& g) {
  const fz_text_span* span = g.span;
  const fz_text_item& item = span->items[g.item];
  fz_matrix trm = span->trm;
  trm.e = item.x;
  trm.f = item.y;
  fz_show_glyph(ctx, out, span->font, trm, item.gid, item.ucs, span->wmode, span->bidi_level,
                static_cast<fz_bidi_direction>(span->markup_dir), static_cast<fz_text_language>(span->language));
}

// The glyphs given (of one filled text), as a new text.
fz_text* _part(fz_context* ctx, const PaintLog& log, const std::vector<std::size_t>& glyphs) {
  fz_text* part = fz_new_text(ctx);
  fz_try(ctx) {
    for (const std::size_t g : glyphs) _copy_glyph(ctx, part, log.glyphs()[g]);
  }
  fz_catch(ctx) {
    fz_drop_text(ctx, part);
    fz_rethrow(ctx);
  }
  return part;
}

const float _BLACK[FZ_MAX_COLORS] = {0};

// Draws the texts into `out` over `area` as the text-only render does: in
// opaque black on white, each text that paints and is no soft mask's
// definition, clips left out. False when MuPDF failed.
bool _draw_text_only(fz_context* ctx, const PaintLog& log, const _Near& near, fz_irect area, unsigned char* out) {
  fz_pixmap* pix = nullptr;
  fz_device* draw = nullptr;
  fz_text* part = nullptr;
  bool ok = true;
  fz_var(pix);
  fz_var(draw);
  fz_var(part);
  fz_var(ok);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), area, nullptr, 0, out);
    fz_clear_pixmap_with_value(ctx, pix, 255);
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    for (std::size_t i = 0; i < near.texts.size(); ++i) {
      const LoggedText* t = near.texts[i];
      if (t->place.in_mask || t->kind == LoggedText::Kind::CLIP || t->alpha <= 0) continue;
      if (t->kind == LoggedText::Kind::STROKE) {
        fz_stroke_text(ctx, draw, t->text, t->stroke, t->ctm, fz_device_gray(ctx), _BLACK, 1, t->params);
        continue;
      }
      part = _part(ctx, log, near.glyphs[i]);
      fz_fill_text(ctx, draw, part, t->ctm, fz_device_gray(ctx), _BLACK, 1, t->params);
      fz_drop_text(ctx, part);
      part = nullptr;
    }
    fz_close_device(ctx, draw);
  }
  fz_always(ctx) {
    fz_drop_text(ctx, part);
    fz_drop_device(ctx, draw);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// ---- under a flat opaque rectangle -------------------------------------------

// The pixels wholly inside a rectangle.
fz_irect _inside(fz_rect r) {
  return fz_irect{static_cast<int>(std::ceil(r.x0 + _EDGE)), static_cast<int>(std::ceil(r.y0 + _EDGE)),
                  static_cast<int>(std::floor(r.x1 - _EDGE)), static_cast<int>(std::floor(r.y1 - _EDGE))};
}

// The insides of the flat opaque rectangles drawn after every text that
// reaches here: removing the text changes none of their pixels, since each
// paints its own colour whatever lies beneath and what is painted after it
// is the same with and without the text.
std::vector<fz_irect> _covers(const _Near& near, fz_irect area) {
  std::vector<fz_irect> covers;
  for (const LoggedPaint* p : near.paints) {
    if (p->kind != LoggedPaint::Kind::FLAT_RECT || p->order < near.last_text) continue;
    const fz_irect inside = fz_intersect_irect(_inside(fz_intersect_rect(p->bounds, p->place.clip)), area);
    if (!fz_is_empty_irect(inside)) covers.push_back(inside);
  }
  return covers;
}

bool _in(fz_irect r, int x, int y) { return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1; }

// ---- on top of flat fills ----------------------------------------------------

// The last flat opaque rectangle of known colour drawn before the texts
// whose inside holds all of `reach`, if any: nothing painted before it shows there.
const LoggedPaint* _cell(const _Near& near, fz_rect reach) {
  const LoggedPaint* cell = nullptr;
  for (const LoggedPaint* p : near.paints) {
    if (p->kind != LoggedPaint::Kind::FLAT_RECT || !p->known_colour || p->order > near.first_text) continue;
    const fz_irect inside = _inside(fz_intersect_rect(p->bounds, p->place.clip));
    if (inside.x0 <= reach.x0 && inside.y0 <= reach.y0 && reach.x1 <= inside.x1 && reach.y1 <= inside.y1) cell = p;
  }
  return cell;
}

// The least change, over the channel that gives most, that the text makes
// against any mixture of white and the fills beneath it, after what
// multiplies over it; none (0) when the text is not opaque, in one colour,
// unclipped and under nothing but multiplying fills there.
int _contrast(const PaintLog& log, const _Near& near, fz_rect reach) {
  if (log.colours_mixed_elsewhere() || near.texts.empty()) return 0;
  const LoggedText& first = *near.texts.front();
  for (const LoggedText* t : near.texts) {
    const fz_rect clip = fz_intersect_rect(t->place.clip, reach);
    const bool unclipped = clip.x0 == reach.x0 && clip.y0 == reach.y0 && clip.x1 == reach.x1 && clip.y1 == reach.y1;
    if (t->kind != LoggedText::Kind::FILL || !t->plain_colour || !t->place.plain || t->place.in_mask || !unclipped || !std::equal(t->rgb, t->rgb + 3, first.rgb)) {
      return 0;
    }
  }
  // White, the page, lies beneath unless a flat opaque cell covers all of it.
  const LoggedPaint* cell = _cell(near, reach);
  int lo[3] = {255, 255, 255};
  int hi[3] = {255, 255, 255};
  if (cell != nullptr) {
    std::copy(cell->rgb, cell->rgb + 3, lo);
    std::copy(cell->rgb, cell->rgb + 3, hi);
  }
  // What multiplies over all the texts keeps at least this share of each
  // channel's change: a highlighter's yellow keeps all of red and green.
  double kept[3] = {1, 1, 1};
  for (const LoggedPaint* p : near.paints) {
    if (cell != nullptr && p->order < cell->order) continue;  // painted over by the cell
    if (!p->known_colour) return 0;
    if (p->order > near.first_text) {
      if (p->kind != LoggedPaint::Kind::MULTIPLY || p->order < near.last_text) return 0;
      for (int c = 0; c < 3; ++c) kept[c] *= p->rgb[c] / 255.0;
      continue;
    }
    if (p->kind != LoggedPaint::Kind::FLAT_RECT && p->kind != LoggedPaint::Kind::FILL) return 0;
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min<int>(lo[c], p->rgb[c]);
      hi[c] = std::max<int>(hi[c], p->rgb[c]);
    }
  }
  int best = 0;
  for (int c = 0; c < 3; ++c) {
    const int text = first.rgb[c];
    int distance = 0;
    if (lo[c] - _MIX_SLACK > text) distance = lo[c] - _MIX_SLACK - text;
    if (text > hi[c] + _MIX_SLACK) distance = text - hi[c] - _MIX_SLACK;
    // Multiplying rounds each of the two values once more.
    best = std::max(best, static_cast<int>(std::floor(distance * kept[c])) - (kept[c] < 1 ? 2 : 0));
  }
  return best;
}

}  // namespace

std::optional<TextTrace> trace_without_render(fz_context* ctx, const PaintLog& log, fz_irect area,
                                              const TextTraceRequest& request, TraceBuffers& buffers) {
  if (log.unusual() || fz_is_empty_irect(area)) return std::nullopt;
  const fz_rect reach = fz_expand_rect(fz_rect_from_irect(area), _SPREAD);
  const _Near near = _near(log, reach);
  const std::size_t pixels =
      static_cast<std::size_t>(area.x1 - area.x0) * static_cast<std::size_t>(area.y1 - area.y0);
  unsigned char* grey = buffers.text_only.reserve(pixels);
  if (!_draw_text_only(ctx, log, near, area, grey)) return std::nullopt;
  const std::vector<fz_irect> covers = _covers(near, area);
  const int contrast = _contrast(log, near, reach);
  const TextOnlyPixels text{grey, area};
  return glyph_pixel_verdict(request, area, text, buffers.seen, [&](std::size_t i, int x, int y) {
    for (const fz_irect& c : covers) {
      if (_in(c, x, y)) return PixelChange::NO;
    }
    const int coverage = 256 - (grey[i] * 256 + 127) / 255;  // of 256, as the renders take it
    if (contrast * coverage > (TRACE_CHANNEL_TOLERANCE + _SURE_MARGIN) * 256) return PixelChange::YES;
    return PixelChange::UNSURE;
  });
}

}  // namespace kelvra::platform
