#include "platform/mupdf/internal/pdf_rect_walker.hpp"

#include <cmath>
#include <optional>

#include "platform/pdf/pdf_limits.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives in a
// callback that MuPDF calls, and no C++ exception leaves one.

namespace kelvra::platform {
namespace {

// Points; rectangles drawn by real producers are exact, this only absorbs float noise.
constexpr float _AXIS_EPSILON = 0.01f;

// Flattening steps of one curve: the winding test only needs its rough course.
constexpr int _CURVE_STEPS = 8;

// Walker state; plain data, it lives in MuPDF callbacks.
struct _Walk {
  fz_matrix ctm;
  PathPoints* path;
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

// The path's rectangles, and its outline where a sub-path may be a hole in
// another; false when memory ran out. Runs no engine code, so nothing can
// jump out of it.
bool _collect_path(PathPoints& path, bool even_odd, std::vector<PdfFilledPath>* out, PageBudget* budget) noexcept {
  try {
    for (std::size_t s = 0; s < path.starts.size(); ++s) {
      if (path.curved[s]) continue;
      const std::size_t begin = path.starts[s];
      const std::size_t end = s + 1 < path.starts.size() ? path.starts[s + 1] : path.points.size();
      if (const std::optional<fz_rect> r = _rectangle(path.points.data() + begin, end - begin)) {
        path.candidates.push_back(*r);
      }
    }
    if (path.candidates.empty()) return true;
    budget->rects += path.candidates.size();
    if (budget->rects > MAX_PAGE_FILLED_RECTS) {
      exceed_page_limit(budget, PageLimit::PAGE_RECTS);
      return true;
    }
    PdfFilledPath filled;
    filled.even_odd = even_odd;
    filled.rects.reserve(path.candidates.size());
    for (const fz_rect& r : path.candidates) filled.rects.push_back(pdf_box(r));
    // A single sub-path paints its inside under either rule.
    if (path.starts.size() > 1) {
      filled.outline.reserve(path.points.size());
      for (const fz_point& p : path.points) filled.outline.push_back({p.x, p.y});
      filled.starts.assign(path.starts.begin(), path.starts.end());
    }
    out->push_back(std::move(filled));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

PdfBox pdf_box(fz_rect r) {
  return PdfBox{std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1)};
}

bool collect_filled_path(fz_context* ctx, const fz_path* path, bool even_odd, fz_matrix ctm, PathPoints* scratch,
                         std::vector<PdfFilledPath>* out, PageBudget* budget) {
  scratch->points.clear();
  scratch->starts.clear();
  scratch->curved.clear();
  scratch->candidates.clear();
  _Walk w{ctm, scratch, fz_make_point(0, 0), fz_make_point(0, 0), false, false};
  fz_walk_path(ctx, path, &_WALKER, &w);
  return !w.out_of_memory && _collect_path(*scratch, even_odd, out, budget);
}

}  // namespace kelvra::platform
