#include "platform/pdf_content.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/filesystem.hpp"
#include "platform/mupdf_context.hpp"
#include "platform/pdf_limits.hpp"
#include "platform/pdf_text_trace.hpp"
#include "platform/pdf_watchdog.hpp"
#include "text/utf8.hpp"

// MuPDF reports errors by longjmp. The rules kept in this file: no C++ object
// with a destructor lives inside an fz_try block or in a callback that MuPDF
// calls; no C++ exception leaves a callback (vector growth is caught and
// turned into an fz_throw); every MuPDF error becomes a PdfContentError here.

namespace kelvra::platform {
namespace {

constexpr std::size_t _MESSAGE_SIZE = MUPDF_MESSAGE_SIZE;
// Points; rectangles drawn by real producers are exact, this only absorbs float noise.
constexpr float _AXIS_EPSILON = 0.01f;

fz_context* _context() {
  fz_context* ctx = mupdf_context();
  if (ctx == nullptr) throw PdfContentError("PDFの内容を読み取る準備ができませんでした（メモリ不足）");
  return ctx;
}

[[noreturn]] void _fail(const char* message) {
  throw PdfContentError(std::string("PDFの内容を読み取れませんでした（詳細: ") + message + "）");
}

bool _push(std::vector<PdfBox>* boxes, const PdfBox& box) noexcept {
  try {
    boxes->push_back(box);
    return true;
  } catch (...) {
    return false;
  }
}

PdfBox _box(fz_rect r) {
  return PdfBox{std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1)};
}

// ---- limits -------------------------------------------------------------------

enum class _Exceeded { NONE, PAGE_CHARS, PAGE_RECTS, GSTATE_DEPTH, PATH_POINTS, PAGE_OPERATORS, TIME };

// What one page may still take. Plain data: it lives in MuPDF callbacks.
// Reaching a limit asks the interpreter to stop at its next operator (the
// cookie's abort flag) instead of throwing through MuPDF.
struct _Budget {
  fz_cookie* cookie;
  std::size_t chars;
  std::size_t rects;
  _Exceeded exceeded;
  std::size_t depth;      // graphics states saved and not yet restored
  std::size_t points;     // points of the path being built
  std::size_t operators;  // operators interpreted on the page
};

void _exceed(_Budget* b, _Exceeded what) {
  if (b->exceeded == _Exceeded::NONE) b->exceeded = what;
  b->cookie->abort = 1;
}

std::string _reason(_Exceeded what) {
  switch (what) {
    case _Exceeded::PAGE_CHARS:
      return "1ページの文字数が多すぎる（上限 " + std::to_string(MAX_PAGE_CHARS) + " 文字）";
    case _Exceeded::PAGE_RECTS:
      return "1ページの塗りつぶし図形が多すぎる（上限 " + std::to_string(MAX_PAGE_FILLED_RECTS) + " 個）";
    case _Exceeded::GSTATE_DEPTH:
      return "図形状態の入れ子が深すぎる（上限 " + std::to_string(MAX_GSTATE_DEPTH) + " 段）";
    case _Exceeded::PATH_POINTS:
      return "1つの図形の点が多すぎる（上限 " + std::to_string(MAX_PATH_POINTS) + " 点）";
    case _Exceeded::PAGE_OPERATORS:
      return "1ページの描画命令が多すぎる（上限 " + std::to_string(MAX_PAGE_OPERATORS) + " 個）";
    case _Exceeded::TIME:
      break;
    case _Exceeded::NONE:
      break;
  }
  return too_slow_reason();
}

// ---- filled rectangles -------------------------------------------------------

// A filled path is taken apart into its sub-paths (curves flattened), each
// closed as the fill closes it. A sub-path that bounds an axis-aligned
// rectangle counts as a filled rectangle when the fill paints its interior
// under the path's own rule: the inner sub-path of a frame drawn as one path
// is a hole, not a covering box.
struct _PathPoints {
  std::vector<fz_point> points;       // page space, all sub-paths one after another
  std::vector<std::size_t> starts;    // index of each sub-path's first point
  std::vector<unsigned char> curved;  // per sub-path: it has a curve
  std::vector<fz_rect> candidates;    // sub-paths that bound a rectangle
};

// Flattening steps of one curve: the winding test only needs its rough course.
constexpr int _CURVE_STEPS = 8;
// Point-in-path tests of one path (candidate rectangles times edges). Beyond
// this, every candidate counts as painted: a hole reported as a box is a
// false alarm a person can dismiss, a box missed is text that slips through.
constexpr std::size_t _WINDING_WORK_LIMIT = 4'000'000;

// Walker state; plain data, it lives in MuPDF callbacks.
struct _Walk {
  fz_matrix ctm;
  _PathPoints* path;
  fz_point current;     // user space, for curves
  fz_point start;       // user space, where the sub-path began
  bool open;            // a sub-path has begun
  bool out_of_memory;
};

void _add_point(_Walk* w, float x, float y) noexcept {
  try {
    w->path->points.push_back(fz_transform_point_xy(x, y, w->ctm));
  } catch (...) {
    w->out_of_memory = true;
  }
  w->current = fz_make_point(x, y);
}

void _begin(_Walk* w, float x, float y) noexcept {
  try {
    w->path->starts.push_back(w->path->points.size());
    w->path->curved.push_back(0);
  } catch (...) {
    w->out_of_memory = true;
    return;
  }
  w->open = true;
  w->start = fz_make_point(x, y);
  _add_point(w, x, y);
}

void _moveto(fz_context*, void* arg, float x, float y) { _begin(static_cast<_Walk*>(arg), x, y); }

void _lineto(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<_Walk*>(arg);
  if (!w->open) _begin(w, w->current.x, w->current.y);  // drawing goes on after a close
  _add_point(w, x, y);
}

void _curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  auto* w = static_cast<_Walk*>(arg);
  if (!w->open) _begin(w, w->current.x, w->current.y);
  if (w->out_of_memory) return;
  w->path->curved.back() = 1;
  const fz_point p0 = w->current;
  for (int i = 1; i <= _CURVE_STEPS; ++i) {
    const float t = static_cast<float>(i) / _CURVE_STEPS;
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    _add_point(w, a * p0.x + b * x1 + c * x2 + d * x3, a * p0.y + b * y1 + c * y2 + d * y3);
  }
}

void _closepath(fz_context*, void* arg) {
  auto* w = static_cast<_Walk*>(arg);
  w->open = false;
  w->current = w->start;
}

void _rectto(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
  _moveto(ctx, arg, x0, y0);
  _lineto(ctx, arg, x1, y0);
  _lineto(ctx, arg, x1, y1);
  _lineto(ctx, arg, x0, y1);
  _closepath(ctx, arg);
}

const fz_path_walker _WALKER = {_moveto, _lineto, _curveto, _closepath, nullptr, nullptr, nullptr, _rectto};

bool _same(float a, float b) { return std::fabs(a - b) <= _AXIS_EPSILON; }

// The rectangle that a closed polygon bounds, if it is one: repeated points
// and points in the middle of an edge (a start on an edge, a closing point
// that repeats the first) are dropped first.
std::optional<fz_rect> _rectangle(const fz_point* first, std::size_t count) {
  fz_point p[8];
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const fz_point q = first[i];
    if (n > 0 && _same(p[n - 1].x, q.x) && _same(p[n - 1].y, q.y)) continue;
    // q continues the last edge in its own direction line: the middle point goes.
    while (n >= 2 && ((_same(p[n - 2].x, p[n - 1].x) && _same(p[n - 1].x, q.x)) ||
                      (_same(p[n - 2].y, p[n - 1].y) && _same(p[n - 1].y, q.y)))) {
      --n;
    }
    if (n == 7) return std::nullopt;  // more corners than a rectangle can have, even with a mid-edge start
    p[n++] = q;
  }
  // The same once more around the closing point, where the polygon wraps.
  for (bool changed = true; changed && n > 2;) {
    changed = false;
    if (_same(p[n - 1].x, p[0].x) && _same(p[n - 1].y, p[0].y)) {
      --n;
      changed = true;
      continue;
    }
    for (std::size_t i = 0; i < n && !changed; ++i) {
      const fz_point a = p[(i + n - 1) % n], b = p[i], c = p[(i + 1) % n];
      if ((_same(a.x, b.x) && _same(b.x, c.x)) || (_same(a.y, b.y) && _same(b.y, c.y))) {
        for (std::size_t k = i; k + 1 < n; ++k) p[k] = p[k + 1];
        --n;
        changed = true;
      }
    }
  }
  if (n != 4) return std::nullopt;
  bool horizontal[4];
  for (int i = 0; i < 4; ++i) {
    const fz_point a = p[i];
    const fz_point b = p[(i + 1) % 4];
    const bool h = _same(a.y, b.y);
    const bool v = _same(a.x, b.x);
    if (h == v) return std::nullopt;  // slanted, or a zero-length edge
    horizontal[i] = h;
  }
  if (horizontal[0] == horizontal[1] || horizontal[0] != horizontal[2] || horizontal[1] != horizontal[3]) {
    return std::nullopt;
  }
  fz_rect r = fz_empty_rect;
  r.x0 = r.x1 = p[0].x;
  r.y0 = r.y1 = p[0].y;
  for (int i = 1; i < 4; ++i) r = fz_include_point_in_rect(r, p[i]);
  return r;
}

// Winding number of the whole path (every sub-path closed) around `c`.
int _winding(const _PathPoints& path, fz_point c) {
  int winding = 0;
  for (std::size_t s = 0; s < path.starts.size(); ++s) {
    const std::size_t begin = path.starts[s];
    const std::size_t end = s + 1 < path.starts.size() ? path.starts[s + 1] : path.points.size();
    for (std::size_t i = begin; i < end; ++i) {
      const fz_point a = path.points[i];
      const fz_point b = path.points[i + 1 < end ? i + 1 : begin];
      const double side = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                          (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y);
      if (a.y <= c.y) {
        if (b.y > c.y && side > 0) ++winding;
      } else if (b.y <= c.y && side < 0) {
        --winding;
      }
    }
  }
  return winding;
}

bool _painted(const _PathPoints& path, const fz_rect& r, bool even_odd) {
  const int w = _winding(path, fz_make_point((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2));
  return even_odd ? (w % 2 != 0) : (w != 0);
}

// A device that takes the filled rectangles itself and hands all text on to the
// structured-text device, so the page content is interpreted once for both.
struct _Device {
  fz_device super;
  fz_device* text;
  std::vector<PdfBox>* rects;  // null when only the text is read
  _Budget* budget;
  _PathPoints* scratch;  // owned by the caller, reused for every path
};

// The rectangles of one filled path; false when memory ran out. Runs no
// engine code, so nothing can jump out of it.
bool _collect_rects(_PathPoints& path, bool even_odd, std::vector<PdfBox>* out, _Budget* budget) noexcept {
  try {
    for (std::size_t s = 0; s < path.starts.size(); ++s) {
      if (path.curved[s]) continue;
      const std::size_t begin = path.starts[s];
      const std::size_t end = s + 1 < path.starts.size() ? path.starts[s + 1] : path.points.size();
      if (const std::optional<fz_rect> r = _rectangle(path.points.data() + begin, end - begin)) {
        path.candidates.push_back(*r);
      }
    }
  } catch (...) {
    return false;
  }
  // A single sub-path paints its inside under either rule; with several, a
  // sub-path may be a hole in another.
  const bool test =
      path.starts.size() > 1 && path.candidates.size() * path.points.size() <= _WINDING_WORK_LIMIT;
  for (const fz_rect& r : path.candidates) {
    if (test && !_painted(path, r, even_odd)) continue;
    if (++budget->rects > MAX_PAGE_FILLED_RECTS) {
      _exceed(budget, _Exceeded::PAGE_RECTS);
      return true;
    }
    if (!_push(out, _box(r))) return false;
  }
  return true;
}

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace*,
                const float*, float, fz_color_params) {
  auto* d = reinterpret_cast<_Device*>(dev);
  if (d->rects == nullptr || d->budget->exceeded != _Exceeded::NONE) return;
  d->scratch->points.clear();
  d->scratch->starts.clear();
  d->scratch->curved.clear();
  d->scratch->candidates.clear();
  _Walk w{ctm, d->scratch, fz_make_point(0, 0), fz_make_point(0, 0), false, false};
  fz_walk_path(ctx, path, &_WALKER, &w);
  if (w.out_of_memory || !_collect_rects(*d->scratch, even_odd != 0, d->rects, d->budget)) {
    fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  }
}

// The text device, or null once the page has shown more characters than
// allowed: from then on nothing more is collected.
fz_device* _inner(fz_device* dev, const fz_text* text) {
  auto* d = reinterpret_cast<_Device*>(dev);
  if (d->budget->exceeded != _Exceeded::NONE) return nullptr;
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    d->budget->chars += static_cast<std::size_t>(std::max(span->len, 0));
  }
  if (d->budget->chars > MAX_PAGE_CHARS) {
    _exceed(d->budget, _Exceeded::PAGE_CHARS);
    return nullptr;
  }
  return d->text;
}

void _fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  fz_device* t = _inner(dev, text);
  if (t != nullptr && t->fill_text) t->fill_text(ctx, t, text, ctm, cs, color, alpha, params);
}

void _stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                  fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  fz_device* t = _inner(dev, text);
  if (t != nullptr && t->stroke_text) t->stroke_text(ctx, t, text, stroke, ctm, cs, color, alpha, params);
}

void _clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  fz_device* t = _inner(dev, text);
  if (t != nullptr && t->clip_text) t->clip_text(ctx, t, text, ctm, scissor);
}

void _clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  fz_device* t = _inner(dev, text);
  if (t != nullptr && t->clip_stroke_text) t->clip_stroke_text(ctx, t, text, stroke, ctm, scissor);
}

void _ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  fz_device* t = _inner(dev, text);
  if (t != nullptr && t->ignore_text) t->ignore_text(ctx, t, text, ctm);
}

fz_device* _new_device(fz_context* ctx, fz_device* text, std::vector<PdfBox>* rects, _Budget* budget,
                       _PathPoints* scratch) {
  auto* d = fz_new_derived_device(ctx, _Device);
  d->super.fill_path = _fill_path;
  d->super.fill_text = _fill_text;
  d->super.stroke_text = _stroke_text;
  d->super.clip_text = _clip_text;
  d->super.clip_stroke_text = _clip_stroke_text;
  d->super.ignore_text = _ignore_text;
  d->text = text;
  d->rects = rects;
  d->budget = budget;
  d->scratch = scratch;
  return &d->super;
}

// ---- interpreter state -------------------------------------------------------

// MuPDF's interpreter grows its graphics-state stack and the current path
// without bound, and neither reaches a device: a few kilobytes of nested `q`
// take gigabytes. The run processor's operators are wrapped to count what the
// page builds up and to stop it through the cookie, like the other page limits.
struct _Hooks {
  pdf_processor original;  // the run processor's own operators
  _Budget* budget;
};

// One page is interpreted at a time on a thread (one engine context each).
thread_local _Hooks g_hooks;

// Counts one operator; false when the page has reached a limit and the
// operator is to be skipped.
bool _tick(std::size_t points) {
  _Budget* b = g_hooks.budget;
  if (b->exceeded != _Exceeded::NONE) return false;
  if (++b->operators > MAX_PAGE_OPERATORS) {
    _exceed(b, _Exceeded::PAGE_OPERATORS);
    return false;
  }
  b->points += points;
  if (b->points > MAX_PATH_POINTS) {
    _exceed(b, _Exceeded::PATH_POINTS);
    return false;
  }
  return true;
}

template <auto Member, std::size_t Points = 0>
struct _Op;
template <typename... Args, void (*pdf_processor::*Member)(fz_context*, pdf_processor*, Args...), std::size_t Points>
struct _Op<Member, Points> {
  static void counted(fz_context* ctx, pdf_processor* proc, Args... args) {
    if (_tick(Points) && g_hooks.original.*Member) (g_hooks.original.*Member)(ctx, proc, args...);
  }
  // A painting operator ends the path.
  static void painting(fz_context* ctx, pdf_processor* proc, Args... args) {
    if (!_tick(0)) return;
    g_hooks.budget->points = 0;
    if (g_hooks.original.*Member) (g_hooks.original.*Member)(ctx, proc, args...);
  }
  static void wrap(pdf_processor* proc, bool paints) {
    if (proc->*Member != nullptr) proc->*Member = paints ? painting : counted;
  }
};

void _save(fz_context* ctx, pdf_processor* proc) {
  if (!_tick(0)) return;
  if (++g_hooks.budget->depth > MAX_GSTATE_DEPTH) {
    _exceed(g_hooks.budget, _Exceeded::GSTATE_DEPTH);
    return;
  }
  g_hooks.original.op_q(ctx, proc);
}

void _restore(fz_context* ctx, pdf_processor* proc) {
  if (!_tick(0)) return;
  if (g_hooks.budget->depth > 0) --g_hooks.budget->depth;
  g_hooks.original.op_Q(ctx, proc);
}

// A form restores the states it left saved when it ends.
void _form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* resources) {
  if (!_tick(0)) return;
  const std::size_t depth = g_hooks.budget->depth;
  g_hooks.original.op_Do_form(ctx, proc, name, form, resources);
  g_hooks.budget->depth = depth;
}

void _hook(pdf_processor* proc, _Budget* budget) {
  g_hooks.original = *proc;
  g_hooks.budget = budget;
  if (proc->op_q != nullptr) proc->op_q = _save;
  if (proc->op_Q != nullptr) proc->op_Q = _restore;
  if (proc->op_Do_form != nullptr) proc->op_Do_form = _form;
  _Op<&pdf_processor::op_m, 1>::wrap(proc, false);
  _Op<&pdf_processor::op_l, 1>::wrap(proc, false);
  _Op<&pdf_processor::op_c, 3>::wrap(proc, false);
  _Op<&pdf_processor::op_v, 2>::wrap(proc, false);
  _Op<&pdf_processor::op_y, 2>::wrap(proc, false);
  _Op<&pdf_processor::op_re, 5>::wrap(proc, false);
  _Op<&pdf_processor::op_h, 1>::wrap(proc, false);
  _Op<&pdf_processor::op_cm>::wrap(proc, false);
  _Op<&pdf_processor::op_w>::wrap(proc, false);
  _Op<&pdf_processor::op_W>::wrap(proc, false);
  _Op<&pdf_processor::op_Wstar>::wrap(proc, false);
  _Op<&pdf_processor::op_BT>::wrap(proc, false);
  _Op<&pdf_processor::op_ET>::wrap(proc, false);
  _Op<&pdf_processor::op_Td>::wrap(proc, false);
  _Op<&pdf_processor::op_Tm>::wrap(proc, false);
  _Op<&pdf_processor::op_Tf>::wrap(proc, false);
  _Op<&pdf_processor::op_TJ>::wrap(proc, false);
  _Op<&pdf_processor::op_Tj>::wrap(proc, false);
  _Op<&pdf_processor::op_g>::wrap(proc, false);
  _Op<&pdf_processor::op_rg>::wrap(proc, false);
  _Op<&pdf_processor::op_k>::wrap(proc, false);
  _Op<&pdf_processor::op_Do_image>::wrap(proc, false);
  _Op<&pdf_processor::op_sh>::wrap(proc, false);
  _Op<&pdf_processor::op_S>::wrap(proc, true);
  _Op<&pdf_processor::op_s>::wrap(proc, true);
  _Op<&pdf_processor::op_F>::wrap(proc, true);
  _Op<&pdf_processor::op_f>::wrap(proc, true);
  _Op<&pdf_processor::op_fstar>::wrap(proc, true);
  _Op<&pdf_processor::op_B>::wrap(proc, true);
  _Op<&pdf_processor::op_Bstar>::wrap(proc, true);
  _Op<&pdf_processor::op_b>::wrap(proc, true);
  _Op<&pdf_processor::op_bstar>::wrap(proc, true);
  _Op<&pdf_processor::op_n>::wrap(proc, true);
}

// What pdf_run_page_contents does, with the run processor's operators
// counted. The page's transparency group and default colour spaces are left
// out: they change neither the text nor the shapes' boxes.
void _run_contents(fz_context* ctx, pdf_page* page, fz_device* device, _Budget* budget) {
  pdf_processor* proc = nullptr;
  fz_var(proc);
  fz_try(ctx) {
    fz_rect mediabox;
    fz_matrix ctm;
    pdf_page_transform(ctx, page, &mediabox, &ctm);
    proc = pdf_new_run_processor(ctx, device, ctm, "View", nullptr, nullptr, budget->cookie);
    _hook(proc, budget);
    pdf_process_contents(ctx, proc, page->doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page),
                         budget->cookie);
    pdf_close_processor(ctx, proc);
  }
  fz_always(ctx) { pdf_drop_processor(ctx, proc); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// ---- highlights --------------------------------------------------------------

// Reads /Annots directly: a highlight's box is its /Rect, not the bounds of
// its appearance stream. A malformed entry makes the page unreadable.
void _read_highlights(fz_context* ctx, pdf_page* page, std::vector<PdfBox>* out) {
  pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
  if (annots == nullptr) return;
  if (!pdf_is_array(ctx, annots)) fz_throw(ctx, FZ_ERROR_SYNTAX, "/Annots is not an array");
  fz_rect mediabox;
  fz_matrix ctm;
  pdf_page_transform(ctx, page, &mediabox, &ctm);
  const int n = pdf_array_len(ctx, annots);
  for (int i = 0; i < n; ++i) {
    pdf_obj* annot = pdf_array_get(ctx, annots, i);
    if (!pdf_is_dict(ctx, annot)) fz_throw(ctx, FZ_ERROR_SYNTAX, "annotation %d is not a dictionary", i);
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Highlight))) continue;
    pdf_obj* rect = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
    bool valid = pdf_is_array(ctx, rect) && pdf_array_len(ctx, rect) == 4;
    for (int k = 0; valid && k < 4; ++k) valid = pdf_is_number(ctx, pdf_array_get(ctx, rect, k));
    if (!valid) fz_throw(ctx, FZ_ERROR_SYNTAX, "highlight annotation %d has no valid /Rect", i);
    if (!_push(out, _box(fz_transform_rect(pdf_to_rect(ctx, rect), ctm)))) {
      fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
  }
}

// ---- pages -------------------------------------------------------------------

char32_t _code_point(int c) {
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return U'\uFFFD';
  return static_cast<char32_t>(c);
}

void _read_text(const fz_stext_page* page, PdfPageContent& out, bool with_chars) {
  for (const fz_stext_block* block = page->first_block; block != nullptr; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
      for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
        const char32_t code = _code_point(ch->c);
        out.text += text::encode_utf8(code);
        if (with_chars) out.chars.push_back(PdfChar{code, _box(fz_rect_from_quad(ch->quad))});
      }
      out.text += '\n';
    }
    out.text += '\n';
  }
}

// Interprets one page's own content (annotation appearances are not drawn:
// a highlight's appearance would come back as a filled rectangle).
// Returns false with the engine's message on failure.
bool _extract_page(fz_context* ctx, pdf_document* doc, int index, bool geometry, _Budget* budget, _PathPoints* scratch,
                   PdfPageContent* out, fz_stext_page** text_out, char* message) {
  pdf_page* page = nullptr;
  fz_stext_page* text = nullptr;
  fz_device* text_device = nullptr;
  fz_device* device = nullptr;
  bool ok = true;
  fz_var(page);
  fz_var(text);
  fz_var(text_device);
  fz_var(device);
  fz_var(ok);
  clear_mupdf_damage(ctx);
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, index);
    text = fz_new_stext_page(ctx, pdf_bound_page(ctx, page));
    // Spaces only where the file has them: none invented inside covered text.
    fz_stext_options options;
    std::memset(&options, 0, sizeof options);
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text_device = fz_new_stext_device(ctx, text, &options);
    device = _new_device(ctx, text_device, geometry ? &out->filled_rects : nullptr, budget, scratch);
    _run_contents(ctx, page, device, budget);
    fz_close_device(ctx, device);
    if (budget->cookie->abort) {
      // The interpreter stopped early: what was read is not the whole page.
      if (budget->exceeded == _Exceeded::NONE) budget->exceeded = _Exceeded::TIME;
      fz_throw(ctx, FZ_ERROR_ABORT, "page %d: a limit was reached", index + 1);
    }
    if (geometry) _read_highlights(ctx, page, &out->highlights);
    fz_close_device(ctx, text_device);
    if (mupdf_damage_seen(ctx)) fz_throw(ctx, FZ_ERROR_SYNTAX, "page %d: the content stream is damaged", index + 1);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    fz_drop_device(ctx, text_device);
    if (page != nullptr) fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) {
    std::snprintf(message, _MESSAGE_SIZE, "%s", fz_caught_message(ctx));
    ok = false;
  }
  if (!ok) {
    fz_drop_stext_page(ctx, text);
    text = nullptr;
  }
  *text_out = text;
  return ok;
}

// The page's content, or nothing when it could not be read whole; `exceeded`
// says whether a limit cut it off.
std::optional<PdfPageContent> _page_content(fz_context* ctx, pdf_document* doc, int index, bool geometry,
                                            fz_cookie* cookie, _Exceeded* exceeded, std::size_t* operators) {
  PdfPageContent out;
  out.number = index + 1;
  fz_stext_page* text = nullptr;
  char message[_MESSAGE_SIZE] = "";
  _Budget budget{cookie, 0, 0, _Exceeded::NONE, 0, 0, 0};
  _PathPoints scratch;
  const bool ok = _extract_page(ctx, doc, index, geometry, &budget, &scratch, &out, &text, message);
  *exceeded = budget.exceeded;
  *operators = budget.operators;
  if (budget.exceeded != _Exceeded::NONE || !ok) {
    fz_drop_stext_page(ctx, text);
    return std::nullopt;
  }
  try {
    _read_text(text, out, geometry);
  } catch (...) {
    fz_drop_stext_page(ctx, text);
    throw;
  }
  fz_drop_stext_page(ctx, text);
  return out;
}

class _Document {
 public:
  explicit _Document(const std::filesystem::path& path) : ctx_(_context()) {
    MupdfOpenResult opened;
    doc_ = open_mupdf_pdf(ctx_, path_to_utf8(path).c_str(), &opened);
    page_count_ = opened.page_count;
    switch (opened.failure) {
      case MupdfOpenFailure::NONE:
        break;
      case MupdfOpenFailure::ENGINE:
      case MupdfOpenFailure::NEEDS_PASSWORD:
        _fail(opened.message);
      case MupdfOpenFailure::DAMAGED_PAGE_COUNT:
        throw PdfContentError("PDFファイルのページ構成が壊れているため読み取れませんでした（詳細: ページ数が " +
                              std::to_string(page_count_) + "）");
      case MupdfOpenFailure::TOO_MANY_PAGES:
        throw PdfLimitError(too_many_pages_reason());
    }
    reading_.page_count = page_count_;
  }
  ~_Document() {
    pdf_drop_document(ctx_, doc_);
    fz_empty_store(ctx_);  // nothing of this file stays cached for the next
  }
  _Document(const _Document&) = delete;
  _Document& operator=(const _Document&) = delete;

  int page_count() const { return page_count_; }

  // The page, or nothing when it is unread; then reading() names it. Once the
  // time or the document's characters have run out, every later page is unread.
  std::optional<PdfPageContent> page(int index, bool geometry) {
    if (stopped_) return _unread(index);
    // A page limit stopped the interpreter through the cookie; the next page starts afresh.
    std::atomic_ref<int>(cookie_.abort).store(0);
    if (deadline_.passed()) return _stop(index, _reason(_Exceeded::TIME));
    _Exceeded exceeded = _Exceeded::NONE;
    std::size_t page_operators = 0;
    std::optional<PdfPageContent> content =
        _page_content(ctx_, doc_, index, geometry, &cookie_, &exceeded, &page_operators);
    if (exceeded == _Exceeded::TIME) return _stop(index, _reason(exceeded));
    operators_ += page_operators;
    page_operators_ = page_operators;
    if (operators_ > MAX_DOCUMENT_OPERATORS) {
      return _stop(index, "文書全体の描画命令が多すぎる（上限 " + std::to_string(MAX_DOCUMENT_OPERATORS) + " 個）");
    }
    if (exceeded != _Exceeded::NONE) {
      _note_limit(_reason(exceeded));
      return _unread(index);
    }
    if (!content) return _unread(index);
    chars_ += geometry ? content->chars.size() : text::code_point_count(content->text);
    if (chars_ > MAX_DOCUMENT_CHARS) {
      return _stop(index, "文書全体の文字数が多すぎる（上限 " + std::to_string(MAX_DOCUMENT_CHARS) + " 文字）");
    }
    return content;
  }

  const PdfReading& reading() const { return reading_; }

  // Within the same time budget as the reading: past it, no verdicts.
  std::vector<std::optional<TextTrace>> trace(int index, const std::vector<TextTraceRequest>& requests) {
    const auto start = std::chrono::steady_clock::now();
    if (stopped_ || deadline_.passed() || trace_left_.count() <= 0) {
      return std::vector<std::optional<TextTrace>>(requests.size());
    }
    std::atomic_ref<int>(cookie_.abort).store(0);
    clear_mupdf_damage(ctx_);
    // Each render of a box walks the whole page's drawing: a page of thousands
    // of boxes over thousands of shapes renders only as many as the work left allows.
    const std::size_t per_box = 3 * std::max<std::size_t>(page_operators_, 1);
    const std::size_t boxes = trace_work_left_ / per_box;
    auto traces = trace_page_text(ctx_, doc_, index, &cookie_, start + trace_left_, requests, boxes);
    trace_work_left_ -= std::min(boxes, requests.size()) * per_box;
    trace_left_ -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Damage met while rendering (an annotation's appearance, say) may have left out what covers the text.
    if (mupdf_damage_seen(ctx_)) traces.assign(requests.size(), std::nullopt);
    return traces;
  }

 private:
  std::optional<PdfPageContent> _unread(int index) {
    reading_.unread_pages.push_back(index + 1);
    return std::nullopt;
  }
  std::optional<PdfPageContent> _stop(int index, const std::string& reason) {
    stopped_ = true;
    _note_limit(reason);
    return _unread(index);
  }
  void _note_limit(const std::string& reason) {
    if (reading_.limit_reason.empty()) reading_.limit_reason = reason;
  }

  fz_context* ctx_;
  pdf_document* doc_ = nullptr;
  int page_count_ = 0;
  std::size_t chars_ = 0;
  std::size_t operators_ = 0;
  std::size_t page_operators_ = 0;  // of the page read last, the one traced
  std::size_t trace_work_left_ = MAX_TRACE_OPERATORS;
  bool stopped_ = false;
  PdfReading reading_;
  std::chrono::milliseconds trace_left_{trace_time_budget()};
  fz_cookie cookie_{};
  PdfDeadline deadline_{&cookie_};
};

// ---- the texts kept between the two checks -----------------------------------

struct _FileKey {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  friend bool operator==(const _FileKey&, const _FileKey&) = default;
};

std::optional<_FileKey> _key(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return _FileKey{path, size, modified};
}

struct _KeptTexts {
  std::optional<_FileKey> key;
  PdfPageTexts texts;
  // The first reading refused the document at the page count: the second refuses it at once.
  std::optional<std::string> limit;
};

_KeptTexts& _kept() {
  thread_local _KeptTexts kept;
  return kept;
}

class _PageTracer final : public PdfPageTracer {
 public:
  _PageTracer(_Document& doc, int index) : doc_(doc), index_(index) {}
  std::vector<std::optional<TextTrace>> trace(const std::vector<TextTraceRequest>& requests) override {
    return doc_.trace(index_, requests);
  }

 private:
  _Document& doc_;
  int index_;
};

}  // namespace

PdfReading visit_pdf_pages(const std::filesystem::path& path,
                           const std::function<void(const PdfPageContent&)>& visit) {
  return visit_pdf_pages(path, [&](const PdfPageContent& page, PdfPageTracer&) { visit(page); });
}

PdfReading visit_pdf_pages(const std::filesystem::path& path,
                           const std::function<void(const PdfPageContent&, PdfPageTracer&)>& visit) {
  _kept() = {};
  const auto key = _key(path);
  PdfPageTexts texts;
  try {
    _Document doc(path);
    for (int i = 0; i < doc.page_count(); ++i) {
      std::optional<PdfPageContent> page = doc.page(i, true);
      if (page) {
        _PageTracer tracer(doc, i);
        visit(*page, tracer);
      }
      texts.texts.push_back(page ? std::move(page->text) : std::string());
    }
    texts.reading = doc.reading();
  } catch (const PdfLimitError& e) {
    if (key && _key(path) == key) _kept() = {key, {}, e.what()};
    throw;
  }
  const PdfReading reading = texts.reading;
  if (key && _key(path) == key) _kept() = {key, std::move(texts), std::nullopt};
  return reading;
}

PdfPageTexts read_pdf_page_texts(const std::filesystem::path& path) {
  _KeptTexts& kept = _kept();
  if (kept.key && _key(path) == kept.key) {
    PdfPageTexts texts = std::move(kept.texts);
    const std::optional<std::string> limit = std::move(kept.limit);
    kept = {};
    if (limit) throw PdfLimitError(*limit);
    return texts;
  }
  kept = {};
  PdfPageTexts texts;
  _Document doc(path);
  for (int i = 0; i < doc.page_count(); ++i) {
    std::optional<PdfPageContent> page = doc.page(i, false);
    texts.texts.push_back(page ? std::move(page->text) : std::string());
  }
  texts.reading = doc.reading();
  return texts;
}

std::vector<std::string> pdf_page_texts(const std::filesystem::path& path) {
  PdfPageTexts texts = read_pdf_page_texts(path);
  const PdfReading& reading = texts.reading;
  if (!reading.limit_reason.empty()) throw PdfLimitError(reading.limit_reason);
  if (!reading.unread_pages.empty()) {
    throw PdfContentError("PDFの内容を読み取れませんでした（" + std::to_string(reading.unread_pages.front()) +
                          "ページ目）");
  }
  return std::move(texts.texts);
}

}  // namespace kelvra::platform
