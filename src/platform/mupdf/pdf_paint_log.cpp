#include "platform/mupdf/internal/pdf_paint_log.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/mupdf/internal/pdf_trace_device.hpp"
#include "platform/mupdf/internal/pdf_watchdog.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives in
// a device callback or inside an fz_try block, and no C++ exception leaves
// one (a vector that cannot grow becomes an fz_throw).

namespace kelvra::platform {
namespace {

// Clips, soft masks, groups and tiles open at once that the log follows;
// deeper drawings are not settled from it.
constexpr int _MAX_DEPTH = 64;

// Entries the log keeps of each kind on one page (paints, texts, glyphs near
// the covered rows), and four times as many in the glyphs' row index. A page
// that needs more is left to the renders, whose pictures the engine's memory
// limit bounds: a damaged or hostile page of millions of tall glyphs would
// otherwise grow the log by hundreds of megabytes. An ordinary page logs a
// few thousand.
constexpr std::size_t _MAX_LOG_ENTRIES = 1'000'000;
std::atomic<std::size_t> g_log_limit{_MAX_LOG_ENTRIES};

// A glyph's bounds under a span's matrix without the glyph's own place, by
// glyph id, for the quick look whether the glyph comes near the covered
// characters at all (_keep_glyphs).
constexpr int _SHAPES = 256;
struct _Shape {
  int gid;
  unsigned serial;  // the span it was taken for
  fz_rect bounds;
};

// Logs what it is given. Plain data.
struct _Logger {
  fz_device super;
  PaintLog* log;
  fz_rect area;  // device space: glyphs are kept where they reach into it
  PaintPlace open[_MAX_DEPTH];  // open[0]: the page, nothing open
  int depth;
  int too_deep;  // levels opened past _MAX_DEPTH
  _Shape shapes[_SHAPES];
  unsigned span_serial;
};

_Logger* _l(fz_device* dev) { return reinterpret_cast<_Logger*>(dev); }
PaintPlace _here(fz_device* dev) { return _l(dev)->open[_l(dev)->depth]; }

void _open(fz_device* dev, PaintPlace place) {
  _Logger* l = _l(dev);
  if (l->too_deep > 0 || l->depth + 1 >= _MAX_DEPTH) {
    ++l->too_deep;
    l->log->mark_unusual();
    return;
  }
  l->open[++l->depth] = place;
}
void _close(fz_device* dev) {
  _Logger* l = _l(dev);
  if (l->too_deep > 0) --l->too_deep;
  else if (l->depth > 0) --l->depth;
}
PaintPlace _not_plain(fz_device* dev) {
  PaintPlace place = _here(dev);
  place.plain = false;
  place.multiplied = false;
  return place;
}

// ---- one rectangle -------------------------------------------------------

// Walker state; plain data.
struct _RectWalk {
  fz_matrix ctm;
  fz_point points[5];
  int count;
  int subpaths;
  bool other;  // a curve, or more points than a rectangle has
};

void _point(_RectWalk* w, float x, float y) {
  if (w->count >= 5) {
    w->other = true;
    return;
  }
  w->points[w->count++] = fz_transform_point_xy(x, y, w->ctm);
}
void _rmoveto(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<_RectWalk*>(arg);
  ++w->subpaths;
  _point(w, x, y);
}
void _rlineto(fz_context*, void* arg, float x, float y) { _point(static_cast<_RectWalk*>(arg), x, y); }
void _rcurveto(fz_context*, void* arg, float, float, float, float, float, float) {
  static_cast<_RectWalk*>(arg)->other = true;
}
void _rclosepath(fz_context*, void*) {}
void _rrectto(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
  auto* w = static_cast<_RectWalk*>(arg);
  ++w->subpaths;
  _point(w, x0, y0);
  _point(w, x1, y0);
  _point(w, x1, y1);
  _point(w, x0, y1);
}

// Whether the path is one axis-aligned rectangle under `ctm`, which it then gives.
bool _single_rect(fz_context* ctx, const fz_path* path, fz_matrix ctm, fz_rect* rect) {
  fz_path_walker walker{};
  walker.moveto = _rmoveto;
  walker.lineto = _rlineto;
  walker.curveto = _rcurveto;
  walker.closepath = _rclosepath;
  walker.rectto = _rrectto;
  _RectWalk w{};
  w.ctm = ctm;
  fz_walk_path(ctx, path, &walker, &w);
  if (w.other || w.subpaths != 1 || w.count < 4) return false;
  // Back to the start at the end is the same rectangle.
  if (w.count == 5 && (w.points[4].x != w.points[0].x || w.points[4].y != w.points[0].y)) return false;
  for (int i = 0; i < 4; ++i) {
    const fz_point a = w.points[i];
    const fz_point b = w.points[(i + 1) % 4];
    if (a.x != b.x && a.y != b.y) return false;  // a slanted side
  }
  fz_rect r = fz_empty_rect;
  for (int i = 0; i < 4; ++i) r = fz_include_point_in_rect(r, w.points[i]);
  // Opposite corners, not a degenerate line.
  if (!(r.x1 > r.x0 && r.y1 > r.y0)) return false;
  // Each corner once: a path that goes back along a side encloses nothing.
  const fz_point corners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
  for (const fz_point corner : corners) {
    int seen = 0;
    for (int i = 0; i < 4; ++i) seen += w.points[i].x == corner.x && w.points[i].y == corner.y ? 1 : 0;
    if (seen != 1) return false;
  }
  *rect = r;
  return true;
}

// ---- paints ----------------------------------------------------------------

void _paint(fz_context* ctx, fz_device* dev, LoggedPaint::Kind kind, fz_rect bounds, fz_colorspace* cs,
            const float* color, fz_color_params params) {
  _Logger* l = _l(dev);
  if (fz_is_empty_rect(fz_intersect_rect(bounds, l->area))) return;  // reaches no covered character
  LoggedPaint paint;
  paint.kind = kind;
  paint.order = l->log->next_order();
  paint.bounds = bounds;
  paint.place = _here(dev);
  if (kind != LoggedPaint::Kind::OTHER && paint.place.multiplied && !paint.place.in_mask) {
    paint.kind = LoggedPaint::Kind::MULTIPLY;
  } else if (kind != LoggedPaint::Kind::OTHER && (!paint.place.plain || paint.place.in_mask)) {
    // Under a soft mask or another blending group, its colour is not what shows.
    paint.kind = LoggedPaint::Kind::OTHER;
  }
  if (paint.kind != LoggedPaint::Kind::OTHER && plain_colorspace(ctx, cs)) {
    paint.known_colour = true;
    trace_rgb(ctx, cs, color, params, paint.rgb);
  }
  l->log->add_paint(paint);
}

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  if (alpha <= 0) return;  // paints nothing in any render
  fz_rect rect;
  if (alpha == 1 && _single_rect(ctx, path, ctm, &rect)) {
    _paint(ctx, dev, LoggedPaint::Kind::FLAT_RECT, rect, cs, color, params);
  } else {
    _paint(ctx, dev, LoggedPaint::Kind::FILL, fz_bound_path(ctx, path, nullptr, ctm), cs, color, params);
  }
}
void _stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  if (alpha <= 0) return;
  _paint(ctx, dev, LoggedPaint::Kind::FILL, fz_bound_path(ctx, path, stroke, ctm), cs, color, params);
}
void _other(fz_context* ctx, fz_device* dev, fz_rect bounds) {
  _paint(ctx, dev, LoggedPaint::Kind::OTHER, bounds, nullptr, nullptr, fz_default_color_params);
}
void _fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float, fz_color_params) {
  _other(ctx, dev, fz_bound_shade(ctx, shade, ctm));
}
void _fill_image(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
  _other(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}
void _fill_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                      fz_color_params) {
  _other(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

// ---- texts -----------------------------------------------------------------

LoggedText _text(fz_device* dev, LoggedText::Kind kind, const fz_text* text, fz_matrix ctm) {
  LoggedText t;
  t.kind = kind;
  t.text = const_cast<fz_text*>(text);
  t.ctm = ctm;
  t.place = _here(dev);
  return t;
}

// Pixels by which the quick look may misplace a glyph: far more than the
// rounding of the same sums done in another order.
constexpr float _QUICK_MARGIN = 2;
// Beyond this (device pixels) the quick look's sums lose too much precision.
constexpr float _QUICK_LIMIT = 100000;

// The glyph's bounds moved by its place, nearly as MuPDF's own: from the
// bounds of its shape under the span's matrix, taken once per span and id.
fz_rect _quick_bounds(fz_context* ctx, _Logger* l, const fz_text_span* span, const fz_text_item& item,
                      fz_matrix shape, fz_matrix ctm) {
  _Shape& s = l->shapes[static_cast<unsigned>(item.gid) % _SHAPES];
  if (s.serial != l->span_serial || s.gid != item.gid) {
    s = _Shape{item.gid, l->span_serial, fz_bound_glyph(ctx, span->font, item.gid, shape)};
  }
  const float dx = item.x * ctm.a + item.y * ctm.c;
  const float dy = item.x * ctm.b + item.y * ctm.d;
  return fz_make_rect(s.bounds.x0 + dx, s.bounds.y0 + dy, s.bounds.x1 + dx, s.bounds.y1 + dy);
}

// Whether a glyph whose quick bounds are `quick` may come near a covered
// character: the log's own test of those bounds widened by _QUICK_MARGIN.
// Most glyphs of a page lie beside the log's area or between its covered
// rows; for bounds that are an ordinary finite box the test is made here,
// without MuPDF's calls, to the same answer.
bool _quick_near(const PaintLog* log, fz_rect quick) {
  constexpr float ordinary = 1e7f;  // far inside MuPDF's infinite and empty boxes
  const bool box = quick.x0 <= quick.x1 && quick.y0 <= quick.y1 && quick.x0 > -ordinary && quick.y0 > -ordinary &&
                   quick.x1 < ordinary && quick.y1 < ordinary;
  if (!box) return log->near_covered(fz_expand_rect(quick, _QUICK_MARGIN));
  const fz_rect near{quick.x0 - _QUICK_MARGIN, quick.y0 - _QUICK_MARGIN, quick.x1 + _QUICK_MARGIN,
                     quick.y1 + _QUICK_MARGIN};
  return log->near_covered_box(near);
}

// The text's glyphs that reach into the log's area, in order, as the
// covered-text device picks them (pdf_trace_device), with MuPDF's own
// bounds. A glyph that the quick look finds far from every covered
// character is left out first: a page's text is thousands of glyphs, those
// near its covered characters a few hundred.
void _keep_glyphs(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, LoggedText* t) {
  _Logger* l = _l(dev);
  t->first_glyph = l->log->glyph_count();
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    ++l->span_serial;
    fz_matrix shape = span->trm;
    shape.e = 0;
    shape.f = 0;
    shape = fz_concat(shape, ctm);
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      if (item.gid < 0) continue;
      if (std::fabs(item.x) < _QUICK_LIMIT && std::fabs(item.y) < _QUICK_LIMIT &&
          !_quick_near(l->log, _quick_bounds(ctx, l, span, item, shape, ctm))) {
        continue;
      }
      const fz_rect bounds = glyph_bounds(ctx, span, item, ctm);
      if (fz_is_empty_rect(fz_intersect_rect(bounds, l->area))) continue;
      l->log->add_glyph({bounds, span, i, l->log->text_count()});
      t->bounds = fz_union_rect(t->bounds, bounds);
    }
  }
  t->glyph_end = l->log->glyph_count();
}

void _fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  if (alpha <= 0) return;  // paints nothing in any render
  LoggedText t = _text(dev, LoggedText::Kind::FILL, text, ctm);
  t.params = params;
  t.alpha = alpha;
  _keep_glyphs(ctx, dev, text, ctm, &t);
  if (t.first_glyph == t.glyph_end) return;  // reaches no covered character
  if (alpha == 1 && plain_colorspace(ctx, cs) && !has_type3_font(ctx, text)) {
    t.plain_colour = true;
    trace_rgb(ctx, cs, color, params, t.rgb);
  }
  t.order = _l(dev)->log->next_order();
  _l(dev)->log->add_text(t);
}

// Stroked and clipping texts are logged whole, with their own bounds.
void _whole_text(fz_context* ctx, fz_device* dev, LoggedText::Kind kind, const fz_text* text,
                 const fz_stroke_state* stroke, fz_matrix ctm, float alpha, fz_color_params params) {
  const fz_rect bounds = fz_bound_text(ctx, text, stroke, ctm);
  if (fz_is_empty_rect(fz_intersect_rect(bounds, _l(dev)->area))) return;
  LoggedText t = _text(dev, kind, text, ctm);
  t.stroke = const_cast<fz_stroke_state*>(stroke);
  t.params = params;
  t.alpha = alpha;
  t.bounds = bounds;
  t.order = _l(dev)->log->next_order();
  _l(dev)->log->add_text(t);
}

void _stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace*, const float*, float alpha, fz_color_params params) {
  _whole_text(ctx, dev, LoggedText::Kind::STROKE, text, stroke, ctm, alpha, params);
}
void _clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  _whole_text(ctx, dev, LoggedText::Kind::CLIP, text, nullptr, ctm, 1, fz_default_color_params);
  _open(dev, _not_plain(dev));
}
void _clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect) {
  _whole_text(ctx, dev, LoggedText::Kind::CLIP, text, stroke, ctm, 1, fz_default_color_params);
  _open(dev, _not_plain(dev));
}

// ---- what opens and closes -------------------------------------------------

void _clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect) {
  fz_rect rect;
  PaintPlace place = _here(dev);
  if (_single_rect(ctx, path, ctm, &rect)) {
    place.clip = fz_intersect_rect(place.clip, rect);
  } else {
    place.plain = false;
    place.multiplied = false;
  }
  _open(dev, place);
}
void _clip_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect) {
  _open(dev, _not_plain(dev));
}
void _clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) { _open(dev, _not_plain(dev)); }
void _pop_clip(fz_context*, fz_device* dev) { _close(dev); }

// A soft mask stays open, as a clip, from its definition to its pop_clip.
void _begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
  PaintPlace place = _not_plain(dev);
  place.in_mask = true;
  _open(dev, place);
}
void _end_mask(fz_context*, fz_device* dev) {
  _Logger* l = _l(dev);
  if (l->too_deep == 0 && l->depth > 0) l->open[l->depth].in_mask = l->open[l->depth - 1].in_mask;
}

// A group paints as if it were not there when it blends normally, opaquely
// and without knockout; one that multiplies is followed too, as highlighters
// are drawn. Its colour space matters only for colours mixed in it, which
// the log leaves to the renders unless it is RGB.
void _begin_group(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace* cs, int, int knockout, int blendmode,
                  float alpha) {
  PaintPlace place = _here(dev);
  const bool multiplies = blendmode == FZ_BLEND_MULTIPLY && knockout == 0 && place.plain && !place.multiplied;
  if (knockout != 0 || blendmode != FZ_BLEND_NORMAL || alpha != 1) place.plain = false;
  if (multiplies) place.multiplied = true;
  else if (blendmode != FZ_BLEND_NORMAL) place.multiplied = false;
  if (cs != nullptr && fz_colorspace_type(ctx, cs) != FZ_COLORSPACE_RGB) _l(dev)->log->mark_mixed_elsewhere();
  _open(dev, place);
}
void _end_group(fz_context*, fz_device* dev) { _close(dev); }

// A tile repeats its content over its area: the log does not follow that.
int _begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
  _l(dev)->log->mark_unusual();
  _open(dev, _not_plain(dev));
  return 0;
}
void _end_tile(fz_context*, fz_device* dev) { _close(dev); }

void _render_flags(fz_context*, fz_device* dev, int, int) { _l(dev)->log->mark_unusual(); }

// Colours, the text-only render's black among them, are taken in the
// device's own spaces: a page that names others (an output intent,
// DefaultGray...) is left to the renders.
void _set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces) {
  if (spaces == nullptr) return;
  if (fz_default_gray(ctx, spaces) != fz_device_gray(ctx) || fz_default_rgb(ctx, spaces) != fz_device_rgb(ctx) ||
      fz_default_cmyk(ctx, spaces) != fz_device_cmyk(ctx) || fz_default_output_intent(ctx, spaces) != nullptr) {
    _l(dev)->log->mark_unusual();
  }
}

fz_device* _new_logger(fz_context* ctx, PaintLog* log, fz_rect area) {
  auto* l = fz_new_derived_device(ctx, _Logger);
  l->super.fill_path = _fill_path;
  l->super.stroke_path = _stroke_path;
  l->super.clip_path = _clip_path;
  l->super.clip_stroke_path = _clip_stroke_path;
  l->super.fill_text = _fill_text;
  l->super.stroke_text = _stroke_text;
  l->super.clip_text = _clip_text;
  l->super.clip_stroke_text = _clip_stroke_text;
  l->super.fill_shade = _fill_shade;
  l->super.fill_image = _fill_image;
  l->super.fill_image_mask = _fill_image_mask;
  l->super.clip_image_mask = _clip_image_mask;
  l->super.pop_clip = _pop_clip;
  l->super.begin_mask = _begin_mask;
  l->super.end_mask = _end_mask;
  l->super.begin_group = _begin_group;
  l->super.end_group = _end_group;
  l->super.begin_tile = _begin_tile;
  l->super.end_tile = _end_tile;
  l->super.render_flags = _render_flags;
  l->super.set_default_colorspaces = _set_default_colorspaces;
  l->log = log;
  l->area = area;
  l->open[0] = PaintPlace{};
  l->depth = 0;
  l->too_deep = 0;
  for (_Shape& shape : l->shapes) shape.serial = 0;
  l->span_serial = 0;
  return &l->super;
}

template <typename T>
void _push(fz_context* ctx, std::vector<T>& to, const T& value) {
  if (to.size() >= g_log_limit.load(std::memory_order_relaxed)) fz_throw(ctx, FZ_ERROR_GENERIC, "paint log full");
  bool pushed = true;
  try {
    to.push_back(value);
  } catch (...) {
    pushed = false;
  }
  if (!pushed) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
}

// What a recording plays, in memory that the engine's longjmp leaves alone.
struct _Play {
  const PageDrawing* drawing;
  fz_matrix ctm;
  fz_rect area;
  fz_cookie* cookie;
};

bool _play(fz_context* ctx, PaintLog* log, const _Play* play) {
  fz_device* dev = nullptr;
  bool ok = true;
  fz_var(dev);
  fz_var(ok);
  fz_try(ctx) {
    dev = _new_logger(ctx, log, play->area);
    run_page_drawing(ctx, *play->drawing, dev, play->ctm, play->area, play->cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) { ok = false; }
  return ok;
}

}  // namespace

PaintLog::~PaintLog() {
  for (const LoggedText& t : texts_) {
    fz_drop_text(ctx_, t.text);
    fz_drop_stroke_state(ctx_, t.stroke);
  }
}

void PaintLog::add_paint(const LoggedPaint& paint) { _push(ctx_, paints_, paint); }
void PaintLog::add_glyph(const LoggedGlyph& glyph) { _push(ctx_, glyphs_, glyph); }
void PaintLog::add_text(const LoggedText& text) {
  _push(ctx_, texts_, text);
  fz_keep_text(ctx_, text.text);
  if (text.stroke != nullptr) fz_keep_stroke_state(ctx_, text.stroke);
}

bool PaintLog::record(const PageDrawing& drawing, fz_matrix ctm, const std::vector<fz_rect>& reaches,
                      fz_cookie* cookie) {
  fz_rect area = fz_empty_rect;
  for (const fz_rect& r : reaches) area = fz_union_rect(area, r);
  if (fz_is_empty_rect(area)) return false;
  _mark_rows(area, reaches);
  const int errors_before = cookie->errors;
  const _Play play{&drawing, ctm, area, cookie};
  const bool ok = _play(ctx_, this, &play);
  const std::size_t limit = g_log_limit.load(std::memory_order_relaxed);
  if (paints_.size() >= limit || texts_.size() >= limit || glyphs_.size() >= limit) {
    // The log's own refusal, which the list's player counted as an error:
    // the renders that follow must not take it for one of the page's.
    cookie->errors = errors_before;
    return false;
  }
  // The list's player goes on past an error in one of its parts, counting it.
  if (!ok || cookie_aborted(cookie) || cookie->errors != errors_before) return false;
  return _index_rows();
}

void PaintLog::_mark_rows(fz_rect area, const std::vector<fz_rect>& reaches) {
  area_ = area;
  row_count_ = static_cast<std::size_t>((area_.y1 - area_.y0) / _ROW) + 1;
  std::vector<unsigned char> covered(row_count_, 0);
  for (const fz_rect& r : reaches) {
    for (std::size_t row = _row(r.y0); row <= _row(r.y1); ++row) covered[row] = 1;
  }
  covered_before_.assign(row_count_ + 1, 0);
  for (std::size_t row = 0; row < row_count_; ++row) covered_before_[row + 1] = covered_before_[row] + covered[row];
}

bool PaintLog::near_covered(fz_rect bounds) const {
  if (fz_is_empty_rect(fz_intersect_rect(bounds, area_))) return false;
  return covered_before_[_row(bounds.y1) + 1] > covered_before_[_row(bounds.y0)];
}

bool PaintLog::_index_rows() {
  if (glyphs_.empty()) return true;
  row_starts_.assign(row_count_ + 1, 0);
  for (const LoggedGlyph& g : glyphs_) {
    for (std::size_t r = _row(g.bounds.y0); r <= _row(g.bounds.y1); ++r) ++row_starts_[r + 1];
  }
  for (std::size_t r = 1; r < row_starts_.size(); ++r) row_starts_[r] += row_starts_[r - 1];
  // Without the index no glyph would be found near a request, which reads
  // as text that draws nothing: the page goes to the renders instead.
  if (row_starts_.back() > 4 * g_log_limit.load(std::memory_order_relaxed)) {
    row_starts_.clear();
    return false;
  }
  std::vector<std::size_t> next(row_starts_.begin(), row_starts_.end() - 1);
  by_row_.resize(row_starts_.back());
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    for (std::size_t r = _row(glyphs_[i].bounds.y0); r <= _row(glyphs_[i].bounds.y1); ++r) by_row_[next[r]++] = i;
  }
  return true;
}

std::vector<std::size_t> PaintLog::glyphs_within(fz_rect reach) const {
  std::vector<std::size_t> out;
  if (row_starts_.empty() || fz_is_empty_rect(reach)) return out;
  for (std::size_t r = _row(reach.y0); r <= _row(reach.y1); ++r) {
    for (std::size_t k = row_starts_[r]; k < row_starts_[r + 1]; ++k) {
      if (!fz_is_empty_rect(fz_intersect_rect(glyphs_[by_row_[k]].bounds, reach))) out.push_back(by_row_[k]);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void set_paint_log_limit(std::size_t entries) {
  g_log_limit.store(entries == 0 ? _MAX_LOG_ENTRIES : entries, std::memory_order_relaxed);
}

}  // namespace kelvra::platform
