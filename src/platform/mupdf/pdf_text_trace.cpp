#include "platform/mupdf/internal/pdf_text_trace.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/mupdf/internal/pdf_paint_log.hpp"
#include "platform/mupdf/internal/pdf_trace_device.hpp"
#include "platform/mupdf/internal/pdf_trace_shortcut.hpp"
#include "platform/mupdf/internal/pdf_watchdog.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "platform/pdf/pdf_limits.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block or in a device callback; buffers are made before.

namespace kelvra::platform {
namespace {

// Off only in tests that compare the verdicts settled without rendering with
// the rendered ones.
thread_local bool g_shortcut = true;

// Renders `area` (pixels at TRACE_DPI) of the recorded page straight into
// `out`, one byte per component of `cs`, on white; `seen` (when given) gets
// what a WITHOUT_TEXT pass saw of the text. False when MuPDF fails.
bool _render(fz_context* ctx, const PageDrawing& drawing, TracePass pass, fz_irect area, fz_colorspace* cs,
             fz_cookie* cookie, TraceTextParts* parts, unsigned char* out, TraceTextOnTop* seen = nullptr) {
  fz_pixmap* pix = nullptr;
  fz_device* draw = nullptr;
  fz_device* filter = nullptr;
  bool ok = true;
  fz_var(pix);
  fz_var(draw);
  fz_var(filter);
  fz_var(ok);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_bbox_and_data(ctx, cs, area, nullptr, 0, out);
    fz_clear_pixmap_with_value(ctx, pix, 255);
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    filter = new_trace_device(ctx, draw, pass, fz_rect_from_irect(area), parts);
    const float scale = TRACE_DPI / 72;
    run_page_drawing(ctx, drawing, filter, fz_scale(scale, scale), fz_rect_from_irect(area), cookie);
    fz_close_device(ctx, filter);
    fz_close_device(ctx, draw);
    if (seen != nullptr) *seen = trace_text_on_top(filter);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, filter);
    fz_drop_device(ctx, draw);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

fz_irect _union(fz_irect a, fz_irect b) {
  return fz_irect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The texts' parts found for one region, dropped with it.
class _Parts {
 public:
  explicit _Parts(fz_context* ctx) : ctx_(ctx) {}
  ~_Parts() { drop_trace_text_parts(ctx_, parts_); }
  _Parts(const _Parts&) = delete;
  _Parts& operator=(const _Parts&) = delete;
  TraceTextParts* get() { return &parts_; }

 private:
  fz_context* ctx_;
  TraceTextParts parts_;
};

// The renders of one region, in the document's reused buffers.
struct _Region {
  fz_irect area;
  TraceTextParts* parts = nullptr;
  int width = 0;
  const unsigned char* as_is = nullptr;         // RGB; null while the text is on top (see _changes)
  const unsigned char* without_text = nullptr;  // RGB
  const unsigned char* text_only = nullptr;     // grey: the page's text alone, opaque black
  TraceTextOnTop text;
};

std::size_t _pixel_count(fz_irect a) {
  return static_cast<std::size_t>(a.x1 - a.x0) * static_cast<std::size_t>(a.y1 - a.y0);
}

// Levels (of 255) by which the rounding of two renders can move a channel:
// a change computed within this of the tolerance is left to the real render.
constexpr int _ROUNDING_MARGIN = 4;

// Whether the text moves pixel `i` by more than the tolerance. When the text
// is on top, the as-is render is not needed: the text moves each channel by
// its colour's distance from what lies beneath, times its coverage, which the
// text-only render gives (the same glyphs, drawn in black on white).
PixelChange _changes(const _Region& r, std::size_t i) {
  if (r.as_is != nullptr) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(r.as_is[i * 3 + c] - r.without_text[i * 3 + c]) > TRACE_CHANNEL_TOLERANCE) return PixelChange::YES;
    }
    return PixelChange::NO;
  }
  const int coverage = 256 - (r.text_only[i] * 256 + 127) / 255;  // of 256
  bool unsure = false;
  for (std::size_t c = 0; c < 3; ++c) {
    const int moved = std::abs(r.text.rgb[c] - r.without_text[i * 3 + c]) * coverage;  // of 256 per level
    if (moved > (TRACE_CHANNEL_TOLERANCE + _ROUNDING_MARGIN) * 256) return PixelChange::YES;
    if (moved > (TRACE_CHANNEL_TOLERANCE - _ROUNDING_MARGIN) * 256) unsure = true;
  }
  return unsure ? PixelChange::UNSURE : PixelChange::NO;
}

// Compares the covered characters' glyph pixels with and without the text,
// over `area` (inside the rendered region). Nothing when the pixels too close
// to call without the as-is render decide the verdict.
std::optional<TextTrace> _verdict(const _Region& r, fz_irect area, const TextTraceRequest& request,
                                  std::vector<unsigned char>& seen) {
  return glyph_pixel_verdict(request, area, TextOnlyPixels{r.text_only, r.area}, seen,
                             [&](std::size_t i, int, int) { return _changes(r, i); });
}

// The pixels a request's verdict reads: those of its covered characters.
fz_irect _request_area(const TextTraceRequest& request, fz_irect bounds) {
  fz_irect area = fz_empty_irect;
  for (const PdfBox& glyph : request.glyphs) {
    const fz_irect g = trace_pixels(glyph);
    if (fz_is_empty_irect(g)) continue;
    area = fz_is_empty_irect(area) ? g : _union(area, g);
  }
  return fz_intersect_irect(area, bounds);
}

bool _complete(fz_cookie* cookie, int errors_before) {
  return !cookie_aborted(cookie) && cookie->errors == errors_before;
}

// Renders the region as it is into `buffers`, for the verdicts that the text
// on top cannot settle; false when the render failed, stopped or met a damaged part.
bool _render_as_is(fz_context* ctx, const PageDrawing& drawing, fz_cookie* cookie, int errors_before,
                   TraceBuffers& buffers, _Region& r) {
  unsigned char* as_is = buffers.as_is.reserve(_pixel_count(r.area) * 3);
  if (!_render(ctx, drawing, TracePass::AS_IS, r.area, fz_device_rgb(ctx), cookie, r.parts, as_is) ||
      !_complete(cookie, errors_before)) {
    return false;
  }
  r.as_is = as_is;
  return true;
}

// Renders `r.area` without the text and the text alone into `buffers`, and
// as it is unless the text is on top; false when a render failed, stopped or
// met a damaged part.
bool _render_region(fz_context* ctx, const PageDrawing& drawing, fz_cookie* cookie, int errors_before,
                    TraceBuffers& buffers, _Region& r) {
  const std::size_t pixels = _pixel_count(r.area);
  unsigned char* without_text = buffers.without_text.reserve(pixels * 3);
  unsigned char* text_only = buffers.text_only.reserve(pixels);
  if (!_render(ctx, drawing, TracePass::WITHOUT_TEXT, r.area, fz_device_rgb(ctx), cookie, r.parts, without_text,
               &r.text) ||
      !_render(ctx, drawing, TracePass::TEXT_ONLY, r.area, fz_device_gray(ctx), cookie, r.parts, text_only) ||
      !_complete(cookie, errors_before)) {
    return false;
  }
  r.width = r.area.x1 - r.area.x0;
  r.without_text = without_text;
  r.text_only = text_only;
  return r.text.on_top || _render_as_is(ctx, drawing, cookie, errors_before, buffers, r);
}

// Renders the region and gives the verdicts of `members` over it; when one is
// too close to call from the text on top, the region is rendered as it is
// after all. False when a render failed.
bool _trace_region(fz_context* ctx, const PageDrawing& drawing, fz_cookie* cookie, int errors_before, fz_irect area,
                   const std::vector<std::size_t>& members, const std::vector<fz_irect>& areas,
                   const std::vector<TextTraceRequest>& requests, TraceBuffers& buffers,
                   std::vector<std::optional<TextTrace>>& traces) {
  _Parts parts(ctx);
  _Region r{area, parts.get()};
  if (!_render_region(ctx, drawing, cookie, errors_before, buffers, r)) return false;
  for (const std::size_t i : members) {
    traces[i] = _verdict(r, areas[i], requests[i], buffers.seen);
    if (traces[i].has_value()) continue;
    if (!_render_as_is(ctx, drawing, cookie, errors_before, buffers, r)) return false;
    traces[i] = _verdict(r, areas[i], requests[i], buffers.seen);
  }
  return true;
}

// Requests whose regions are rendered together: top to bottom, a request
// joins the group above when it begins within _BAND_GAP pixels of the
// group's bottom. Each render walks the page's whole drawing, whatever its
// area: one render for the rows of a shaded table costs far less than one per
// cell, while two boxes far apart are not rendered with the page between them.
constexpr int _BAND_GAP = 64;

struct _Band {
  fz_irect area = fz_empty_irect;
  std::vector<std::size_t> members;
};

std::vector<_Band> _bands(const std::vector<fz_irect>& areas) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (!fz_is_empty_irect(areas[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a].y0 < areas[b].y0; });
  std::vector<_Band> bands;
  for (const std::size_t i : order) {
    if (bands.empty() || areas[i].y0 > bands.back().area.y1 + _BAND_GAP) {
      bands.push_back({areas[i], {}});
    } else {
      bands.back().area = _union(bands.back().area, areas[i]);
    }
    bands.back().members.push_back(i);
  }
  return bands;
}

// Renders one band, or its members one by one when the band's region is
// beyond the pixels left; fills their traces. False when a render failed.
bool _trace_band(fz_context* ctx, const PageDrawing& drawing, fz_cookie* cookie, int errors_before,
                 std::chrono::steady_clock::time_point deadline, const _Band& band,
                 const std::vector<fz_irect>& areas, const std::vector<TextTraceRequest>& requests,
                 TraceBuffers& buffers, std::size_t& budget, std::vector<std::optional<TextTrace>>& traces) {
  if (_pixel_count(band.area) * 3 <= budget) {
    budget -= _pixel_count(band.area) * 3;
    return _trace_region(ctx, drawing, cookie, errors_before, band.area, band.members, areas, requests, buffers, traces);
  }
  for (const std::size_t i : band.members) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (_pixel_count(areas[i]) * 3 > budget) continue;
    budget -= _pixel_count(areas[i]) * 3;
    if (!_trace_region(ctx, drawing, cookie, errors_before, areas[i], {i}, areas, requests, buffers, traces)) {
      return false;
    }
  }
  return true;
}

// Settles what the page's paint log can without rendering, within the
// pixels and the time left, each request charged as its own render would be;
// gives the areas left to render (empty for those settled).
std::vector<fz_irect> _trace_without_render(fz_context* ctx, const PageDrawing& drawing, fz_cookie* cookie,
                                            std::chrono::steady_clock::time_point deadline,
                                            const std::vector<fz_irect>& areas,
                                            const std::vector<TextTraceRequest>& requests, TraceBuffers& buffers,
                                            std::size_t& budget, std::vector<std::optional<TextTrace>>& traces) {
  std::vector<fz_irect> left = areas;
  // Glyphs within reach of the covered ones are kept, with a pixel to spare.
  std::vector<fz_rect> reaches;
  for (const fz_irect& a : areas) {
    if (!fz_is_empty_irect(a)) reaches.push_back(fz_expand_rect(fz_rect_from_irect(a), 3));
  }
  PaintLog log(ctx);
  const float scale = TRACE_DPI / 72;
  if (reaches.empty() || !log.record(drawing, fz_scale(scale, scale), reaches, cookie)) return left;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    const std::size_t cost = _pixel_count(areas[i]) * 3;
    if (fz_is_empty_irect(areas[i]) || cost > budget) continue;
    traces[i] = trace_without_render(ctx, log, areas[i], requests[i], buffers);
    if (!traces[i]) continue;
    count_verdict_without_render();
    budget -= cost;
    left[i] = fz_empty_irect;
  }
  return left;
}

}  // namespace

void set_trace_shortcut_used(bool used) { g_shortcut = used; }

fz_irect trace_pixels(const PdfBox& b) {
  const float scale = TRACE_DPI / 72;
  return fz_round_rect(fz_transform_rect(fz_make_rect(static_cast<float>(b.x0), static_cast<float>(b.top),
                                                      static_cast<float>(b.x1), static_cast<float>(b.bottom)),
                                         fz_scale(scale, scale)));
}

std::vector<std::optional<TextTrace>> trace_page_text(fz_context* ctx, const PageDrawing& drawing, fz_cookie* cookie,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const std::vector<TextTraceRequest>& requests,
                                                      std::size_t max_requests, TraceBuffers& buffers) {
  std::vector<std::optional<TextTrace>> traces(requests.size());
  if (requests.empty()) return traces;
  const int errors_before = cookie->errors;
  const fz_irect bounds = fz_round_rect(fz_transform_rect(fz_bound_display_list(ctx, drawing.content),
                                                          fz_scale(TRACE_DPI / 72, TRACE_DPI / 72)));
  std::vector<fz_irect> areas(std::min(requests.size(), max_requests));
  for (std::size_t i = 0; i < areas.size(); ++i) areas[i] = _request_area(requests[i], bounds);
  std::size_t budget = MAX_PAGE_TRACE_PIXELS;
  try {
    // What is settled without rendering leaves the bands; the rest is rendered.
    const std::vector<fz_irect> left =
        g_shortcut ? _trace_without_render(ctx, drawing, cookie, deadline, areas, requests, buffers, budget, traces)
                   : areas;
    for (const _Band& band : _bands(left)) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      // A render that failed, stopped or skipped a damaged part gives no verdict for the page.
      if (!_trace_band(ctx, drawing, cookie, errors_before, deadline, band, areas, requests, buffers, budget, traces)) {
        traces.assign(requests.size(), std::nullopt);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for a region's pixels: no verdicts, the finding stands.
    traces.assign(requests.size(), std::nullopt);
  }
  return traces;
}

}  // namespace kelvra::platform
