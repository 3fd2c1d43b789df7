#include "platform/mupdf/internal/pdf_page_drawing.hpp"

#include <algorithm>

#include "platform/mupdf/test_seams.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block or in a device callback, and no C++ exception
// leaves one (a vector that cannot grow becomes an fz_throw).

namespace kelvra::platform {
namespace {

// One set per thread: reading or resetting the counters touches only the calling thread's.
thread_local PdfContentRuns g_runs;

// Hands each call to the reader and to the recording. Plain data.
struct _Tee {
  // Must stay the first member, because _t casts the fz_device pointer the engine hands back to a
  // _Tee.
  fz_device super;
  // Borrowed, like the recorder: nothing here takes or drops a reference, so both must outlive the
  // device.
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
  // When this call is what begins the list, the kept text and images are played in first, inside
  // _list, so the path still lands on top of them.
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
}
void _clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  fz_clip_stroke_path(ctx, _reader(dev), path, stroke, ctm, scissor);
  fz_clip_stroke_path(ctx, _list(dev), path, stroke, ctm, scissor);
}

void _fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                const float* color, float alpha, fz_color_params params) {
  fz_fill_text(ctx, _reader(dev), text, ctm, cs, color, alpha, params);
  if (fz_device* list = _list_if_begun(dev)) {
    fz_fill_text(ctx, list, text, ctm, cs, color, alpha, params);
    return;
  }
  // The const is cast away so that references can be counted; keep takes one on the text and one
  // on the colour space.
  PendingDraw draw{.kind = PendingDraw::Kind::FILL_TEXT, .text = const_cast<fz_text*>(text), .colorspace = cs, .ctm = ctm,
                   .alpha = alpha, .params = params};
  // The colour is copied by value because the draw may be played after this call has returned. An
  // RGB space copies 3 components; without a colour space n is 0 and color is not read.
  const int n = cs != nullptr ? std::min<int>(fz_colorspace_n(ctx, cs), FZ_MAX_COLORS) : 0;
  std::copy(color, color + n, draw.color);
  _t(dev)->recorder->keep(draw);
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
  // Stroked text has no PendingDraw kind, so it begins the list, as clips and image masks do.
  fz_stroke_text(ctx, _list(dev), text, stroke, ctm, cs, color, alpha, params);
}
void _clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
  fz_clip_text(ctx, _reader(dev), text, ctm, scissor);
  fz_clip_text(ctx, _list(dev), text, ctm, scissor);
}
void _clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect scissor) {
  fz_clip_stroke_text(ctx, _reader(dev), text, stroke, ctm, scissor);
  fz_clip_stroke_text(ctx, _list(dev), text, stroke, ctm, scissor);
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
}
void _pop_clip(fz_context* ctx, fz_device* dev) {
  fz_pop_clip(ctx, _reader(dev));
  // Every clip callback begins the list too, so the pop finds its matching push there.
  fz_pop_clip(ctx, _list(dev));
}

void _begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                 fz_color_params params) {
  fz_begin_mask(ctx, _reader(dev), area, luminosity, cs, bc, params);
  fz_begin_mask(ctx, _list(dev), area, luminosity, cs, bc, params);
}
void _end_mask(fz_context* ctx, fz_device* dev) {
  fz_end_mask(ctx, _reader(dev));
  fz_end_mask(ctx, _list(dev));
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

void _play(fz_context* ctx, fz_device* device, const PendingDraw& d) {
  switch (d.kind) {
    case PendingDraw::Kind::FILL_TEXT:
      fz_fill_text(ctx, device, d.text, d.ctm, d.colorspace, d.color, d.alpha, d.params);
      break;
    case PendingDraw::Kind::IGNORE_TEXT:
      fz_ignore_text(ctx, device, d.text, d.ctm);
      break;
    case PendingDraw::Kind::FILL_IMAGE:
      fz_fill_image(ctx, device, d.image, d.ctm, d.alpha, d.params);
      break;
  }
}

// The page group's blending colour space, as a viewer takes it: the group's
// /CS when it is a valid one, none when it names none, the output intent
// when the page has no group dictionary at all.
fz_colorspace* _group_colorspace(fz_context* ctx, pdf_page* page, fz_default_colorspaces* default_cs) {
  pdf_obj* group = pdf_page_group(ctx, page);
  // The caller gets a reference of its own, or null, whichever way this returns, so
  // DrawingRecorder can drop group_cs_ without knowing where it came from. The shared output
  // intent is kept for that reason.
  if (group == nullptr) return fz_keep_colorspace(ctx, fz_default_output_intent(ctx, default_cs));
  pdf_obj* cs_obj = pdf_dict_get(ctx, group, PDF_NAME(CS));
  if (cs_obj == nullptr) return nullptr;
  fz_colorspace* cs = nullptr;
  fz_var(cs);
  fz_try(ctx) { cs = pdf_load_colorspace(ctx, cs_obj); }
  fz_catch(ctx) {
    // Data that has not arrived yet is no verdict on the colour space, so that error goes on to
    // the caller. Any other load error counts as no colour space.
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
  // What is still held here was not handed over: the device if finish did not get to its end, the
  // list if take_list was not called. The engine's drop functions accept null.
  _drop_pending();
  fz_drop_device(ctx_, list_device_);
  fz_drop_display_list(ctx_, list_);
  fz_drop_colorspace(ctx_, group_cs_);
  fz_drop_default_colorspaces(ctx_, default_cs_);
}

// Has to run before the page is interpreted, because the first drawing call may begin the list and
// begin_list reads what is set here. Engine errors jump out to the caller.
void DrawingRecorder::prepare(pdf_page* page) {
  fz_rect mediabox;
  fz_matrix ctm;
  pdf_page_transform(ctx_, page, &mediabox, &ctm);
  bounds_ = pdf_bound_page(ctx_, page);
  default_cs_ = pdf_load_default_colorspaces(ctx_, page->doc, page);
  if (page->transparency == 0) return;
  transparency_ = true;
  // The group's area is needed in the transformed space the content is drawn in, so the media box
  // goes through the page matrix.
  group_area_ = fz_transform_rect(mediabox, ctm);
  group_cs_ = _group_colorspace(ctx_, page, default_cs_);
}

fz_device* DrawingRecorder::new_device(fz_device* reader) {
  fz_context* ctx = ctx_;  // the name MuPDF's macro expects
  // The engine skips a callback that is left null, so a call missing below would reach neither the
  // reader nor the list.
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
  // The order matters: the colour spaces apply to what follows, the page group must enclose all of
  // the content, and the replay comes last so that the kept draws fall inside the group. finish
  // ends the group.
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
  // Thrown only after the catch block has been left, since a longjmp out of a handler would skip
  // the C++ exception's cleanup.
  if (!kept) fz_throw(ctx_, FZ_ERROR_MEMORY, "out of memory");
  PendingDraw& d = pending_.back();
  // References are taken after the push has succeeded, so a failed push leaves nothing to give
  // back. _drop_pending undoes exactly these three.
  if (d.text != nullptr) fz_keep_text(ctx_, d.text);
  if (d.image != nullptr) fz_keep_image(ctx_, d.image);
  if (d.colorspace != nullptr) fz_keep_colorspace(ctx_, d.colorspace);
}

// With needed false and nothing but kept text and images drawn, no list exists: the kept calls are
// dropped and take_list returns null. A list already begun is completed either way.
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
  // The caller now owns the list; the destructor finds null, and a second call returns null.
  list_ = nullptr;
  return list;
}

void DrawingRecorder::_replay_pending() {
  // Goes straight to the list device, not through the tee, which would hand the reader the same
  // text twice.
  for (const PendingDraw& d : pending_) _play(ctx_, list_device_, d);
  _drop_pending();
}

void DrawingRecorder::_drop_pending() {
  for (const PendingDraw& d : pending_) {
    if (d.text != nullptr) fz_drop_text(ctx_, d.text);
    if (d.image != nullptr) fz_drop_image(ctx_, d.image);
    if (d.colorspace != nullptr) fz_drop_colorspace(ctx_, d.colorspace);
  }
  pending_.clear();
}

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
    // Recorded with the identity matrix, so that scale and position can be chosen at playback, in
    // run_page_drawing.
    run(ctx, page, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    // A half-recorded list is dropped, not returned, and the error goes on to the caller.
    fz_drop_display_list(ctx, list);
    fz_rethrow(ctx);
  }
  return list;
}

void _run_annotations(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) {
  pdf_run_page_annots(ctx, page, dev, ctm, cookie);
  // Form fields are drawn after the other annotations and so lie on top of them.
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
  // A whole page counts as one more run of the content and one more drawing; recording the
  // annotations alone counts as neither.
  count_content_run();
  count_drawing();
  return _record(ctx, page, cookie, pdf_run_page);
}

}  // namespace

// Takes over the caller's references to page and content. What was held before is dropped first,
// so passing the same page again needs a fresh reference. content may be null: drawing then
// records the whole page.
void HeldPage::hold(int index, pdf_page* page, fz_display_list* content, bool whole) {
  release();
  index_ = index;
  page_ = page;
  drawing_.content = content;
  whole_ = whole;
  complete_ = false;
}

void HeldPage::release() {
  fz_drop_display_list(ctx_, drawing_.content);
  fz_drop_display_list(ctx_, drawing_.annotations);
  if (page_ != nullptr) fz_drop_page(ctx_, &page_->super);
  drawing_ = {};
  page_ = nullptr;
  index_ = -1;
  whole_ = false;
  complete_ = false;
}

const PageDrawing* HeldPage::drawing(pdf_document* doc, int index, fz_cookie* cookie) {
  if (index != index_ || !whole_) return nullptr;
  if (!complete_ && !_record_missing(doc, index, cookie)) {
    // A failure is remembered: later calls return null at once until hold is called again.
    whole_ = false;
    return nullptr;
  }
  complete_ = true;
  // Points into this object, whose lists last until the next hold or release.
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
    // With content at hand only the annotations are missing. Otherwise _record_page puts both into
    // the one list, and drawing_.annotations stays null so that they are not played twice.
    if (drawing_.content != nullptr) {
      drawing_.annotations = _record_annotations(ctx_, page_, cookie);
    } else {
      loaded = page_ != nullptr ? page_ : pdf_load_page(ctx_, doc, index);
      drawing_.content = _record_page(ctx_, loaded, cookie);
    }
  }
  fz_always(ctx_) {
    // Only a page loaded here is dropped; the held one still belongs to page_.
    if (loaded != nullptr && loaded != page_) fz_drop_page(ctx_, &loaded->super);
  }
  // The error ends here; drawing turns the false into null.
  fz_catch(ctx_) { ok = false; }
  return ok;
}

void run_page_drawing(fz_context* ctx, const PageDrawing& drawing, fz_device* device, fz_matrix ctm, fz_rect area,
                      fz_cookie* cookie) {
  // The annotations are played second so that they lie over the content.
  fz_run_display_list(ctx, drawing.content, device, ctm, area, cookie);
  if (drawing.annotations != nullptr) fz_run_display_list(ctx, drawing.annotations, device, ctm, area, cookie);
}

void count_content_run() { ++g_runs.content_runs; }
void count_drawing() { ++g_runs.drawings; }
void count_verdict_without_render() { ++g_runs.verdicts_without_render; }

PdfContentRuns pdf_content_runs() { return g_runs; }
void reset_pdf_content_runs() { g_runs = {}; }

}  // namespace kelvra::platform
