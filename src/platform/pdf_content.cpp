#include "platform/pdf_content.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "platform/filesystem.hpp"
#include "platform/pdf_limits.hpp"
#include "text/utf8.hpp"

// MuPDF reports errors by longjmp. The rules kept in this file: no C++ object
// with a destructor lives inside an fz_try block or in a callback that MuPDF
// calls; no C++ exception leaves a callback (vector growth is caught and
// turned into an fz_throw); every MuPDF error becomes a PdfContentError here.

namespace kelvra::platform {
namespace {

constexpr std::size_t _MESSAGE_SIZE = 256;
// Points; rectangles drawn by real producers are exact, this only absorbs float noise.
constexpr float _AXIS_EPSILON = 0.01f;

// The engine reads past damage in a page's content: it reports a warning, or
// an error that it catches itself, and goes on, so a page whose content could
// not be read whole would come out clean. These messages (of the engine
// version we build with) mark such damage.
constexpr const char* _DAMAGE_WARNINGS[] = {"syntax error",   "read error",          "zlib error",
                                            "unknown filter", "ignoring rest of page", "cannot find XObject"};

struct _Warnings {
  bool damaged = false;
};

void _on_warning(void* user, const char* message) {
  for (const char* marker : _DAMAGE_WARNINGS) {
    if (std::strstr(message, marker) != nullptr) static_cast<_Warnings*>(user)->damaged = true;
  }
}

// One engine context per thread: contexts are not shared between threads.
class _Context {
 public:
  _Context() {
    ctx_ = fz_new_context(nullptr, nullptr, 32 << 20);
    if (ctx_ != nullptr) {
      fz_set_warning_callback(ctx_, _on_warning, &warnings_);
      fz_set_error_callback(ctx_, _on_warning, &warnings_);
    }
  }
  ~_Context() { fz_drop_context(ctx_); }
  _Context(const _Context&) = delete;
  _Context& operator=(const _Context&) = delete;
  _Warnings& warnings() { return warnings_; }
  fz_context* get() const {
    if (ctx_ == nullptr) throw PdfContentError("PDFの内容を読み取る準備ができませんでした（メモリ不足）");
    return ctx_;
  }

 private:
  fz_context* ctx_ = nullptr;
  _Warnings warnings_;
};

_Context& _thread_context() {
  thread_local _Context context;
  return context;
}

fz_context* _context() { return _thread_context().get(); }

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

enum class _Exceeded { NONE, PAGE_CHARS, PAGE_RECTS, TIME };

// What one page may still take. Plain data: it lives in MuPDF callbacks.
// Reaching a limit asks the interpreter to stop at its next operator (the
// cookie's abort flag) instead of throwing through MuPDF.
struct _Budget {
  fz_cookie* cookie;
  std::size_t chars;
  std::size_t rects;
  _Exceeded exceeded;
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
    case _Exceeded::TIME:
      break;
    case _Exceeded::NONE:
      break;
  }
  return "読み取りに時間がかかりすぎる（上限 " + std::to_string(CONTENT_TIME_BUDGET.count()) + " 秒）";
}

// The time budget of one document. MuPDF checks the cookie's abort flag before
// every operator, so a second thread raising it at the deadline ends even a
// page whose content never reaches a device callback.
std::atomic<long long> g_time_budget_ms{std::chrono::milliseconds(CONTENT_TIME_BUDGET).count()};

class _Deadline {
 public:
  explicit _Deadline(fz_cookie* cookie)
      : budget_(g_time_budget_ms.load()), end_(std::chrono::steady_clock::now() + budget_) {
    if (budget_.count() <= 0) return;
    watchdog_ = std::jthread([cookie, budget = budget_](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, budget, [] { return false; });
      if (!stop.stop_requested()) std::atomic_ref<int>(cookie->abort).store(1);
    });
  }
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::milliseconds budget_;
  std::chrono::steady_clock::time_point end_;
  std::jthread watchdog_;  // joined (stopped first) before the cookie goes
};

// ---- filled rectangles -------------------------------------------------------

// One sub-path while a filled path is walked; points already in page space.
struct _Walk {
  fz_matrix ctm;
  fz_point points[6];
  int count;
  bool curved;
  std::vector<PdfBox>* out;  // null: rectangles are not wanted
  _Budget* budget;
  bool out_of_memory;
};

bool _axis_aligned(const fz_point* p) {
  bool horizontal[4];
  for (int i = 0; i < 4; ++i) {
    const fz_point a = p[i];
    const fz_point b = p[(i + 1) % 4];
    const bool h = std::fabs(a.y - b.y) <= _AXIS_EPSILON;
    const bool v = std::fabs(a.x - b.x) <= _AXIS_EPSILON;
    if (h == v) return false;  // slanted, or a zero-length edge
    horizontal[i] = h;
  }
  return horizontal[0] != horizontal[1] && horizontal[0] == horizontal[2] && horizontal[1] == horizontal[3];
}

void _finish(_Walk* w) {
  int n = w->count;
  if (n == 5 && std::fabs(w->points[4].x - w->points[0].x) <= _AXIS_EPSILON &&
      std::fabs(w->points[4].y - w->points[0].y) <= _AXIS_EPSILON) {
    n = 4;
  }
  if (w->out != nullptr && !w->curved && n == 4 && _axis_aligned(w->points)) {
    if (++w->budget->rects > MAX_PAGE_FILLED_RECTS) {
      _exceed(w->budget, _Exceeded::PAGE_RECTS);
      w->count = 0;
      return;
    }
    fz_rect r = fz_empty_rect;
    r.x0 = r.x1 = w->points[0].x;
    r.y0 = r.y1 = w->points[0].y;
    for (int i = 1; i < 4; ++i) r = fz_include_point_in_rect(r, w->points[i]);
    if (!_push(w->out, _box(r))) w->out_of_memory = true;
  }
  w->count = 0;
  w->curved = false;
}

void _start(_Walk* w, float x, float y) {
  _finish(w);
  w->points[0] = fz_transform_point_xy(x, y, w->ctm);
  w->count = 1;
}

void _moveto(fz_context*, void* arg, float x, float y) { _start(static_cast<_Walk*>(arg), x, y); }

void _lineto(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<_Walk*>(arg);
  if (w->count == 0 || w->count >= 6) {
    w->curved = true;  // too many corners for a rectangle
    return;
  }
  w->points[w->count++] = fz_transform_point_xy(x, y, w->ctm);
}

void _curveto(fz_context*, void* arg, float, float, float, float, float, float) {
  static_cast<_Walk*>(arg)->curved = true;
}

void _closepath(fz_context*, void* arg) {
  auto* w = static_cast<_Walk*>(arg);
  const fz_point start = w->points[0];
  const bool had_start = w->count > 0;
  _finish(w);
  if (had_start) {  // drawing may go on from the start point
    w->points[0] = start;
    w->count = 1;
  }
}

void _rectto(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
  auto* w = static_cast<_Walk*>(arg);
  _start(w, x0, y0);
  w->points[1] = fz_transform_point_xy(x1, y0, w->ctm);
  w->points[2] = fz_transform_point_xy(x1, y1, w->ctm);
  w->points[3] = fz_transform_point_xy(x0, y1, w->ctm);
  w->count = 4;
  _finish(w);
  w->points[0] = fz_transform_point_xy(x0, y0, w->ctm);
  w->count = 1;
}

const fz_path_walker _WALKER = {_moveto, _lineto, _curveto, _closepath, nullptr, nullptr, nullptr, _rectto};

// A device that takes the filled rectangles itself and hands all text on to the
// structured-text device, so the page content is interpreted once for both.
struct _Device {
  fz_device super;
  fz_device* text;
  std::vector<PdfBox>* rects;  // null when only the text is read
  _Budget* budget;
};

void _fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
                const float*, float, fz_color_params) {
  auto* d = reinterpret_cast<_Device*>(dev);
  if (d->rects == nullptr || d->budget->exceeded != _Exceeded::NONE) return;
  _Walk w{ctm, {}, 0, false, d->rects, d->budget, false};
  fz_walk_path(ctx, path, &_WALKER, &w);
  _finish(&w);
  if (w.out_of_memory) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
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

fz_device* _new_device(fz_context* ctx, fz_device* text, std::vector<PdfBox>* rects, _Budget* budget) {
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
  return &d->super;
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
bool _extract_page(fz_context* ctx, pdf_document* doc, int index, bool geometry, _Budget* budget,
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
  _Warnings& warnings = _thread_context().warnings();
  fz_flush_warnings(ctx);  // a repeated warning is otherwise only counted
  warnings.damaged = false;
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, index);
    text = fz_new_stext_page(ctx, pdf_bound_page(ctx, page));
    // Spaces only where the file has them: none invented inside covered text.
    fz_stext_options options;
    std::memset(&options, 0, sizeof options);
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text_device = fz_new_stext_device(ctx, text, &options);
    device = _new_device(ctx, text_device, geometry ? &out->filled_rects : nullptr, budget);
    pdf_run_page_contents(ctx, page, device, fz_identity, budget->cookie);
    fz_close_device(ctx, device);
    if (budget->cookie->abort) {
      // The interpreter stopped early: what was read is not the whole page.
      if (budget->exceeded == _Exceeded::NONE) budget->exceeded = _Exceeded::TIME;
      fz_throw(ctx, FZ_ERROR_ABORT, "page %d: a limit was reached", index + 1);
    }
    if (geometry) _read_highlights(ctx, page, &out->highlights);
    fz_close_device(ctx, text_device);
    fz_flush_warnings(ctx);
    if (warnings.damaged) fz_throw(ctx, FZ_ERROR_SYNTAX, "page %d: the content stream is damaged", index + 1);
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

PdfPageContent _page_content(fz_context* ctx, pdf_document* doc, int index, bool geometry, fz_cookie* cookie) {
  PdfPageContent out;
  out.number = index + 1;
  fz_stext_page* text = nullptr;
  char message[_MESSAGE_SIZE] = "";
  _Budget budget{cookie, 0, 0, _Exceeded::NONE};
  const bool ok = _extract_page(ctx, doc, index, geometry, &budget, &out, &text, message);
  if (budget.exceeded != _Exceeded::NONE) {
    fz_drop_stext_page(ctx, text);
    throw PdfLimitError(_reason(budget.exceeded));
  }
  if (!ok) _fail(message);
  try {
    _read_text(text, out, geometry);
  } catch (...) {
    fz_drop_stext_page(ctx, text);
    throw;
  }
  fz_drop_stext_page(ctx, text);
  return out;
}

// Opens the document and counts its pages; refuses a file that needs a password.
pdf_document* _open(fz_context* ctx, const char* path, int* page_count, char* message) {
  pdf_document* doc = nullptr;
  bool ok = true;
  fz_var(doc);
  fz_var(ok);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, path);
    if (pdf_needs_password(ctx, doc)) fz_throw(ctx, FZ_ERROR_GENERIC, "a password is needed");
    *page_count = pdf_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    std::snprintf(message, _MESSAGE_SIZE, "%s", fz_caught_message(ctx));
    ok = false;
  }
  if (!ok) {
    pdf_drop_document(ctx, doc);
    return nullptr;
  }
  return doc;
}

class _Document {
 public:
  explicit _Document(const std::filesystem::path& path) : ctx_(_context()) {
    char message[_MESSAGE_SIZE] = "";
    doc_ = _open(ctx_, path_to_utf8(path).c_str(), &page_count_, message);
    if (doc_ == nullptr) _fail(message);
    if (page_count_ < 0 || static_cast<std::size_t>(page_count_) > MAX_PDF_PAGES) {
      pdf_drop_document(ctx_, doc_);
      throw PdfLimitError(too_many_pages_reason());
    }
  }
  ~_Document() {
    pdf_drop_document(ctx_, doc_);
    fz_empty_store(ctx_);  // nothing of this file stays cached for the next
  }
  _Document(const _Document&) = delete;
  _Document& operator=(const _Document&) = delete;

  int page_count() const { return page_count_; }

  // Throws PdfLimitError when the document's time or its characters run out.
  PdfPageContent page(int index, bool geometry) {
    if (deadline_.passed() || cookie_.abort) throw PdfLimitError(_reason(_Exceeded::TIME));
    PdfPageContent content = _page_content(ctx_, doc_, index, geometry, &cookie_);
    chars_ += geometry ? content.chars.size() : text::code_point_count(content.text);
    if (chars_ > MAX_DOCUMENT_CHARS) {
      throw PdfLimitError("文書全体の文字数が多すぎる（上限 " + std::to_string(MAX_DOCUMENT_CHARS) + " 文字）");
    }
    return content;
  }

 private:
  fz_context* ctx_;
  pdf_document* doc_ = nullptr;
  int page_count_ = 0;
  std::size_t chars_ = 0;
  fz_cookie cookie_{};
  _Deadline deadline_{&cookie_};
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
  std::vector<std::string> texts;
  // The first reading gave up: the second gives up at once for the same reason.
  std::optional<std::string> limit;
};

_KeptTexts& _kept() {
  thread_local _KeptTexts kept;
  return kept;
}

}  // namespace

void set_content_time_budget(std::chrono::milliseconds budget) { g_time_budget_ms.store(budget.count()); }

void visit_pdf_pages(const std::filesystem::path& path,
                     const std::function<void(const PdfPageContent&)>& visit) {
  _kept() = {};
  const auto key = _key(path);
  std::vector<std::string> texts;
  try {
    _Document doc(path);
    for (int i = 0; i < doc.page_count(); ++i) {
      PdfPageContent page = doc.page(i, true);
      visit(page);
      texts.push_back(std::move(page.text));
    }
  } catch (const PdfLimitError& e) {
    if (key && _key(path) == key) _kept() = {key, {}, e.what()};
    throw;
  }
  if (key && _key(path) == key) _kept() = {key, std::move(texts), std::nullopt};
}

std::vector<std::string> pdf_page_texts(const std::filesystem::path& path) {
  _KeptTexts& kept = _kept();
  if (kept.key && _key(path) == kept.key) {
    std::vector<std::string> texts = std::move(kept.texts);
    const std::optional<std::string> limit = std::move(kept.limit);
    kept = {};
    if (limit) throw PdfLimitError(*limit);
    return texts;
  }
  kept = {};
  std::vector<std::string> texts;
  _Document doc(path);
  for (int i = 0; i < doc.page_count(); ++i) texts.push_back(doc.page(i, false).text);
  return texts;
}

}  // namespace kelvra::platform
