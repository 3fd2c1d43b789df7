#include "platform/mupdf/internal/pdf_trace_shortcut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/mupdf/internal/pdf_trace_device.hpp"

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
  fz_show_glyph(ctx, out, span->font, glyph_matrix(span, item), item.gid, item.ucs, span->wmode, span->bidi_level,
                static_cast<fz_bidi_direction>(span->markup_dir), static_cast<fz_text_language>(span->language));
}

const float _BLACK[FZ_MAX_COLORS] = {0};

// One thing the text-only render draws: a glyph of a filled text, or a
// stroked text whole.
struct _Unit {
  const LoggedText* text;
  std::size_t glyph;  // in PaintLog::glyphs; for a stroked text unused
  fz_rect bounds;
};

bool _meets_box(fz_rect a, fz_rect b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// A box far inside MuPDF's infinite and empty ones, as a glyph's bounds are.
bool _ordinary(fz_rect r) {
  constexpr float far = 1e7f;
  return r.x0 <= r.x1 && r.y0 <= r.y1 && r.x0 > -far && r.y0 > -far && r.x1 < far && r.y1 < far;
}

// The texts near a request as the text-only render draws them, in opaque
// black on white, each text that paints and is no soft mask's definition,
// clips left out; drawn in their order, but only as far as the pixels read
// so far need: once the first characters show, the rest is never drawn.
// Each pixel read has all that reaches it drawn, in the same order, so it is
// the same as when everything is drawn at once. Made outside fz_try blocks.
class _TextOnly {
 public:
  _TextOnly(fz_context* ctx, const PaintLog& log, const _Near& near) : ctx_(ctx), log_(log) {
    for (std::size_t i = 0; i < near.texts.size(); ++i) {
      const LoggedText* t = near.texts[i];
      if (t->place.in_mask || t->kind == LoggedText::Kind::CLIP || t->alpha <= 0) continue;
      if (t->kind == LoggedText::Kind::STROKE) {
        units_.push_back({t, 0, t->bounds});
        continue;
      }
      for (const std::size_t g : near.glyphs[i]) units_.push_back({t, g, log.glyphs()[g].bounds});
    }
    for (std::size_t u = 0; u < units_.size(); ++u) {
      if (!_ordinary(units_[u].bounds)) first_needed_ = u + 1;
    }
  }
  ~_TextOnly() {
    fz_drop_text(ctx_, part_);
    fz_drop_device(ctx_, draw_);
    fz_drop_pixmap(ctx_, pix_);
  }
  _TextOnly(const _TextOnly&) = delete;
  _TextOnly& operator=(const _TextOnly&) = delete;

  // White over `area`, in `out`. False when MuPDF failed.
  bool begin(fz_irect area, unsigned char* out) {
    fz_context* ctx = ctx_;
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
      pix_ = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), area, nullptr, 0, out);
      fz_clear_pixmap_with_value(ctx, pix_, 255);
      draw_ = fz_new_draw_device(ctx, fz_identity, pix_);
    }
    fz_catch(ctx) { ok = false; }
    failed_ = !ok;
    return ok;
  }

  // Draws what reaches the pixels of `box` (within the spread of them) and
  // everything before it, unless that is drawn already. Each draw takes a
  // few units more than needed, twice as many each time: a call costs as
  // much as a few glyphs, and the boxes that follow need the units that
  // follow. A unit whose bounds are no ordinary box is drawn with the first.
  void draw_for(fz_irect box) {
    std::size_t needed = first_needed_;
    const fz_rect reach = fz_expand_rect(fz_rect_from_irect(box), _SPREAD);
    for (std::size_t u = units_.size(); u > std::max(needed, drawn_); --u) {
      if (_meets_box(units_[u - 1].bounds, reach)) {
        needed = u;
        break;
      }
    }
    if (needed <= drawn_) return;
    _draw_first(std::min(units_.size(), std::max(needed, drawn_ + step_)));
    step_ *= 2;
  }

  // Whether every draw asked for was made.
  bool end() {
    if (failed_) return false;
    fz_context* ctx = ctx_;
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) { fz_close_device(ctx, draw_); }
    fz_catch(ctx) { ok = false; }
    return ok;
  }

 private:
  // Draws the units up to `count`, each filled text's run of glyphs at once.
  void _draw_first(std::size_t count) {
    if (failed_ || count <= drawn_) return;
    fz_context* ctx = ctx_;
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
      while (drawn_ < count) {
        const LoggedText* t = units_[drawn_].text;
        if (t->kind == LoggedText::Kind::STROKE) {
          fz_stroke_text(ctx, draw_, t->text, t->stroke, t->ctm, fz_device_gray(ctx), _BLACK, 1, t->params);
          ++drawn_;
          continue;
        }
        part_ = fz_new_text(ctx);
        for (; drawn_ < count && units_[drawn_].text == t; ++drawn_) {
          _copy_glyph(ctx, part_, log_.glyphs()[units_[drawn_].glyph]);
        }
        fz_fill_text(ctx, draw_, part_, t->ctm, fz_device_gray(ctx), _BLACK, 1, t->params);
        fz_drop_text(ctx, part_);
        part_ = nullptr;
      }
    }
    fz_catch(ctx) { ok = false; }
    failed_ = !ok;
  }

  fz_context* ctx_;
  const PaintLog& log_;
  std::vector<_Unit> units_;
  std::size_t first_needed_ = 0;
  std::size_t drawn_ = 0;
  std::size_t step_ = 4;
  bool failed_ = false;
  fz_pixmap* pix_ = nullptr;
  fz_device* draw_ = nullptr;
  fz_text* part_ = nullptr;  // held only while it is being drawn
};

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

// Whether a painting is drawn over some of the texts and is not a fill that
// multiplies over all of them: where it paints, what the text changes is not
// known without rendering.
bool _over_text(const _Near& near, const LoggedPaint& p) {
  return p.order > near.first_text &&
         !(p.kind == LoggedPaint::Kind::MULTIPLY && p.order >= near.last_text && p.known_colour);
}

// The pixels that a painting over the text may reach: those its bounds
// touch, widened by the spread of anti-aliasing; all of them for bounds
// that are no ordinary box.
fz_irect _reached(fz_rect b) {
  if (!_ordinary(b)) return fz_infinite_irect;
  return fz_irect{static_cast<int>(std::floor(b.x0 - _SPREAD)), static_cast<int>(std::floor(b.y0 - _SPREAD)),
                  static_cast<int>(std::ceil(b.x1 + _SPREAD)), static_cast<int>(std::ceil(b.y1 + _SPREAD))};
}

// The least change, over the channel that gives most, that the text makes
// against any mixture of white and the fills beneath it, after what
// multiplies over it; none (0) when the text is not opaque, in one colour,
// unclipped and under nothing but multiplying fills there. With
// `beside_over`, for the pixels that no painting over the text reaches:
// such a painting changes nothing there, in either render.
int _contrast(const PaintLog& log, const _Near& near, fz_rect reach, bool beside_over) {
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
    if (beside_over && _over_text(near, *p)) continue;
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
  _TextOnly text_only(ctx, log, near);
  if (!text_only.begin(area, grey)) return std::nullopt;
  const std::vector<fz_irect> covers = _covers(near, area);
  // A box drawn over part of a shaded row leaves the rest of the row's text
  // on top of its cell: the contrast holds beside what is drawn over it.
  const int contrast = _contrast(log, near, reach, false);
  const int beside = contrast > 0 ? contrast : _contrast(log, near, reach, true);
  std::vector<fz_irect> over;
  if (beside > contrast) {
    for (const LoggedPaint* p : near.paints) {
      if (_over_text(near, *p)) over.push_back(_reached(p->bounds));
    }
  }
  const TextOnlyPixels text{grey, area};
  const std::optional<TextTrace> verdict = glyph_pixel_verdict(
      request, area, text, buffers.seen,
      [&](std::size_t i, int x, int y) {
        for (const fz_irect& c : covers) {
          if (_in(c, x, y)) return PixelChange::NO;
        }
        const bool reached = std::any_of(over.begin(), over.end(), [&](fz_irect r) { return _in(r, x, y); });
        const int sure = reached ? contrast : beside;
        const int coverage = 256 - (grey[i] * 256 + 127) / 255;  // of 256, as the renders take it
        if (sure * coverage > (TRACE_CHANNEL_TOLERANCE + _SURE_MARGIN) * 256) return PixelChange::YES;
        return PixelChange::UNSURE;
      },
      [&](fz_irect box) { text_only.draw_for(box); });
  if (!text_only.end()) return std::nullopt;
  return verdict;
}

}  // namespace kelvra::platform
