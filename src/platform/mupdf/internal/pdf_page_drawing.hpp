#pragma once
// A page's drawing as a viewer shows it, for the covered-text renders
// (pdf_text_trace). The page's content is recorded while the content reader
// interprets it, so each page's content is interpreted once, for its text,
// its rectangles and the renders. A page that draws only text and images
// covers nothing with its content: what it draws is kept by reference and
// becomes a display list only once the page turns out to need one (it draws
// a path, a clip, a group..., or its annotations may cover text), so such
// pages pay for no display list. Internal to platform/mupdf (brings in MuPDF).

#include <cstddef>
#include <vector>

#include "platform/mupdf/internal/mupdf_context.hpp"

namespace kelvra::platform {

// A text or an image drawn before anything else, kept until the page's
// drawing is known to be needed. Plain data: it lives in MuPDF callbacks.
struct PendingDraw {
  enum class Kind { FILL_TEXT, IGNORE_TEXT, FILL_IMAGE } kind = Kind::FILL_TEXT;
  fz_text* text = nullptr;              // for the text kinds
  fz_image* image = nullptr;            // for FILL_IMAGE
  fz_colorspace* colorspace = nullptr;  // for FILL_TEXT
  fz_matrix ctm = fz_identity;
  float color[FZ_MAX_COLORS] = {};
  float alpha = 1;
  fz_color_params params = fz_default_color_params;
};

// One page's recording, from before its content runs until its list is
// taken. Made outside MuPDF's fz_try blocks; the members that may fail
// report it by fz_throw, as MuPDF's own calls do.
class DrawingRecorder {
 public:
  explicit DrawingRecorder(fz_context* ctx) : ctx_(ctx) {}
  ~DrawingRecorder();
  DrawingRecorder(const DrawingRecorder&) = delete;
  DrawingRecorder& operator=(const DrawingRecorder&) = delete;

  // Loads what opens a viewer's drawing of the page before its content: the
  // page's default colour spaces and its transparency group. The content is
  // to be interpreted with default_colorspaces(), as a viewer interprets it.
  void prepare(pdf_page* page);
  fz_default_colorspaces* default_colorspaces() const { return default_cs_; }

  // A device that hands every call on to `reader` and records it; dropped by
  // the caller before finish().
  fz_device* new_device(fz_device* reader);

  // Ends the recording once the content has run. `needed` (the page's
  // annotations may cover text) makes a list of what was kept as well.
  void finish(bool needed);

  // The page's content as recorded, handed over: null when the page drew
  // only text and images and nothing asked for its list.
  fz_display_list* take_list();

  // For the device: begins the list (once) with what was kept so far.
  void begin_list();
  fz_device* list_device() const { return list_device_; }
  void keep(const PendingDraw& draw);

 private:
  void _replay_pending();
  void _drop_pending();

  fz_context* ctx_;
  fz_rect bounds_ = fz_empty_rect;  // the page's, in page space
  fz_rect group_area_ = fz_empty_rect;
  bool transparency_ = false;
  fz_colorspace* group_cs_ = nullptr;
  fz_default_colorspaces* default_cs_ = nullptr;
  std::vector<PendingDraw> pending_;
  fz_display_list* list_ = nullptr;
  fz_device* list_device_ = nullptr;
};

// What a covered-text render plays: the page's content and the appearances
// of its annotations and form fields, as a viewer draws them.
struct PageDrawing {
  fz_display_list* content = nullptr;
  fz_display_list* annotations = nullptr;  // null when the page shows none
};

// A page that was read, kept with the drawing recorded while reading it
// until the next page is read, for the covered-text renders that its visit
// may ask for. Made outside fz_try blocks.
class HeldPage {
 public:
  explicit HeldPage(fz_context* ctx) : ctx_(ctx) {}
  ~HeldPage() { release(); }
  HeldPage(const HeldPage&) = delete;
  HeldPage& operator=(const HeldPage&) = delete;

  // Takes over `page` (null when the reading recorded nothing) and `content`
  // (null when nothing asked for it). `whole`: the reading met no error while
  // recording the content.
  void hold(int index, pdf_page* page, fz_display_list* content, bool whole);
  void release();

  // The drawing of page `index` for the renders, with what the reading left
  // out recorded now: the appearances of the annotations, or the whole page
  // when the reading recorded nothing. Null when it cannot be had whole: the
  // reading or this recording met an error, failed or was stopped.
  const PageDrawing* drawing(pdf_document* doc, int index, fz_cookie* cookie);

 private:
  bool _record_missing(pdf_document* doc, int index, fz_cookie* cookie);

  fz_context* ctx_;
  int index_ = -1;
  pdf_page* page_ = nullptr;
  PageDrawing drawing_;
  bool whole_ = false;
  bool complete_ = false;  // nothing left to record
};

// Plays the drawing into `device` under `ctm`, within `area` (device space).
void run_page_drawing(fz_context* ctx, const PageDrawing& drawing, fz_device* device, fz_matrix ctm, fz_rect area,
                      fz_cookie* cookie);

// How often pages' content was interpreted, display lists of it begun and
// verdicts settled without rendering on this thread (the test seam's counts).
void count_content_run();
void count_drawing();
void count_verdict_without_render();

}  // namespace kelvra::platform
