#include "platform/mupdf/internal/pdf_page_drawing.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mupdf/test_seams.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block or in a device callback, and no C++ exception
// leaves one (a vector that cannot grow becomes an fz_throw).

namespace kelvra::platform {
namespace {

thread_local PdfContentRuns g_runs;

// Hands each call to the reader and to the recording. Plain data.
struct _Tee {
  fz_device super;
  fz_device* reader;
  DrawingRecorder* recorder;
};

_Tee* _t(fz_device* dev) { return reinterpret_cast<_Tee*>(dev); }
fz_device* _reader(fz_device* dev) { return _t(dev)->reader; }

// The list, begun now if it was not: whatever is not text or an image may be
// what covers the text, or changes how it shows.
fz_device* _list(fz_device* dev) {
  _t(dev)->recorder->begin_list();
  return _t(dev)->recorder->list_device();
}

// The list when it has begun; null while text and images are kept.
fz_device* _list_if_begun(fz_device* dev) { return _t(dev)->recorder->list_device(); }

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  fz_fill_path(ctx, _reader(dev), path, even_odd, ctm, cs, color, alpha, params);
  fz_fill_path(ctx, _list(dev), path, even_odd, ctm, cs, color, alpha, params);
}
void _stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  fz_stroke_path(ctx, _reader(dev), path, stroke, ctm, cs, color, alpha, params);
  fz_stroke_path(ctx, _list(dev), path, stroke, ctm, cs, color, alpha, params);
}
void _clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
  fz_clip_path(ctx, _reader(dev), path, even_odd, ctm, scissor);
  fz_clip_path(ctx, _list(dev), path, even_odd, ctm, scissor);
  _t(dev)->recorder->open_clip();
}
void _clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  fz_clip_stroke_path(ctx, _reader(dev), path, stroke, ctm, scissor);
  fz_clip_stroke_path(ctx, _list(dev), path, stroke, ctm, scissor);
  _t(dev)->recorder->open_clip();
}

// A filled text goes into the list as its place only (DrawingRecorder::add_text),
// except within a clip: the list bounds a clip by what is drawn inside it,
// and the players leave out a clip whose bounds lie outside what they draw.
void _fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  fz_fill_text(ctx, _reader(dev), text, ctm, cs, color, alpha, params);
  PendingDraw draw{.kind = PendingDraw::Kind::FILL_TEXT, .text = const_cast<fz_text*>(text), .colorspace = cs, .ctm = ctm,
                   .alpha = alpha, .params = params};
  const int n = cs != nullptr ? std::min<int>(fz_colorspace_n(ctx, cs), FZ_MAX_COLORS) : 0;
  std::copy(color, color + n, draw.color);
  DrawingRecorder* recorder = _t(dev)->recorder;
  if (fz_device* list = _list_if_begun(dev)) {
    if (recorder->clipped()) {
      fz_fill_text(ctx, list, text, ctm, cs, color, alpha, params);
    } else {
      recorder->add_text(draw);
    }
    return;
  }
  recorder->keep(draw);
}
void _ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  fz_ignore_text(ctx, _reader(dev), text, ctm);
  if (fz_device* list = _list_if_begun(dev)) {
    fz_ignore_text(ctx, list, text, ctm);
    return;
  }
  _t(dev)->recorder->keep({.kind = PendingDraw::Kind::IGNORE_TEXT, .text = const_cast<fz_text*>(text), .ctm = ctm});
}
void _stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  fz_stroke_text(ctx, _reader(dev), text, stroke, ctm, cs, color, alpha, params);
  fz_stroke_text(ctx, _list(dev), text, stroke, ctm, cs, color, alpha, params);
}
void _clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  fz_clip_text(ctx, _reader(dev), text, ctm, scissor);
  fz_clip_text(ctx, _list(dev), text, ctm, scissor);
  _t(dev)->recorder->open_clip();
}
void _clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  fz_clip_stroke_text(ctx, _reader(dev), text, stroke, ctm, scissor);
  fz_clip_stroke_text(ctx, _list(dev), text, stroke, ctm, scissor);
  _t(dev)->recorder->open_clip();
}

void _fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
  fz_fill_shade(ctx, _reader(dev), shade, ctm, alpha, params);
  fz_fill_shade(ctx, _list(dev), shade, ctm, alpha, params);
}
void _fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params) {
  fz_fill_image(ctx, _reader(dev), image, ctm, alpha, params);
  if (fz_device* list = _list_if_begun(dev)) {
    fz_fill_image(ctx, list, image, ctm, alpha, params);
    return;
  }
  _t(dev)->recorder->keep(
      {.kind = PendingDraw::Kind::FILL_IMAGE, .image = image, .ctm = ctm, .alpha = alpha, .params = params});
}
void _fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                      const float* color, float alpha, fz_color_params params) {
  fz_fill_image_mask(ctx, _reader(dev), image, ctm, cs, color, alpha, params);
  fz_fill_image_mask(ctx, _list(dev), image, ctm, cs, color, alpha, params);
}
void _clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  fz_clip_image_mask(ctx, _reader(dev), image, ctm, scissor);
  fz_clip_image_mask(ctx, _list(dev), image, ctm, scissor);
  _t(dev)->recorder->open_clip();
}
void _pop_clip(fz_context* ctx, fz_device* dev) {
  fz_pop_clip(ctx, _reader(dev));
  fz_pop_clip(ctx, _list(dev));
  _t(dev)->recorder->close_clip();
}

void _begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                 fz_color_params params) {
  fz_begin_mask(ctx, _reader(dev), area, luminosity, cs, bc, params);
  fz_begin_mask(ctx, _list(dev), area, luminosity, cs, bc, params);
}
// A soft mask clips what follows until its pop_clip.
void _end_mask(fz_context* ctx, fz_device* dev) {
  fz_end_mask(ctx, _reader(dev));
  fz_end_mask(ctx, _list(dev));
  _t(dev)->recorder->open_clip();
}
void _begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                  int blendmode, float alpha) {
  fz_begin_group(ctx, _reader(dev), area, cs, isolated, knockout, blendmode, alpha);
  fz_begin_group(ctx, _list(dev), area, cs, isolated, knockout, blendmode, alpha);
}
void _end_group(fz_context* ctx, fz_device* dev) {
  fz_end_group(ctx, _reader(dev));
  fz_end_group(ctx, _list(dev));
}
// The reader's answer decides whether the interpreter draws the tile's
// content: the list always takes it.
int _begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                int id) {
  const int cached = fz_begin_tile_id(ctx, _reader(dev), area, view, xstep, ystep, ctm, id);
  fz_begin_tile_id(ctx, _list(dev), area, view, xstep, ystep, ctm, id);
  return cached;
}
void _end_tile(fz_context* ctx, fz_device* dev) {
  fz_end_tile(ctx, _reader(dev));
  fz_end_tile(ctx, _list(dev));
}
void _render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
  fz_render_flags(ctx, _reader(dev), set, clear);
  fz_render_flags(ctx, _list(dev), set, clear);
}
void _set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
  fz_set_default_colorspaces(ctx, _reader(dev), cs);
  fz_set_default_colorspaces(ctx, _list(dev), cs);
}
void _begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
  fz_begin_layer(ctx, _reader(dev), name);
  fz_begin_layer(ctx, _list(dev), name);
}
void _end_layer(fz_context* ctx, fz_device* dev) {
  fz_end_layer(ctx, _reader(dev));
  fz_end_layer(ctx, _list(dev));
}

// A kept image or invisible text, into the list begun after it.
void _play(fz_context* ctx, fz_device* device, const PendingDraw& d) {
  switch (d.kind) {
    case PendingDraw::Kind::FILL_TEXT:  // placed instead (DrawingRecorder::_replay_pending)
      break;
    case PendingDraw::Kind::IGNORE_TEXT:
      fz_ignore_text(ctx, device, d.text, d.ctm);
      break;
    case PendingDraw::Kind::FILL_IMAGE:
      fz_fill_image(ctx, device, d.image, d.ctm, d.alpha, d.params);
      break;
  }
}

// ---- the places of the kept texts ------------------------------------------

// A text's place in the list is a layer named by this mark and the text's
// index: the list's player culls a layer only where it culls everything (in
// a clip or group that lies outside the region played), and no viewer's
// optional content is named so.
constexpr char _PLACE_MARK[] = "\x1f" "kelvra kept text ";
constexpr std::size_t _PLACE_SIZE = sizeof _PLACE_MARK + 24;

void _place_name(std::size_t index, char* out) { std::snprintf(out, _PLACE_SIZE, "%s%zu", _PLACE_MARK, index); }

// The kept text that `name` places, or null for a layer of the page's own.
const PendingDraw* _placed(const std::vector<PendingDraw>& texts, const char* name) {
  if (name == nullptr || std::strncmp(name, _PLACE_MARK, sizeof _PLACE_MARK - 1) != 0) return nullptr;
  char* end = nullptr;
  const unsigned long long index = std::strtoull(name + sizeof _PLACE_MARK - 1, &end, 10);
  if (end == nullptr || *end != '\0' || index >= texts.size()) return nullptr;
  return &texts[static_cast<std::size_t>(index)];
}

// Hands every call on to `target`, a kept text's place as the text itself,
// under the matrix the list is played with, as the player hands on a text it
// holds. Plain data.
struct _Expander {
  fz_device super;
  fz_device* target;
  const std::vector<PendingDraw>* texts;
  fz_matrix ctm;
};

_Expander* _e(fz_device* dev) { return reinterpret_cast<_Expander*>(dev); }
fz_device* _to(fz_device* dev) { return _e(dev)->target; }

void _x_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
  fz_fill_path(ctx, _to(dev), path, even_odd, ctm, cs, color, alpha, params);
}
void _x_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  fz_stroke_path(ctx, _to(dev), path, stroke, ctm, cs, color, alpha, params);
}
void _x_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
  fz_clip_path(ctx, _to(dev), path, even_odd, ctm, scissor);
}
void _x_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                         fz_matrix ctm, fz_rect scissor) {
  fz_clip_stroke_path(ctx, _to(dev), path, stroke, ctm, scissor);
}
void _x_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
  fz_fill_text(ctx, _to(dev), text, ctm, cs, color, alpha, params);
}
void _x_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
  fz_stroke_text(ctx, _to(dev), text, stroke, ctm, cs, color, alpha, params);
}
void _x_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  fz_clip_text(ctx, _to(dev), text, ctm, scissor);
}
void _x_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                         fz_matrix ctm, fz_rect scissor) {
  fz_clip_stroke_text(ctx, _to(dev), text, stroke, ctm, scissor);
}
void _x_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  fz_ignore_text(ctx, _to(dev), text, ctm);
}
void _x_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                   fz_color_params params) {
  fz_fill_shade(ctx, _to(dev), shade, ctm, alpha, params);
}
void _x_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                   fz_color_params params) {
  fz_fill_image(ctx, _to(dev), image, ctm, alpha, params);
}
void _x_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                        const float* color, float alpha, fz_color_params params) {
  fz_fill_image_mask(ctx, _to(dev), image, ctm, cs, color, alpha, params);
}
void _x_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
  fz_clip_image_mask(ctx, _to(dev), image, ctm, scissor);
}
void _x_pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, _to(dev)); }
void _x_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                   fz_color_params params) {
  fz_begin_mask(ctx, _to(dev), area, luminosity, cs, bc, params);
}
void _x_end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, _to(dev)); }
void _x_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                    int blendmode, float alpha) {
  fz_begin_group(ctx, _to(dev), area, cs, isolated, knockout, blendmode, alpha);
}
void _x_end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, _to(dev)); }
int _x_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                  int id) {
  return fz_begin_tile_id(ctx, _to(dev), area, view, xstep, ystep, ctm, id);
}
void _x_end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, _to(dev)); }
void _x_render_flags(fz_context* ctx, fz_device* dev, int set, int clear) { fz_render_flags(ctx, _to(dev), set, clear); }
void _x_set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
  fz_set_default_colorspaces(ctx, _to(dev), cs);
}
void _x_begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
  const PendingDraw* d = _placed(*_e(dev)->texts, name);
  if (d == nullptr) {
    fz_begin_layer(ctx, _to(dev), name);
    return;
  }
  // The list keeps an alpha beyond 0 to 1 as the nearer end.
  const float alpha = d->alpha >= 1 ? 1 : (d->alpha <= 0 ? 0 : d->alpha);
  fz_fill_text(ctx, _to(dev), d->text, fz_concat(d->ctm, _e(dev)->ctm), d->colorspace, d->color, alpha, d->params);
}
void _x_end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, _to(dev)); }

fz_device* _new_expander(fz_context* ctx, fz_device* target, const std::vector<PendingDraw>* texts, fz_matrix ctm) {
  auto* x = fz_new_derived_device(ctx, _Expander);
  x->super.fill_path = _x_fill_path;
  x->super.stroke_path = _x_stroke_path;
  x->super.clip_path = _x_clip_path;
  x->super.clip_stroke_path = _x_clip_stroke_path;
  x->super.fill_text = _x_fill_text;
  x->super.stroke_text = _x_stroke_text;
  x->super.clip_text = _x_clip_text;
  x->super.clip_stroke_text = _x_clip_stroke_text;
  x->super.ignore_text = _x_ignore_text;
  x->super.fill_shade = _x_fill_shade;
  x->super.fill_image = _x_fill_image;
  x->super.fill_image_mask = _x_fill_image_mask;
  x->super.clip_image_mask = _x_clip_image_mask;
  x->super.pop_clip = _x_pop_clip;
  x->super.begin_mask = _x_begin_mask;
  x->super.end_mask = _x_end_mask;
  x->super.begin_group = _x_begin_group;
  x->super.end_group = _x_end_group;
  x->super.begin_tile = _x_begin_tile;
  x->super.end_tile = _x_end_tile;
  x->super.render_flags = _x_render_flags;
  x->super.set_default_colorspaces = _x_set_default_colorspaces;
  x->super.begin_layer = _x_begin_layer;
  x->super.end_layer = _x_end_layer;
  x->super.hints = target->hints;  // what the player may ask of the device it plays into
  x->target = target;
  x->texts = texts;
  x->ctm = ctm;
  return &x->super;
}

void _drop_draws(fz_context* ctx, std::vector<PendingDraw>& draws) {
  for (const PendingDraw& d : draws) {
    if (d.text != nullptr) fz_drop_text(ctx, d.text);
    if (d.image != nullptr) fz_drop_image(ctx, d.image);
    if (d.colorspace != nullptr) fz_drop_colorspace(ctx, d.colorspace);
  }
  draws.clear();
}

// The page group's blending colour space, as a viewer takes it: the group's
// /CS when it is a valid one, none when it names none, the output intent
// when the page has no group dictionary at all.
fz_colorspace* _group_colorspace(fz_context* ctx, pdf_page* page, fz_default_colorspaces* default_cs) {
  pdf_obj* group = pdf_page_group(ctx, page);
  if (group == nullptr) return fz_keep_colorspace(ctx, fz_default_output_intent(ctx, default_cs));
  pdf_obj* cs_obj = pdf_dict_get(ctx, group, PDF_NAME(CS));
  if (cs_obj == nullptr) return nullptr;
  fz_colorspace* cs = nullptr;
  fz_var(cs);
  fz_try(ctx) { cs = pdf_load_colorspace(ctx, cs_obj); }
  fz_catch(ctx) {
    fz_rethrow_if(ctx, FZ_ERROR_TRYLATER);
    cs = nullptr;
  }
  if (!fz_is_valid_blend_colorspace(ctx, cs)) {
    fz_drop_colorspace(ctx, cs);
    cs = nullptr;
  }
  return cs;
}

}  // namespace

DrawingRecorder::~DrawingRecorder() {
  _drop_pending();
  _drop_draws(ctx_, texts_);
  fz_drop_device(ctx_, list_device_);
  fz_drop_display_list(ctx_, list_);
  fz_drop_colorspace(ctx_, group_cs_);
  fz_drop_default_colorspaces(ctx_, default_cs_);
}

void DrawingRecorder::prepare(pdf_page* page) {
  fz_rect mediabox;
  fz_matrix ctm;
  pdf_page_transform(ctx_, page, &mediabox, &ctm);
  bounds_ = pdf_bound_page(ctx_, page);
  default_cs_ = pdf_load_default_colorspaces(ctx_, page->doc, page);
  if (page->transparency == 0) return;
  transparency_ = true;
  group_area_ = fz_transform_rect(mediabox, ctm);
  group_cs_ = _group_colorspace(ctx_, page, default_cs_);
}

fz_device* DrawingRecorder::new_device(fz_device* reader) {
  fz_context* ctx = ctx_;  // the name MuPDF's macro expects
  auto* t = fz_new_derived_device(ctx, _Tee);
  t->super.fill_path = _fill_path;
  t->super.stroke_path = _stroke_path;
  t->super.clip_path = _clip_path;
  t->super.clip_stroke_path = _clip_stroke_path;
  t->super.fill_text = _fill_text;
  t->super.stroke_text = _stroke_text;
  t->super.clip_text = _clip_text;
  t->super.clip_stroke_text = _clip_stroke_text;
  t->super.ignore_text = _ignore_text;
  t->super.fill_shade = _fill_shade;
  t->super.fill_image = _fill_image;
  t->super.fill_image_mask = _fill_image_mask;
  t->super.clip_image_mask = _clip_image_mask;
  t->super.pop_clip = _pop_clip;
  t->super.begin_mask = _begin_mask;
  t->super.end_mask = _end_mask;
  t->super.begin_group = _begin_group;
  t->super.end_group = _end_group;
  t->super.begin_tile = _begin_tile;
  t->super.end_tile = _end_tile;
  t->super.render_flags = _render_flags;
  t->super.set_default_colorspaces = _set_default_colorspaces;
  t->super.begin_layer = _begin_layer;
  t->super.end_layer = _end_layer;
  t->reader = reader;
  t->recorder = this;
  return &t->super;
}

// Opens the list as a viewer's drawing of the page opens, then plays into
// it what the page drew so far.
void DrawingRecorder::begin_list() {
  if (list_device_ != nullptr) return;
  count_drawing();
  list_ = fz_new_display_list(ctx_, bounds_);
  list_device_ = fz_new_list_device(ctx_, list_);
  if (default_cs_ != nullptr) fz_set_default_colorspaces(ctx_, list_device_, default_cs_);
  if (transparency_) fz_begin_group(ctx_, list_device_, group_area_, group_cs_, 1, 0, 0, 1);
  _replay_pending();
}

void DrawingRecorder::keep(const PendingDraw& draw) {
  bool kept = true;
  try {
    pending_.push_back(draw);
  } catch (...) {
    kept = false;
  }
  if (!kept) fz_throw(ctx_, FZ_ERROR_MEMORY, "out of memory");
  PendingDraw& d = pending_.back();
  if (d.text != nullptr) fz_keep_text(ctx_, d.text);
  if (d.image != nullptr) fz_keep_image(ctx_, d.image);
  if (d.colorspace != nullptr) fz_keep_colorspace(ctx_, d.colorspace);
}

// Takes `draw` over from the kept draws and puts its place into the list. The
// references move to the texts before the list may fail, so that each is
// dropped once whatever happens.
void DrawingRecorder::_place_text(PendingDraw& draw) {
  bool pushed = true;
  try {
    texts_.push_back(draw);
  } catch (...) {
    pushed = false;
  }
  if (!pushed) fz_throw(ctx_, FZ_ERROR_MEMORY, "out of memory");
  draw = PendingDraw{};
  char name[_PLACE_SIZE];
  _place_name(texts_.size() - 1, name);
  fz_begin_layer(ctx_, list_device_, name);
}

void DrawingRecorder::add_text(const PendingDraw& draw) {
  keep(draw);
  _place_text(pending_.back());
  pending_.pop_back();
}

std::vector<PendingDraw> DrawingRecorder::take_texts() {
  std::vector<PendingDraw> texts;
  texts.swap(texts_);
  return texts;
}

void DrawingRecorder::finish(bool needed) {
  if (needed) begin_list();
  if (list_device_ != nullptr) {
    if (transparency_) fz_end_group(ctx_, list_device_);
    fz_close_device(ctx_, list_device_);
    fz_drop_device(ctx_, list_device_);
    list_device_ = nullptr;
  }
  _drop_pending();
}

fz_display_list* DrawingRecorder::take_list() {
  fz_display_list* list = list_;
  list_ = nullptr;
  return list;
}

void DrawingRecorder::_replay_pending() {
  for (PendingDraw& d : pending_) {
    if (d.kind == PendingDraw::Kind::FILL_TEXT) {
      _place_text(d);
    } else {
      _play(ctx_, list_device_, d);
    }
  }
  _drop_pending();
}

void DrawingRecorder::_drop_pending() { _drop_draws(ctx_, pending_); }

namespace {

using _Run = void (*)(fz_context*, pdf_page*, fz_device*, fz_matrix, fz_cookie*);

fz_display_list* _record(fz_context* ctx, pdf_page* page, fz_cookie* cookie, _Run run) {
  fz_display_list* list = nullptr;
  fz_device* dev = nullptr;
  fz_var(list);
  fz_var(dev);
  fz_try(ctx) {
    list = fz_new_display_list(ctx, pdf_bound_page(ctx, page));
    dev = fz_new_list_device(ctx, list);
    run(ctx, page, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_display_list(ctx, list);
    fz_rethrow(ctx);
  }
  return list;
}

void _run_annotations(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) {
  pdf_run_page_annots(ctx, page, dev, ctm, cookie);
  pdf_run_page_widgets(ctx, page, dev, ctm, cookie);
}

// The appearances of the page's annotations and form fields as a viewer
// draws them, or null when the page has none.
fz_display_list* _record_annotations(fz_context* ctx, pdf_page* page, fz_cookie* cookie) {
  if (pdf_first_annot(ctx, page) == nullptr && pdf_first_widget(ctx, page) == nullptr) return nullptr;
  return _record(ctx, page, cookie, _run_annotations);
}

// The whole page as a viewer draws it, in one list.
fz_display_list* _record_page(fz_context* ctx, pdf_page* page, fz_cookie* cookie) {
  count_content_run();
  count_drawing();
  return _record(ctx, page, cookie, pdf_run_page);
}

}  // namespace

void HeldPage::hold(int index, pdf_page* page, fz_display_list* content, std::vector<PendingDraw> texts, bool whole) {
  release();
  index_ = index;
  page_ = page;
  texts_ = std::move(texts);
  drawing_.content = content;
  drawing_.texts = texts_.empty() ? nullptr : &texts_;
  whole_ = whole;
  complete_ = false;
}

void HeldPage::release() {
  fz_drop_display_list(ctx_, drawing_.content);
  fz_drop_display_list(ctx_, drawing_.annotations);
  if (page_ != nullptr) fz_drop_page(ctx_, &page_->super);
  _drop_draws(ctx_, texts_);
  drawing_ = {};
  page_ = nullptr;
  index_ = -1;
  whole_ = false;
  complete_ = false;
}

const PageDrawing* HeldPage::drawing(pdf_document* doc, int index, fz_cookie* cookie) {
  if (index != index_ || !whole_) return nullptr;
  if (!complete_ && !_record_missing(doc, index, cookie)) {
    whole_ = false;
    return nullptr;
  }
  complete_ = true;
  return &drawing_;
}

// A page read without a recording (or whose content was not asked for) is
// loaded and interpreted whole again, as a viewer draws it.
bool HeldPage::_record_missing(pdf_document* doc, int index, fz_cookie* cookie) {
  pdf_page* loaded = nullptr;
  bool ok = true;
  fz_var(loaded);
  fz_var(ok);
  fz_try(ctx_) {
    if (drawing_.content != nullptr) {
      drawing_.annotations = _record_annotations(ctx_, page_, cookie);
    } else {
      loaded = page_ != nullptr ? page_ : pdf_load_page(ctx_, doc, index);
      drawing_.content = _record_page(ctx_, loaded, cookie);
    }
  }
  fz_always(ctx_) {
    if (loaded != nullptr && loaded != page_) fz_drop_page(ctx_, &loaded->super);
  }
  fz_catch(ctx_) { ok = false; }
  return ok;
}

void run_page_drawing(fz_context* ctx, const PageDrawing& drawing, fz_device* device, fz_matrix ctm, fz_rect area,
                      fz_cookie* cookie) {
  if (drawing.texts == nullptr) {
    fz_run_display_list(ctx, drawing.content, device, ctm, area, cookie);
  } else {
    fz_device* expander = _new_expander(ctx, device, drawing.texts, ctm);
    fz_try(ctx) { fz_run_display_list(ctx, drawing.content, expander, ctm, area, cookie); }
    fz_always(ctx) { fz_drop_device(ctx, expander); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  }
  if (drawing.annotations != nullptr) fz_run_display_list(ctx, drawing.annotations, device, ctm, area, cookie);
}

void count_content_run() { ++g_runs.content_runs; }
void count_drawing() { ++g_runs.drawings; }
void count_verdict_without_render() { ++g_runs.verdicts_without_render; }

PdfContentRuns pdf_content_runs() { return g_runs; }
void reset_pdf_content_runs() { g_runs = {}; }

}  // namespace kelvra::platform
