#include "platform/pdf_text_trace.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/pdf_limits.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block or in a device callback; buffers are made before.

namespace kelvra::platform {
namespace {

// What a region is rendered with.
enum _Pass { _AS_IS, _WITHOUT_TEXT, _TEXT_ONLY };

// Forwards what the pass keeps to the draw device behind it. Plain data.
struct _Filter {
  fz_device super;
  fz_device* target;
  _Pass pass;
  int mask_depth;  // inside a soft mask's definition (TEXT_ONLY): its text is not seen
};

_Filter* _f(fz_device* dev) { return reinterpret_cast<_Filter*>(dev); }
bool _drawing(fz_device* dev) { return _f(dev)->pass == _WITHOUT_TEXT; }

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  if (_drawing(dev)) fz_fill_path(ctx, _f(dev)->target, path, even_odd, ctm, cs, color, alpha, params);
}
void _stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  if (_drawing(dev)) fz_stroke_path(ctx, _f(dev)->target, path, stroke, ctm, cs, color, alpha, params);
}
void _clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
  if (_drawing(dev)) fz_clip_path(ctx, _f(dev)->target, path, even_odd, ctm, scissor);
}
void _clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  if (_drawing(dev)) fz_clip_stroke_path(ctx, _f(dev)->target, path, stroke, ctm, scissor);
}

// Text as a clip shows nothing of itself; without the text, what it clips is
// not painted either: an empty clip keeps the clip stack balanced.
void _empty_clip(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_rect scissor) {
  fz_path* path = fz_new_path(ctx);
  fz_try(ctx) { fz_clip_path(ctx, _f(dev)->target, path, 0, ctm, scissor); }
  fz_always(ctx) { fz_drop_path(ctx, path); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

const float _BLACK[FZ_MAX_COLORS] = {0};

void _fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
                float alpha, fz_color_params params) {
  _Filter* f = _f(dev);
  if (f->pass == _TEXT_ONLY && f->mask_depth == 0 && alpha > 0) {
    fz_fill_text(ctx, f->target, text, ctm, fz_device_gray(ctx), _BLACK, 1, params);
  }
}
void _stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace*, const float*, float alpha, fz_color_params params) {
  _Filter* f = _f(dev);
  if (f->pass == _TEXT_ONLY && f->mask_depth == 0 && alpha > 0) {
    fz_stroke_text(ctx, f->target, text, stroke, ctm, fz_device_gray(ctx), _BLACK, 1, params);
  }
}
void _clip_text(fz_context* ctx, fz_device* dev, const fz_text*, fz_matrix ctm, fz_rect scissor) {
  if (_drawing(dev)) _empty_clip(ctx, dev, ctm, scissor);
}
void _clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix ctm,
                       fz_rect scissor) {
  if (_drawing(dev)) _empty_clip(ctx, dev, ctm, scissor);
}

void _fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
  if (_drawing(dev)) fz_fill_shade(ctx, _f(dev)->target, shade, ctm, alpha, params);
}
void _fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
  if (_drawing(dev)) fz_fill_image(ctx, _f(dev)->target, image, ctm, alpha, params);
}
void _fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                      const float* color, float alpha, fz_color_params params) {
  if (_drawing(dev)) fz_fill_image_mask(ctx, _f(dev)->target, image, ctm, cs, color, alpha, params);
}
void _clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  if (_drawing(dev)) fz_clip_image_mask(ctx, _f(dev)->target, image, ctm, scissor);
}
void _pop_clip(fz_context* ctx, fz_device* dev) {
  if (_drawing(dev)) fz_pop_clip(ctx, _f(dev)->target);
}
void _begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                 fz_color_params params) {
  if (_drawing(dev)) fz_begin_mask(ctx, _f(dev)->target, area, luminosity, cs, bc, params);
  else ++_f(dev)->mask_depth;
}
void _end_mask(fz_context* ctx, fz_device* dev) {
  if (_drawing(dev)) fz_end_mask(ctx, _f(dev)->target);
  else --_f(dev)->mask_depth;
}
void _begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                  int blendmode, float alpha) {
  if (_drawing(dev)) fz_begin_group(ctx, _f(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}
void _end_group(fz_context* ctx, fz_device* dev) {
  if (_drawing(dev)) fz_end_group(ctx, _f(dev)->target);
}
// Not cached (0): the tile's content then comes through once per repetition.
int _begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                int id) {
  if (_drawing(dev)) return fz_begin_tile_id(ctx, _f(dev)->target, area, view, xstep, ystep, ctm, id);
  return 0;
}
void _end_tile(fz_context* ctx, fz_device* dev) {
  if (_drawing(dev)) fz_end_tile(ctx, _f(dev)->target);
}
void _render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
  fz_render_flags(ctx, _f(dev)->target, set, clear);
}
void _set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces) {
  fz_set_default_colorspaces(ctx, _f(dev)->target, spaces);
}
void _begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
  if (_drawing(dev)) fz_begin_layer(ctx, _f(dev)->target, name);
}
void _end_layer(fz_context* ctx, fz_device* dev) {
  if (_drawing(dev)) fz_end_layer(ctx, _f(dev)->target);
}

fz_device* _new_filter(fz_context* ctx, fz_device* target, _Pass pass) {
  auto* f = fz_new_derived_device(ctx, _Filter);
  f->super.fill_path = _fill_path;
  f->super.stroke_path = _stroke_path;
  f->super.clip_path = _clip_path;
  f->super.clip_stroke_path = _clip_stroke_path;
  f->super.fill_text = _fill_text;
  f->super.stroke_text = _stroke_text;
  f->super.clip_text = _clip_text;
  f->super.clip_stroke_text = _clip_stroke_text;
  f->super.fill_shade = _fill_shade;
  f->super.fill_image = _fill_image;
  f->super.fill_image_mask = _fill_image_mask;
  f->super.clip_image_mask = _clip_image_mask;
  f->super.pop_clip = _pop_clip;
  f->super.begin_mask = _begin_mask;
  f->super.end_mask = _end_mask;
  f->super.begin_group = _begin_group;
  f->super.end_group = _end_group;
  f->super.begin_tile = _begin_tile;
  f->super.end_tile = _end_tile;
  f->super.render_flags = _render_flags;
  f->super.set_default_colorspaces = _set_default_colorspaces;
  f->super.begin_layer = _begin_layer;
  f->super.end_layer = _end_layer;
  f->target = target;
  f->pass = pass;
  f->mask_depth = 0;
  return &f->super;
}

// The page as displayed, annotations included, recorded once for all renders.
fz_display_list* _record_page(fz_context* ctx, pdf_document* doc, int index, fz_cookie* cookie) {
  pdf_page* page = nullptr;
  fz_device* dev = nullptr;
  fz_display_list* list = nullptr;
  fz_var(page);
  fz_var(dev);
  fz_var(list);
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, index);
    list = fz_new_display_list(ctx, pdf_bound_page(ctx, page));
    dev = fz_new_list_device(ctx, list);
    pdf_run_page(ctx, page, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    if (page != nullptr) fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) {
    fz_drop_display_list(ctx, list);
    list = nullptr;
  }
  return list;
}

// Renders `area` (pixels at TRACE_DPI) of the recorded page straight into
// `out`, one byte per component of `cs`, on white. False when MuPDF fails.
bool _render(fz_context* ctx, fz_display_list* list, _Pass pass, fz_irect area, fz_colorspace* cs, fz_cookie* cookie,
             unsigned char* out) {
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
    if (pass != _AS_IS) filter = _new_filter(ctx, draw, pass);
    const float scale = TRACE_DPI / 72;
    fz_run_display_list(ctx, list, filter != nullptr ? filter : draw, fz_scale(scale, scale), fz_rect_from_irect(area),
                        cookie);
    if (filter != nullptr) fz_close_device(ctx, filter);
    fz_close_device(ctx, draw);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, filter);
    fz_drop_device(ctx, draw);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

fz_irect _pixels(const PdfBox& b) {
  const float scale = TRACE_DPI / 72;
  return fz_round_rect(fz_transform_rect(fz_make_rect(static_cast<float>(b.x0), static_cast<float>(b.top),
                                                      static_cast<float>(b.x1), static_cast<float>(b.bottom)),
                                         fz_scale(scale, scale)));
}

fz_irect _union(fz_irect a, fz_irect b) {
  return fz_irect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The three renders of one region, in the document's reused buffers.
struct _Region {
  fz_irect area;
  int width = 0;
  int height = 0;
  const unsigned char* as_is = nullptr;         // RGB
  const unsigned char* without_text = nullptr;  // RGB
  const unsigned char* text_only = nullptr;     // grey: the page's text alone, opaque black
};

std::size_t _pixel_count(fz_irect a) {
  return static_cast<std::size_t>(a.x1 - a.x0) * static_cast<std::size_t>(a.y1 - a.y0);
}

// Compares the covered characters' glyph pixels with and without the text,
// over `area` (inside the rendered region). Only the glyphs' own pixels are
// visited, each once however many glyph boxes overlap there.
TextTrace _verdict(const _Region& r, fz_irect area, const TextTraceRequest& request, std::vector<unsigned char>& seen) {
  const int width = area.x1 - area.x0;
  seen.assign(_pixel_count(area), 0);
  // Glyph pixels and changed ones among them, at the full and at the faint ink level.
  std::size_t glyph_pixels[2] = {0, 0};
  std::size_t changed[2] = {0, 0};
  for (const PdfBox& glyph : request.glyphs) {
    const fz_irect g = fz_intersect_irect(_pixels(glyph), area);
    for (int y = g.y0; y < g.y1; ++y) {
      for (int x = g.x0; x < g.x1; ++x) {
        unsigned char& visited = seen[static_cast<std::size_t>(y - area.y0) * width + (x - area.x0)];
        if (visited != 0) continue;
        visited = 1;
        const std::size_t i = static_cast<std::size_t>(y - r.area.y0) * r.width + (x - r.area.x0);
        if (r.text_only[i] >= TRACE_FAINT_INK_LEVEL) continue;
        bool differs = false;
        for (std::size_t c = 0; c < 3; ++c) {
          differs = differs || std::abs(r.as_is[i * 3 + c] - r.without_text[i * 3 + c]) > TRACE_CHANNEL_TOLERANCE;
        }
        const int level = r.text_only[i] < TRACE_INK_LEVEL ? 0 : 1;
        for (int l = level; l < 2; ++l) {
          ++glyph_pixels[l];
          if (differs) ++changed[l];
        }
      }
    }
  }
  const int l = glyph_pixels[0] > 0 ? 0 : 1;
  if (glyph_pixels[l] == 0) return TextTrace::INVISIBLE;
  return changed[l] * 100 <= glyph_pixels[l] * TRACE_HIDDEN_PERCENT ? TextTrace::HIDDEN : TextTrace::SHOWN;
}

// The pixels a request's verdict reads: those of its covered characters.
fz_irect _request_area(const TextTraceRequest& request, fz_irect bounds) {
  fz_irect area = fz_empty_irect;
  for (const PdfBox& glyph : request.glyphs) {
    const fz_irect g = _pixels(glyph);
    if (fz_is_empty_irect(g)) continue;
    area = fz_is_empty_irect(area) ? g : _union(area, g);
  }
  return fz_intersect_irect(area, bounds);
}

// Renders the three passes of `area` into `buffers`; false when a render
// failed, stopped or met a damaged part.
bool _render_region(fz_context* ctx, fz_display_list* list, fz_cookie* cookie, int errors_before, fz_irect area,
                    TraceBuffers& buffers, _Region& r) {
  const std::size_t pixels = _pixel_count(area);
  // Grown, never shrunk, while the document is open: the same memory serves every page.
  if (buffers.as_is.size() < pixels * 3) buffers.as_is.resize(pixels * 3);
  if (buffers.without_text.size() < pixels * 3) buffers.without_text.resize(pixels * 3);
  if (buffers.text_only.size() < pixels) buffers.text_only.resize(pixels);
  r = _Region{area, area.x1 - area.x0, area.y1 - area.y0, buffers.as_is.data(), buffers.without_text.data(),
              buffers.text_only.data()};
  const bool rendered =
      _render(ctx, list, _AS_IS, area, fz_device_rgb(ctx), cookie, buffers.as_is.data()) &&
      _render(ctx, list, _WITHOUT_TEXT, area, fz_device_rgb(ctx), cookie, buffers.without_text.data()) &&
      _render(ctx, list, _TEXT_ONLY, area, fz_device_gray(ctx), cookie, buffers.text_only.data());
  return rendered && cookie->abort == 0 && cookie->errors == errors_before;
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
bool _trace_band(fz_context* ctx, fz_display_list* list, fz_cookie* cookie, int errors_before,
                 std::chrono::steady_clock::time_point deadline, const _Band& band,
                 const std::vector<fz_irect>& areas, const std::vector<TextTraceRequest>& requests,
                 TraceBuffers& buffers, std::size_t& budget, std::vector<std::optional<TextTrace>>& traces) {
  _Region r;
  if (_pixel_count(band.area) * 3 <= budget) {
    budget -= _pixel_count(band.area) * 3;
    if (!_render_region(ctx, list, cookie, errors_before, band.area, buffers, r)) return false;
    for (const std::size_t i : band.members) traces[i] = _verdict(r, areas[i], requests[i], buffers.seen);
    return true;
  }
  for (const std::size_t i : band.members) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (_pixel_count(areas[i]) * 3 > budget) continue;
    budget -= _pixel_count(areas[i]) * 3;
    if (!_render_region(ctx, list, cookie, errors_before, areas[i], buffers, r)) return false;
    traces[i] = _verdict(r, areas[i], requests[i], buffers.seen);
  }
  return true;
}

}  // namespace

std::vector<std::optional<TextTrace>> trace_page_text(fz_context* ctx, pdf_document* doc, int index, fz_cookie* cookie,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const std::vector<TextTraceRequest>& requests,
                                                      std::size_t max_requests, TraceBuffers& buffers) {
  std::vector<std::optional<TextTrace>> traces(requests.size());
  if (requests.empty()) return traces;
  const int errors_before = cookie->errors;
  fz_display_list* list = _record_page(ctx, doc, index, cookie);
  if (list == nullptr || cookie->abort != 0 || cookie->errors != errors_before) {
    fz_drop_display_list(ctx, list);
    return traces;
  }
  const fz_irect bounds = fz_round_rect(fz_transform_rect(fz_bound_display_list(ctx, list),
                                                          fz_scale(TRACE_DPI / 72, TRACE_DPI / 72)));
  std::vector<fz_irect> areas(std::min(requests.size(), max_requests));
  for (std::size_t i = 0; i < areas.size(); ++i) areas[i] = _request_area(requests[i], bounds);
  std::size_t budget = MAX_PAGE_TRACE_PIXELS;
  try {
    for (const _Band& band : _bands(areas)) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      // A render that failed, stopped or skipped a damaged part gives no verdict for the page.
      if (!_trace_band(ctx, list, cookie, errors_before, deadline, band, areas, requests, buffers, budget, traces)) {
        traces.assign(requests.size(), std::nullopt);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for a region's pixels: no verdicts, the finding stands.
    traces.assign(requests.size(), std::nullopt);
  } catch (...) {
    fz_drop_display_list(ctx, list);
    throw;
  }
  fz_drop_display_list(ctx, list);
  return traces;
}

}  // namespace kelvra::platform
