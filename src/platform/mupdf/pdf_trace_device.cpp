#include "platform/mupdf/internal/pdf_trace_device.hpp"

#include <cmath>

// MuPDF reports errors by longjmp: no C++ object with a destructor lives in
// a device callback.

namespace kelvra::platform {
namespace {

constexpr int _TEXT_SLOTS = 32;

// Forwards what the pass keeps to the draw device behind it. Plain data.
struct _Filter {
  fz_device super;
  fz_device* target;
  TracePass pass;
  fz_rect area;     // the rendered region, device pixels, with a margin for anti-aliasing
  int mask_depth;   // inside a soft mask's definition (TEXT_ONLY): its text is not seen
  int nesting;      // clips, soft masks, groups and tiles open (WITHOUT_TEXT)
  // Where the texts left out so far paint inside `area`, one rectangle per
  // text; past the last slot the rectangles are merged (WITHOUT_TEXT).
  fz_rect text_rects[_TEXT_SLOTS];
  int text_rect_count;
  TraceTextParts* parts;
  TraceTextOnTop seen;
};

_Filter* _f(fz_device* dev) { return reinterpret_cast<_Filter*>(dev); }
// Everything but text is drawn as it is, except in the text-only pass.
bool _drawing(fz_device* dev) { return _f(dev)->pass != TracePass::TEXT_ONLY; }
bool _watching(fz_device* dev) { return _f(dev)->pass == TracePass::WITHOUT_TEXT; }

// Whether what paints next must be checked against the text drawn so far.
bool _checks_paint(fz_device* dev) {
  const _Filter* f = _f(dev);
  return f->pass == TracePass::WITHOUT_TEXT && f->seen.on_top && f->text_rect_count > 0;
}
// Something paints `bounds` (device space): text drawn there before it is not on top.
void _paints(fz_device* dev, fz_rect bounds) {
  _Filter* f = _f(dev);
  for (int i = 0; i < f->text_rect_count; ++i) {
    if (!fz_is_empty_rect(fz_intersect_rect(bounds, f->text_rects[i]))) f->seen.on_top = false;
  }
}
void _opens(fz_device* dev) {
  if (_watching(dev)) ++_f(dev)->nesting;
}
void _closes(fz_device* dev) {
  if (_watching(dev)) --_f(dev)->nesting;
}

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  if (_checks_paint(dev)) _paints(dev, fz_bound_path(ctx, path, nullptr, ctm));
  if (_drawing(dev)) fz_fill_path(ctx, _f(dev)->target, path, even_odd, ctm, cs, color, alpha, params);
}
void _stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  if (_checks_paint(dev)) _paints(dev, fz_bound_path(ctx, path, stroke, ctm));
  if (_drawing(dev)) fz_stroke_path(ctx, _f(dev)->target, path, stroke, ctm, cs, color, alpha, params);
}
void _clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
  _opens(dev);
  if (_drawing(dev)) fz_clip_path(ctx, _f(dev)->target, path, even_odd, ctm, scissor);
}
void _clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  _opens(dev);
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

void _copy_glyph(fz_context* ctx, fz_text* out, const fz_text_span* span, const fz_text_item& item) {
  fz_matrix trm = span->trm;
  trm.e = item.x;
  trm.f = item.y;
  fz_show_glyph(ctx, out, span->font, trm, item.gid, item.ucs, span->wmode, span->bidi_level,
                static_cast<fz_bidi_direction>(span->markup_dir), static_cast<fz_text_language>(span->language));
}

// The glyphs of `text` whose outlines reach into `area`, as a new reference:
// `text` itself when all do, nullptr when none does; `bounds` gets where they
// paint inside `area`, at most. MuPDF leaves out a text object only as a
// whole, and a page's text is often one object, so without this every render
// of a small region would go through every glyph of the page. The bounds are
// MuPDF's own, those its display list culls with.
fz_text* _text_within(fz_context* ctx, const fz_text* text, fz_matrix ctm, fz_rect area, fz_rect* bounds) {
  fz_text* out = nullptr;
  bool any = false;
  fz_var(out);
  fz_var(any);
  *bounds = fz_empty_rect;
  fz_try(ctx) {
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
      for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        const fz_rect inside =
            item.gid < 0 ? fz_empty_rect : fz_intersect_rect(glyph_bounds(ctx, span, item, ctm), area);
        const bool keep = !fz_is_empty_rect(inside);
        if (!keep && out == nullptr) {
          // The first glyph left out: the ones before it were all kept.
          out = fz_new_text(ctx);
          for (const fz_text_span* s = text->head; s != span; s = s->next) {
            for (int j = 0; j < s->len; ++j) _copy_glyph(ctx, out, s, s->items[j]);
          }
          for (int j = 0; j < i; ++j) _copy_glyph(ctx, out, span, span->items[j]);
        }
        if (!keep) continue;
        any = true;
        *bounds = fz_union_rect(*bounds, inside);
        if (out != nullptr) _copy_glyph(ctx, out, span, item);
      }
    }
  }
  fz_catch(ctx) {
    fz_drop_text(ctx, out);
    fz_rethrow(ctx);
  }
  if (out == nullptr) return fz_keep_text(ctx, text);
  if (!any) {
    fz_drop_text(ctx, out);
    return nullptr;
  }
  return out;
}

void _make_room(fz_context* ctx, TraceTextParts* p) {
  if (p->count < p->capacity) return;
  const int capacity = p->capacity == 0 ? 64 : p->capacity * 2;
  p->texts = fz_realloc_array(ctx, p->texts, capacity, const fz_text*);
  p->parts = fz_realloc_array(ctx, p->parts, capacity, fz_text*);
  p->bounds = fz_realloc_array(ctx, p->bounds, capacity, fz_rect);
  p->capacity = capacity;
}

// `text`'s part inside the region (a new reference, or nullptr) and where it
// paints there, from the region's earlier render when it played this text at
// the same point.
fz_text* _part_of(fz_context* ctx, _Filter* f, const fz_text* text, fz_matrix ctm, fz_rect* bounds) {
  TraceTextParts* p = f->parts;
  if (p->next < p->count) {
    if (p->texts[p->next] == text) {
      *bounds = p->bounds[p->next];
      fz_text* cached = p->parts[p->next++];
      return cached != nullptr ? fz_keep_text(ctx, cached) : nullptr;
    }
    p->next = p->count + 1;  // played differently: nothing more is taken from or added to the list
  }
  fz_text* part = _text_within(ctx, text, ctm, f->area, bounds);
  if (p->next != p->count) return part;
  fz_var(part);
  fz_try(ctx) { _make_room(ctx, p); }
  fz_catch(ctx) {
    fz_drop_text(ctx, part);
    fz_rethrow(ctx);
  }
  p->texts[p->count] = text;
  p->parts[p->count] = part != nullptr ? fz_keep_text(ctx, part) : nullptr;
  p->bounds[p->count] = *bounds;
  p->next = ++p->count;
  return part;
}

// Notes a text the WITHOUT_TEXT pass leaves out, in the draw device's colours.
void _note_text(fz_context* ctx, _Filter* f, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  TraceTextOnTop& seen = f->seen;
  fz_rect bounds;
  fz_drop_text(ctx, _part_of(ctx, f, text, ctm, &bounds));  // kept for the region's other renders
  if (!seen.on_top || fz_is_empty_rect(bounds)) return;  // decided already, or paints nothing here
  const bool first = !seen.any_text;
  seen.any_text = true;
  // Anti-aliasing spreads both a glyph and what is painted later by a pixel.
  const fz_rect spread = fz_expand_rect(bounds, 2);
  if (f->text_rect_count < _TEXT_SLOTS) f->text_rects[f->text_rect_count++] = spread;
  else f->text_rects[_TEXT_SLOTS - 1] = fz_union_rect(f->text_rects[_TEXT_SLOTS - 1], spread);
  if (f->nesting != 0 || alpha != 1 || !plain_colorspace(ctx, cs) || has_type3_font(ctx, text)) {
    seen.on_top = false;
    return;
  }
  unsigned char rgb[3];
  trace_rgb(ctx, cs, color, params, rgb);
  for (int c = 0; c < 3; ++c) {
    if (first) seen.rgb[c] = rgb[c];
    else if (seen.rgb[c] != rgb[c]) seen.on_top = false;
  }
}

const float _BLACK[FZ_MAX_COLORS] = {0};

void _fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  _Filter* f = _f(dev);
  if (alpha <= 0) return;  // paints nothing in any pass
  if (f->pass == TracePass::WITHOUT_TEXT) {
    _note_text(ctx, f, text, ctm, cs, color, alpha, params);
    return;
  }
  const bool text_only = f->pass == TracePass::TEXT_ONLY;
  fz_rect bounds;
  fz_text* part = _part_of(ctx, f, text, ctm, &bounds);
  if (part == nullptr) return;
  fz_try(ctx) {
    if (text_only && f->mask_depth != 0) {
      // In a soft mask's definition: not seen as text.
    } else if (text_only) fz_fill_text(ctx, f->target, part, ctm, fz_device_gray(ctx), _BLACK, 1, params);
    else fz_fill_text(ctx, f->target, part, ctm, cs, color, alpha, params);
  }
  fz_always(ctx) { fz_drop_text(ctx, part); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}
// Stroked text is rare: passed whole, its bounds would need the stroke's.
void _stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  _Filter* f = _f(dev);
  if (f->pass == TracePass::AS_IS) {
    fz_stroke_text(ctx, f->target, text, stroke, ctm, cs, color, alpha, params);
  } else if (f->pass == TracePass::TEXT_ONLY && f->mask_depth == 0 && alpha > 0) {
    fz_stroke_text(ctx, f->target, text, stroke, ctm, fz_device_gray(ctx), _BLACK, 1, params);
  } else if (alpha > 0) {
    f->seen.any_text = true;
    f->seen.on_top = false;
  }
}
void _clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  _opens(dev);
  if (_f(dev)->pass == TracePass::AS_IS) fz_clip_text(ctx, _f(dev)->target, text, ctm, scissor);
  else if (_drawing(dev)) _empty_clip(ctx, dev, ctm, scissor);
}
void _clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  _opens(dev);
  if (_f(dev)->pass == TracePass::AS_IS) fz_clip_stroke_text(ctx, _f(dev)->target, text, stroke, ctm, scissor);
  else if (_drawing(dev)) _empty_clip(ctx, dev, ctm, scissor);
}

void _fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
  if (_checks_paint(dev)) _paints(dev, fz_bound_shade(ctx, shade, ctm));
  if (_drawing(dev)) fz_fill_shade(ctx, _f(dev)->target, shade, ctm, alpha, params);
}
void _fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
  if (_checks_paint(dev)) _paints(dev, fz_transform_rect(fz_unit_rect, ctm));
  if (_drawing(dev)) fz_fill_image(ctx, _f(dev)->target, image, ctm, alpha, params);
}
void _fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                      const float* color, float alpha, fz_color_params params) {
  if (_checks_paint(dev)) _paints(dev, fz_transform_rect(fz_unit_rect, ctm));
  if (_drawing(dev)) fz_fill_image_mask(ctx, _f(dev)->target, image, ctm, cs, color, alpha, params);
}
void _clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  _opens(dev);
  if (_drawing(dev)) fz_clip_image_mask(ctx, _f(dev)->target, image, ctm, scissor);
}
void _pop_clip(fz_context* ctx, fz_device* dev) {
  _closes(dev);
  if (_drawing(dev)) fz_pop_clip(ctx, _f(dev)->target);
}
// A soft mask is popped as a clip once its content is drawn.
void _begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                 fz_color_params params) {
  _opens(dev);
  if (_drawing(dev)) fz_begin_mask(ctx, _f(dev)->target, area, luminosity, cs, bc, params);
  else ++_f(dev)->mask_depth;
}
void _end_mask(fz_context* ctx, fz_device* dev) {
  if (_drawing(dev)) fz_end_mask(ctx, _f(dev)->target);
  else --_f(dev)->mask_depth;
}
void _begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                  int blendmode, float alpha) {
  _opens(dev);
  if (_drawing(dev)) fz_begin_group(ctx, _f(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}
void _end_group(fz_context* ctx, fz_device* dev) {
  _closes(dev);
  if (_drawing(dev)) fz_end_group(ctx, _f(dev)->target);
}
// Not cached (0): the tile's content then comes through once per repetition.
int _begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                int id) {
  _opens(dev);
  if (_drawing(dev)) return fz_begin_tile_id(ctx, _f(dev)->target, area, view, xstep, ystep, ctm, id);
  return 0;
}
void _end_tile(fz_context* ctx, fz_device* dev) {
  _closes(dev);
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

}  // namespace

void trace_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params, unsigned char out[3]) {
  float rgb[3];
  fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<unsigned char>(std::lround(std::fmin(std::fmax(rgb[c], 0.0f), 1.0f) * 255));
  }
}

fz_matrix glyph_matrix(const fz_text_span* span, const fz_text_item& item) {
  fz_matrix trm = span->trm;
  trm.e = item.x;
  trm.f = item.y;
  return trm;
}

fz_rect glyph_bounds(fz_context* ctx, const fz_text_span* span, const fz_text_item& item, fz_matrix ctm) {
  return fz_bound_glyph(ctx, span->font, item.gid, fz_concat(glyph_matrix(span, item), ctm));
}

bool has_type3_font(fz_context* ctx, const fz_text* text) {
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    if (fz_font_t3_procs(ctx, span->font) != nullptr) return true;
  }
  return false;
}

bool plain_colorspace(fz_context* ctx, fz_colorspace* cs) {
  if (cs == nullptr) return false;
  switch (fz_colorspace_type(ctx, cs)) {
    case FZ_COLORSPACE_GRAY:
    case FZ_COLORSPACE_RGB:
    case FZ_COLORSPACE_CMYK:
      return true;
    default:
      return false;
  }
}

void drop_trace_text_parts(fz_context* ctx, TraceTextParts& parts) {
  for (int i = 0; i < parts.count; ++i) fz_drop_text(ctx, parts.parts[i]);
  fz_free(ctx, parts.texts);
  fz_free(ctx, parts.parts);
  fz_free(ctx, parts.bounds);
  parts = TraceTextParts{};
}

fz_device* new_trace_device(fz_context* ctx, fz_device* target, TracePass pass, fz_rect area, TraceTextParts* parts) {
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
  f->area = fz_expand_rect(area, 2);
  f->mask_depth = 0;
  f->nesting = 0;
  f->text_rect_count = 0;
  f->parts = parts;
  parts->next = 0;
  f->seen = TraceTextOnTop{};
  return &f->super;
}

TraceTextOnTop trace_text_on_top(fz_device* device) { return _f(device)->seen; }

}  // namespace kelvra::platform
