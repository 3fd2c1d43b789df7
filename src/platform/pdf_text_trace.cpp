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

// Renders `area` (pixels at TRACE_DPI) of the recorded page into `out`, one
// byte per component of `cs`, on white. False when MuPDF fails.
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
    pix = fz_new_pixmap_with_bbox(ctx, cs, area, nullptr, 0);
    fz_clear_pixmap_with_value(ctx, pix, 255);
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    if (pass != _AS_IS) filter = _new_filter(ctx, draw, pass);
    const float scale = TRACE_DPI / 72;
    fz_run_display_list(ctx, list, filter != nullptr ? filter : draw, fz_scale(scale, scale), fz_rect_from_irect(area),
                        cookie);
    if (filter != nullptr) fz_close_device(ctx, filter);
    fz_close_device(ctx, draw);
    const int w = fz_pixmap_width(ctx, pix);
    const int h = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    for (int y = 0; y < h; ++y) {
      std::memcpy(out + static_cast<std::ptrdiff_t>(y) * w * n, samples + y * stride, static_cast<std::size_t>(w) * n);
    }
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

// The three renders of one region.
struct _Region {
  fz_irect area;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> as_is;         // RGB
  std::vector<unsigned char> without_text;  // RGB
  std::vector<unsigned char> text_only;     // grey: the page's text alone, opaque black
};

// Compares the covered characters' glyph pixels with and without the text,
// over `area` (inside the rendered region).
TextTrace _verdict(const _Region& r, fz_irect area, const TextTraceRequest& request) {
  const int width = area.x1 - area.x0;
  std::vector<unsigned char> under(static_cast<std::size_t>(width) * static_cast<std::size_t>(area.y1 - area.y0), 0);
  for (const PdfBox& glyph : request.glyphs) {
    const fz_irect g = fz_intersect_irect(_pixels(glyph), area);
    for (int y = g.y0; y < g.y1; ++y) {
      for (int x = g.x0; x < g.x1; ++x) under[static_cast<std::size_t>(y - area.y0) * width + (x - area.x0)] = 1;
    }
  }
  // Glyph pixels and changed ones among them, at the full and at the faint ink level.
  std::size_t glyph_pixels[2] = {0, 0};
  std::size_t changed[2] = {0, 0};
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      if (under[static_cast<std::size_t>(y - area.y0) * width + (x - area.x0)] == 0) continue;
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
  const int l = glyph_pixels[0] > 0 ? 0 : 1;
  if (glyph_pixels[l] == 0) return TextTrace::INVISIBLE;
  return changed[l] * 100 <= glyph_pixels[l] * TRACE_HIDDEN_PERCENT ? TextTrace::HIDDEN : TextTrace::SHOWN;
}

// The area a request needs: its box and the boxes of the characters under it.
fz_irect _request_area(const TextTraceRequest& request, fz_irect bounds) {
  fz_irect area = _pixels(request.box);
  for (const PdfBox& glyph : request.glyphs) area = _union(area, _pixels(glyph));
  return fz_intersect_irect(area, bounds);
}

// Renders the three passes of `r.area`; false when a render failed, stopped
// or met a damaged part.
bool _render_region(fz_context* ctx, fz_display_list* list, fz_cookie* cookie, int errors_before, _Region& r) {
  const std::size_t pixels = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  r.as_is.resize(pixels * 3);
  r.without_text.resize(pixels * 3);
  r.text_only.resize(pixels);
  const bool rendered = _render(ctx, list, _AS_IS, r.area, fz_device_rgb(ctx), cookie, r.as_is.data()) &&
                        _render(ctx, list, _WITHOUT_TEXT, r.area, fz_device_rgb(ctx), cookie, r.without_text.data()) &&
                        _render(ctx, list, _TEXT_ONLY, r.area, fz_device_gray(ctx), cookie, r.text_only.data());
  return rendered && cookie->abort == 0 && cookie->errors == errors_before;
}

}  // namespace

std::vector<std::optional<TextTrace>> trace_page_text(fz_context* ctx, pdf_document* doc, int index, fz_cookie* cookie,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const std::vector<TextTraceRequest>& requests,
                                                      std::size_t max_requests) {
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
  std::size_t budget = MAX_PAGE_TRACE_PIXELS;
  const std::size_t count = std::min(requests.size(), max_requests);
  std::vector<fz_irect> areas(count);
  fz_irect all = fz_empty_irect;
  for (std::size_t i = 0; i < count; ++i) {
    areas[i] = _request_area(requests[i], bounds);
    if (!fz_is_empty_irect(areas[i])) all = fz_is_empty_irect(all) ? areas[i] : _union(all, areas[i]);
  }
  const auto pixels_of = [](fz_irect a) {
    return static_cast<std::size_t>(a.x1 - a.x0) * static_cast<std::size_t>(a.y1 - a.y0);
  };
  try {
    // Each render walks the page's whole drawing, whatever the area: one
    // render of the region around every box costs far less than one per box
    // on a page of many boxes (a shaded table). The pixels are the same.
    if (!fz_is_empty_irect(all) && pixels_of(all) * 3 <= budget) {
      if (std::chrono::steady_clock::now() < deadline) {
        _Region r{.area = all, .width = all.x1 - all.x0, .height = all.y1 - all.y0};
        if (!_render_region(ctx, list, cookie, errors_before, r)) {
          traces.assign(requests.size(), std::nullopt);
        } else {
          for (std::size_t i = 0; i < count; ++i) {
            if (!fz_is_empty_irect(areas[i])) traces[i] = _verdict(r, areas[i], requests[i]);
          }
        }
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        const fz_irect area = areas[i];
        if (fz_is_empty_irect(area)) continue;
        _Region r{.area = area, .width = area.x1 - area.x0, .height = area.y1 - area.y0};
        const std::size_t pixels = pixels_of(area);
        if (pixels * 3 > budget) continue;
        budget -= pixels * 3;
        // A render that failed, stopped or skipped a damaged part gives no verdict for the page.
        if (!_render_region(ctx, list, cookie, errors_before, r)) {
          traces.assign(requests.size(), std::nullopt);
          break;
        }
        traces[i] = _verdict(r, area, requests[i]);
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
