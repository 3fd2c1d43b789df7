#include "platform/mupdf/pdf_content.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/mupdf/internal/mupdf_context.hpp"
#include "platform/mupdf/internal/pdf_page_budget.hpp"
#include "platform/mupdf/internal/pdf_page_drawing.hpp"
#include "platform/mupdf/internal/pdf_rect_walker.hpp"
#include "platform/mupdf/internal/pdf_text_reader.hpp"
#include "platform/mupdf/internal/pdf_text_trace.hpp"
#include "platform/mupdf/internal/pdf_watchdog.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"

// MuPDF reports errors by longjmp. The rules kept in this file: no C++ object
// with a destructor lives inside an fz_try block or in a callback that MuPDF
// calls; no C++ exception leaves a callback (vector growth is caught and
// turned into an fz_throw); every MuPDF error becomes an Error here.

namespace kelvra::platform {

// What a PdfSession keeps for MuPDF: the texts that the covered-text reading
// collected for the personal-information search, or the limit that refused
// the document.
struct MupdfKept {
  PdfPageTexts texts;
  std::optional<Limit> limit;
};

namespace {

constexpr std::size_t _MESSAGE_SIZE = MUPDF_MESSAGE_SIZE;

fz_context* _context() {
  fz_context* ctx = mupdf_context();
  if (ctx == nullptr) throw Error(ErrorCode::PDF_CONTENT_NO_ENGINE);
  return ctx;
}

[[noreturn]] void _fail(const char* message) {
  throw Error(ErrorCode::PDF_CONTENT_UNREADABLE, {.detail = message});
}

// A device that takes the filled rectangles itself and hands all text on to the
// structured-text device, so the page content is interpreted once for both.
struct _Device {
  fz_device super;
  fz_device* text;
  std::vector<PdfFilledPath>* paths;  // null when only the text is read
  PageBudget* budget;
  PathPoints* scratch;  // owned by the caller, reused for every path
};

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace*,
                const float*, float, fz_color_params) {
  auto* d = reinterpret_cast<_Device*>(dev);
  if (d->paths == nullptr || d->budget->exceeded != PageLimit::NONE || inside_stamp(d->budget)) return;
  if (!collect_filled_path(ctx, path, even_odd != 0, ctm, d->scratch, d->paths, d->budget)) {
    fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  }
}

// The text device, or null once the page has shown more characters than
// allowed (from then on nothing more is collected) and within our own stamp.
fz_device* _inner(fz_device* dev, const fz_text* text) {
  auto* d = reinterpret_cast<_Device*>(dev);
  if (d->budget->exceeded != PageLimit::NONE || inside_stamp(d->budget)) return nullptr;
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    d->budget->chars += static_cast<std::size_t>(std::max(span->len, 0));
  }
  if (d->budget->chars > MAX_PAGE_CHARS) {
    exceed_page_limit(d->budget, PageLimit::PAGE_CHARS);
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

fz_device* _new_device(fz_context* ctx, fz_device* text, std::vector<PdfFilledPath>* paths, PageBudget* budget,
                       PathPoints* scratch) {
  auto* d = fz_new_derived_device(ctx, _Device);
  d->super.fill_path = _fill_path;
  d->super.fill_text = _fill_text;
  d->super.stroke_text = _stroke_text;
  d->super.clip_text = _clip_text;
  d->super.clip_stroke_text = _clip_stroke_text;
  d->super.ignore_text = _ignore_text;
  d->text = text;
  d->paths = paths;
  d->budget = budget;
  d->scratch = scratch;
  return &d->super;
}

// ---- annotations -------------------------------------------------------------

// Annotation flags (/F) under which a viewer does not show the annotation.
constexpr int _HIDDEN_FLAGS = 2 /* Hidden */ | 32 /* NoView */;

// The kind of a covering annotation, or nothing for one that covers nothing.
bool _covering_kind(fz_context* ctx, pdf_obj* annot, PdfAnnotationKind* kind) {
  pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
  if (pdf_name_eq(ctx, subtype, PDF_NAME(Highlight))) {
    *kind = PdfAnnotationKind::HIGHLIGHT;
  } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Redact))) {
    *kind = PdfAnnotationKind::REDACT;
  } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Square)) && pdf_array_len(ctx, pdf_dict_get(ctx, annot, PDF_NAME(IC))) > 0) {
    *kind = PdfAnnotationKind::FILLED_SQUARE;  // an empty /IC is no fill
  } else {
    return false;
  }
  return (pdf_dict_get_int(ctx, annot, PDF_NAME(F)) & _HIDDEN_FLAGS) == 0;
}

// Reads /Annots directly: a covering annotation's box is its /Rect, not the
// bounds of its appearance stream. A malformed entry makes the page unreadable.
void _read_covering_annotations(fz_context* ctx, pdf_page* page, std::vector<PdfAnnotationBox>* out) {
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
    PdfAnnotationKind kind = PdfAnnotationKind::HIGHLIGHT;
    if (!_covering_kind(ctx, annot, &kind)) continue;
    pdf_obj* rect = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
    bool valid = pdf_is_array(ctx, rect) && pdf_array_len(ctx, rect) == 4;
    for (int k = 0; valid && k < 4; ++k) valid = pdf_is_number(ctx, pdf_array_get(ctx, rect, k));
    if (!valid) fz_throw(ctx, FZ_ERROR_SYNTAX, "annotation %d has no valid /Rect", i);
    const PdfAnnotationBox box{pdf_box(fz_transform_rect(pdf_to_rect(ctx, rect), ctm)), kind};
    try {
      out->push_back(box);
    } catch (...) {
      fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
  }
}

// ---- pages -------------------------------------------------------------------

// Off only in tests that compare the renders with and without the recording.
thread_local bool g_record_drawing = true;

// The recording of a page's drawing while it is read, for the covered-text
// renders of a traced reading.
struct _Recording {
  explicit _Recording(fz_context* ctx) : ctx(ctx), recorder(ctx) {}
  ~_Recording() {
    if (page != nullptr) fz_drop_page(ctx, &page->super);
  }
  _Recording(const _Recording&) = delete;
  _Recording& operator=(const _Recording&) = delete;
  fz_context* ctx;
  DrawingRecorder recorder;
  pdf_page* page = nullptr;  // handed over by a reading that succeeded
  // No error met while recording the content: one that a viewer's drawing
  // skips may have left out what covers the text, so it gives no verdict.
  bool whole = true;
};

// Loads what the recording opens with. What the engine reports meanwhile is
// no damage of the page's text: a viewer's drawing meets it, so it spoils
// the recording instead. Returns whether damage was seen before.
bool _prepare_recording(fz_context* ctx, pdf_page* page, _Recording* recording) {
  const bool damaged = mupdf_damage_seen(ctx);
  clear_mupdf_damage(ctx);
  recording->recorder.prepare(page);
  if (mupdf_damage_seen(ctx)) recording->whole = false;
  clear_mupdf_damage(ctx);
  return damaged;
}

// Runs the page's own content into `device`, through the recording when
// there is one; an error that the interpreter skipped spoils the recording.
void _run_contents(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget, _Recording* recording) {
  count_content_run();
  if (recording == nullptr) {
    run_counted_contents(ctx, page, device, budget);
    return;
  }
  fz_device* tee = recording->recorder.new_device(device);
  const int errors_before = budget->cookie->errors;
  fz_try(ctx) {
    run_counted_contents(ctx, page, tee, budget, recording->recorder.default_colorspaces());
    fz_close_device(ctx, tee);
  }
  fz_always(ctx) { fz_drop_device(ctx, tee); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  if (budget->cookie->errors != errors_before) recording->whole = false;
}

// Interprets one page's own content, and then the appearances of its
// annotations for their text alone: a highlight's appearance would come back
// as a filled rectangle, and what an annotation draws lies over the page, not
// under a box. With a recording, the page's drawing is recorded on the way
// and the page handed over to it. Returns false with the engine's message on
// failure; damage that the engine read past leaves the page read and marked
// damaged.
bool _extract_page(fz_context* ctx, pdf_document* doc, int index, bool geometry, _Recording* recording,
                   PageBudget* budget, PathPoints* scratch, PdfPageContent* out, fz_stext_page** text_out,
                   fz_stext_page** annot_text_out, char* message) {
  pdf_page* page = nullptr;
  fz_stext_page* text = nullptr;
  fz_stext_page* annot_text = nullptr;
  fz_device* text_device = nullptr;
  fz_device* device = nullptr;
  bool ok = true;
  fz_var(page);
  fz_var(text);
  fz_var(annot_text);
  fz_var(text_device);
  fz_var(device);
  fz_var(ok);
  clear_mupdf_damage(ctx);
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, index);
    const bool damaged_before = recording != nullptr && _prepare_recording(ctx, page, recording);
    text = fz_new_stext_page(ctx, pdf_bound_page(ctx, page));
    // Spaces only where the file has them: none invented inside covered text.
    fz_stext_options options;
    std::memset(&options, 0, sizeof options);
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text_device = fz_new_stext_device(ctx, text, &options);
    device = _new_device(ctx, text_device, geometry ? &out->filled_paths : nullptr, budget, scratch);
    _run_contents(ctx, page, device, budget, recording);
    fz_close_device(ctx, device);
    fz_drop_device(ctx, device);
    device = nullptr;
    fz_close_device(ctx, text_device);
    fz_drop_device(ctx, text_device);
    text_device = nullptr;
    const bool annotated = pdf_first_annot(ctx, page) != nullptr || pdf_first_widget(ctx, page) != nullptr;
    if (annotated && !cookie_aborted(budget->cookie)) {
      budget->end_stream();
      annot_text = fz_new_stext_page(ctx, pdf_bound_page(ctx, page));
      text_device = fz_new_stext_device(ctx, annot_text, &options);
      device = _new_device(ctx, text_device, nullptr, budget, scratch);
      run_counted_annotations(ctx, page, device, budget);
      fz_close_device(ctx, device);
      fz_close_device(ctx, text_device);
    }
    if (cookie_aborted(budget->cookie)) {
      // The interpreter stopped early: what was read is not the whole page.
      if (budget->exceeded == PageLimit::NONE) budget->exceeded = PageLimit::TIME;
      fz_throw(ctx, FZ_ERROR_ABORT, "page %d: a limit was reached", index + 1);
    }
    if (geometry) _read_covering_annotations(ctx, page, &out->annotations);
    out->damaged = damaged_before || mupdf_damage_seen(ctx);
    if (recording != nullptr) {
      // Covering annotations ask for the renders even where the content drew only text.
      recording->recorder.finish(!out->annotations.empty());
      recording->page = page;
      page = nullptr;
    }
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
    fz_drop_stext_page(ctx, annot_text);
    text = nullptr;
    annot_text = nullptr;
  }
  *text_out = text;
  *annot_text_out = annot_text;
  return ok;
}

// The page's content, or nothing when it could not be read whole; `exceeded`
// says whether a limit cut it off.
std::optional<PdfPageContent> _page_content(fz_context* ctx, pdf_document* doc, int index, bool geometry,
                                            _Recording* recording, fz_cookie* cookie, PageLimit* exceeded,
                                            std::size_t* operators, std::size_t* characters) {
  PdfPageContent out;
  out.number = index + 1;
  fz_stext_page* text = nullptr;
  fz_stext_page* annot_text = nullptr;
  char message[_MESSAGE_SIZE] = "";
  PageBudget budget{.cookie = cookie};
  PathPoints scratch;
  const bool ok =
      _extract_page(ctx, doc, index, geometry, recording, &budget, &scratch, &out, &text, &annot_text, message);
  *exceeded = budget.exceeded;
  *operators = budget.operators;
  const auto drop = [&] {
    fz_drop_stext_page(ctx, text);
    fz_drop_stext_page(ctx, annot_text);
  };
  if (budget.exceeded != PageLimit::NONE || !ok) {
    drop();
    return std::nullopt;
  }
  try {
    // Character boxes serve only the covering boxes: most pages have none.
    const bool covered = !out.filled_paths.empty() || !out.annotations.empty();
    *characters = read_stext(text, out, geometry && covered);
    if (annot_text != nullptr) *characters += read_stext(annot_text, out, false);
  } catch (...) {
    drop();
    throw;
  }
  drop();
  return out;
}

class _Document {
 public:
  explicit _Document(const std::filesystem::path& path) : ctx_(_context()) {
    MupdfOpenResult opened;
    doc_ = open_mupdf_pdf(ctx_, path, &opened);
    page_count_ = opened.page_count;
    switch (opened.failure) {
      case MupdfOpenFailure::NONE:
        break;
      case MupdfOpenFailure::ENGINE:
      case MupdfOpenFailure::NEEDS_PASSWORD:
        _fail(opened.message);
      case MupdfOpenFailure::DAMAGED_PAGE_COUNT:
        throw Error(ErrorCode::PDF_CONTENT_PAGE_COUNT, {.figures = {page_count_}});
      case MupdfOpenFailure::TOO_MANY_PAGES:
        throw_limit(PAGE_COUNT_LIMIT);
    }
    reading_.page_count = page_count_;
  }
  ~_Document() {
    held_.release();  // the page before its document
    pdf_drop_document(ctx_, doc_);
    fz_empty_store(ctx_);  // nothing of this file stays cached for the next
  }
  _Document(const _Document&) = delete;
  _Document& operator=(const _Document&) = delete;

  int page_count() const { return page_count_; }

  // The page, or nothing when it is unread; then reading() names it. Once the
  // time or the document's characters have run out, every later page is unread.
  // A `traced` page is kept with its drawing for trace() until the next page.
  std::optional<PdfPageContent> page(int index, bool geometry, bool traced) {
    held_.release();
    std::optional<_Recording> recording;
    if (traced && g_record_drawing) recording.emplace(ctx_);
    std::optional<PdfPageContent> content = _read(index, geometry, recording ? &*recording : nullptr);
    if (content && traced) {
      pdf_page* page = recording ? std::exchange(recording->page, nullptr) : nullptr;
      held_.hold(index, page, recording ? recording->recorder.take_list() : nullptr,
                 recording ? recording->recorder.take_texts() : std::vector<PendingDraw>{},
                 !recording || recording->whole);
    }
    return content;
  }

  const PdfReading& reading() const { return reading_; }

  // Within the same time budget as the reading: past it, no verdicts.
  std::vector<std::optional<TextTrace>> trace(int index, const std::vector<TextTraceRequest>& requests) {
    const auto start = std::chrono::steady_clock::now();
    // Cleared first: a watchdog that fires after the check below must find
    // its abort still raised when the renders begin.
    clear_cookie_abort(&cookie_);
    std::vector<std::optional<TextTrace>> none(requests.size());
    if (requests.empty() || stopped_ || deadline_.passed() || trace_left_.count() <= 0) return none;
    clear_mupdf_damage(ctx_);
    // Each render of a box walks the whole page's drawing: a page of thousands
    // of boxes over thousands of shapes renders only as many as the work left allows.
    const std::size_t per_box = 3 * std::max<std::size_t>(page_operators_, 1);
    const std::size_t boxes = trace_work_left_ / per_box;
    clear_mupdf_memory_exhausted();
    auto traces = _trace_drawing(index, requests, start + trace_left_, boxes);
    if (mupdf_memory_exhausted()) traces = none;
    trace_work_left_ -= std::min(boxes, requests.size()) * per_box;
    trace_left_ -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Damage met while rendering (an annotation's appearance, say) may have
    // left out what covers the text; on a page read as damaged, the render
    // meets the same damage and shows what a viewer shows.
    if (mupdf_damage_seen(ctx_) && !page_damaged_) traces = none;
    return traces;
  }

 private:
  // The verdicts from the page's drawing; none when it could not be had
  // whole, or when an error was met or the cookie raised while recording
  // what the reading left out of it.
  std::vector<std::optional<TextTrace>> _trace_drawing(int index, const std::vector<TextTraceRequest>& requests,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       std::size_t boxes) {
    const int errors_before = cookie_.errors;
    const PageDrawing* drawing = held_.drawing(doc_, index, &cookie_);
    if (drawing == nullptr || cookie_aborted(&cookie_) || cookie_.errors != errors_before) {
      return std::vector<std::optional<TextTrace>>(requests.size());
    }
    return trace_page_text(ctx_, *drawing, &cookie_, deadline, requests, boxes, trace_buffers_);
  }

  std::optional<PdfPageContent> _read(int index, bool geometry, _Recording* recording) {
    if (stopped_) return _unread(index);
    // A page limit stopped the interpreter through the cookie; the next page starts afresh.
    clear_cookie_abort(&cookie_);
    if (deadline_.passed()) return _stop(index, page_limit(PageLimit::TIME));
    PageLimit exceeded = PageLimit::NONE;
    std::size_t page_operators = 0;
    std::size_t page_chars = 0;
    clear_mupdf_memory_exhausted();
    std::optional<PdfPageContent> content =
        _page_content(ctx_, doc_, index, geometry, recording, &cookie_, &exceeded, &page_operators, &page_chars);
    // A stream that would decode beyond the engine's memory is a limit, not damage.
    if (mupdf_memory_exhausted() && exceeded != PageLimit::TIME) {
      exceeded = PageLimit::MEMORY;
      content.reset();
    }
    if (exceeded == PageLimit::TIME) return _stop(index, page_limit(exceeded));
    operators_ += page_operators;
    page_operators_ = page_operators;
    if (operators_ > MAX_DOCUMENT_OPERATORS) {
      return _stop(index, Limit{LimitKind::DOCUMENT_OPERATORS, static_cast<std::int64_t>(MAX_DOCUMENT_OPERATORS)});
    }
    if (exceeded != PageLimit::NONE) {
      _note_limit(page_limit(exceeded));
      return _unread(index);
    }
    if (!content) return _unread(index);
    page_damaged_ = content->damaged;
    if (content->damaged) reading_.damaged_pages.push_back(index + 1);
    chars_ += page_chars;
    if (chars_ > MAX_DOCUMENT_CHARS) {
      return _stop(index, Limit{LimitKind::DOCUMENT_CHARS, static_cast<std::int64_t>(MAX_DOCUMENT_CHARS)});
    }
    return content;
  }

  std::optional<PdfPageContent> _unread(int index) {
    reading_.unread_pages.push_back(index + 1);
    return std::nullopt;
  }
  std::optional<PdfPageContent> _stop(int index, Limit reason) {
    stopped_ = true;
    _note_limit(reason);
    return _unread(index);
  }
  void _note_limit(Limit reason) {
    if (!reading_.limit) reading_.limit = reason;
  }

  fz_context* ctx_;
  pdf_document* doc_ = nullptr;
  int page_count_ = 0;
  std::size_t chars_ = 0;
  std::size_t operators_ = 0;
  std::size_t page_operators_ = 0;  // of the page read last, the one traced
  bool page_damaged_ = false;        // likewise
  std::size_t trace_work_left_ = MAX_TRACE_OPERATORS;
  bool stopped_ = false;
  PdfReading reading_;
  std::chrono::milliseconds trace_left_{trace_time_budget()};
  TraceBuffers trace_buffers_;  // the verdict renders' pixels, reused from page to page
  HeldPage held_{ctx_};         // the page read last, with its drawing, while it is visited
  fz_cookie cookie_{};
  PdfDeadline deadline_{&cookie_};
};

// Member by member: GCC 12 at -O3 takes a braced temporary of the kept
// texts for an uninitialised string and stops the Release build.
void _keep(PdfSession* session, PdfPageTexts texts, std::optional<Limit> limit) {
  if (session == nullptr) return;
  auto kept = std::make_shared<MupdfKept>();
  kept->texts = std::move(texts);
  kept->limit = std::move(limit);
  session->mupdf() = std::move(kept);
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

namespace {

// Visits every page; `traced`, with what the covered-text renders need kept
// for each page while it is visited.
PdfReading _visit(const std::filesystem::path& path, bool traced,
                  const std::function<void(const PdfPageContent&, PdfPageTracer&)>& visit, PdfSession* session) {
  if (session != nullptr) session->mupdf().reset();
  PdfPageTexts texts;
  try {
    _Document doc(path);
    for (int i = 0; i < doc.page_count(); ++i) {
      std::optional<PdfPageContent> page = doc.page(i, true, traced);
      if (page) {
        _PageTracer tracer(doc, i);
        visit(*page, tracer);
      }
      texts.texts.push_back(page ? std::move(page->text) : std::string());
    }
    texts.reading = doc.reading();
  } catch (const Error& e) {
    if (e.code() == ErrorCode::PDF_OVER_LIMIT && e.limit()) _keep(session, PdfPageTexts{}, e.limit());
    throw;
  }
  const PdfReading reading = texts.reading;
  _keep(session, std::move(texts), std::nullopt);
  return reading;
}

}  // namespace

// Without a tracer nothing is rendered: no page keeps its drawing.
PdfReading visit_pdf_pages(const std::filesystem::path& path,
                           const std::function<void(const PdfPageContent&)>& visit, PdfSession* session) {
  return _visit(path, false, [&](const PdfPageContent& page, PdfPageTracer&) { visit(page); }, session);
}

PdfReading visit_pdf_pages(const std::filesystem::path& path,
                           const std::function<void(const PdfPageContent&, PdfPageTracer&)>& visit,
                           PdfSession* session) {
  return _visit(path, true, visit, session);
}

void set_drawing_recorded_while_reading(bool recorded) { g_record_drawing = recorded; }

PdfPageTexts read_pdf_page_texts(const std::filesystem::path& path, PdfSession* session) {
  if (session != nullptr && session->mupdf()) {
    // A copy for each reader (the personal-data search, the scanned-page
    // check): the texts of one file held twice while a check reads them cost
    // far less than interpreting every page again.
    const MupdfKept& kept = *session->mupdf();
    if (kept.limit) throw_limit(*kept.limit);
    return kept.texts;
  }
  PdfPageTexts texts;
  _Document doc(path);
  for (int i = 0; i < doc.page_count(); ++i) {
    std::optional<PdfPageContent> page = doc.page(i, false, false);
    texts.texts.push_back(page ? std::move(page->text) : std::string());
  }
  texts.reading = doc.reading();
  return texts;
}

std::vector<std::string> pdf_page_texts(const std::filesystem::path& path) {
  PdfPageTexts texts = read_pdf_page_texts(path);
  const PdfReading& reading = texts.reading;
  if (reading.limit) throw_limit(*reading.limit);
  if (!reading.unread_pages.empty()) {
    throw Error(ErrorCode::PDF_CONTENT_PAGE_UNREAD, {.figures = {reading.unread_pages.front()}});
  }
  return std::move(texts.texts);
}

}  // namespace kelvra::platform
