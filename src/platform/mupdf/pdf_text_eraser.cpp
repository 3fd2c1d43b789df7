#include "platform/mupdf/pdf_text_eraser.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "errors/error.hpp"
#include "platform/mupdf/internal/mupdf_context.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/pdf/pdf_limits.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block, and the filter's callback only does arithmetic.

namespace kelvra::platform {
namespace {

constexpr std::size_t _MESSAGE_SIZE = MUPDF_MESSAGE_SIZE;

// What the filter's callback needs for one page. Plain data.
struct _PageFilter {
  const std::vector<PdfEraseArea>* areas;
  fz_matrix page_ctm;  // PDF user space to the displayed page's space
  std::size_t removed;
};

// The character's box as the structured-text device makes it: the glyph's
// advance across, the font's descender to its ascender up (for vertical
// writing one em across and the advance down), in the displayed page's space.
fz_rect _char_box(fz_rect bbox, fz_matrix trm, fz_matrix ctm, fz_matrix page_ctm) {
  const bool vertical = bbox.y0 == 0 && bbox.x0 != 0;
  if (vertical) {
    bbox.x0 = 0;
    bbox.x1 = 1;
  }
  return fz_transform_rect(bbox, fz_concat(fz_concat(trm, ctm), page_ctm));
}

// The covered-text check's rule: the centre within the area's bounds and,
// for a filled path, in one of its rectangles where its fill paints.
bool _erases(const PdfEraseArea& area, double cx, double cy) {
  if (!(area.box.x0 <= cx && cx <= area.box.x1 && area.box.top <= cy && cy <= area.box.bottom)) return false;
  if (!area.path) return true;
  if (!area.path->in_rects(cx, cy)) return false;
  return area.path->outline.empty() || area.path->paints(cx, cy);
}

int _text_filter(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox) {
  auto* filter = static_cast<_PageFilter*>(opaque);
  const fz_rect box = _char_box(bbox, trm, ctm, filter->page_ctm);
  const double cx = (static_cast<double>(box.x0) + box.x1) / 2;
  const double cy = (static_cast<double>(box.y0) + box.y1) / 2;
  for (const PdfEraseArea& area : *filter->areas) {
    if (_erases(area, cx, cy)) {
      ++filter->removed;
      return 1;
    }
  }
  return 0;
}

// Filters one page's content; false with the engine's message on failure.
bool _filter_page(fz_context* ctx, pdf_document* doc, int index, _PageFilter* page_filter, char* message) {
  pdf_page* page = nullptr;
  bool ok = true;
  fz_var(page);
  fz_var(ok);
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, index);
    fz_rect mediabox;
    pdf_page_transform(ctx, page, &mediabox, &page_filter->page_ctm);
    pdf_filter_options options;
    std::memset(&options, 0, sizeof options);
    options.opaque = page_filter;
    options.text_filter = _text_filter;
    options.sanitize = 1;
    // Each form drawn on the page is filtered as its own copy with the
    // transformation it is drawn with: the same form drawn elsewhere keeps
    // its text. Nothing else is recursed into (patterns, Type 3 glyphs).
    options.instance_forms = 1;
    options.recurse = 0;
    pdf_filter_page_contents(ctx, doc, page, &options);
  }
  fz_always(ctx) {
    if (page != nullptr) fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) {
    std::snprintf(message, _MESSAGE_SIZE, "%s", fz_caught_message(ctx));
    ok = false;
  }
  return ok;
}

// Saves the whole document anew into `buffer`. Objects no page reaches any
// more (the content streams and forms that held the removed text) are left
// out.
bool _save(fz_context* ctx, pdf_document* doc, fz_buffer* buffer, char* message) {
  fz_output* output = nullptr;
  bool ok = true;
  fz_var(output);
  fz_var(ok);
  fz_try(ctx) {
    output = fz_new_output_with_buffer(ctx, buffer);
    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 1;
    options.do_compress = 1;
    pdf_write_document(ctx, doc, output, &options);
    fz_close_output(ctx, output);
  }
  fz_always(ctx) { fz_drop_output(ctx, output); }
  fz_catch(ctx) {
    std::snprintf(message, _MESSAGE_SIZE, "%s", fz_caught_message(ctx));
    ok = false;
  }
  return ok;
}

[[noreturn]] void _fail(const std::filesystem::path& path, const char* message) {
  throw Error(ErrorCode::PDF_EDIT_FAILED,
              {.path = path, .detail = message, .figures = {static_cast<std::int64_t>(PdfEditStep::ERASE_COVERED_TEXT)}});
}

class _OpenDocument {
 public:
  _OpenDocument(fz_context* ctx, const std::filesystem::path& path) : ctx_(ctx) {
    MupdfOpenResult opened;
    doc_ = open_mupdf_pdf(ctx, path, &opened);
    switch (opened.failure) {
      case MupdfOpenFailure::NONE: break;
      case MupdfOpenFailure::NEEDS_PASSWORD: throw Error(ErrorCode::PDF_EDIT_PASSWORD, {.path = path});
      case MupdfOpenFailure::TOO_MANY_PAGES: throw_limit(PAGE_COUNT_LIMIT);
      case MupdfOpenFailure::ENGINE: _fail(path, opened.message);
      case MupdfOpenFailure::DAMAGED_PAGE_COUNT: _fail(path, "damaged page count");
    }
    page_count_ = opened.page_count;
  }
  ~_OpenDocument() {
    pdf_drop_document(ctx_, doc_);
    fz_empty_store(ctx_);
  }
  _OpenDocument(const _OpenDocument&) = delete;
  _OpenDocument& operator=(const _OpenDocument&) = delete;
  pdf_document* get() const { return doc_; }
  int page_count() const { return page_count_; }

 private:
  fz_context* ctx_;
  pdf_document* doc_ = nullptr;
  int page_count_ = 0;
};

}  // namespace

std::size_t erase_covered_text(const std::filesystem::path& input, const std::filesystem::path& output,
                               const std::vector<PdfPageErase>& pages) {
  fz_context* ctx = mupdf_context();
  if (ctx == nullptr) throw Error(ErrorCode::PDF_CONTENT_NO_ENGINE);
  const _OpenDocument doc(ctx, input);
  char message[_MESSAGE_SIZE] = "";
  std::size_t removed = 0;
  for (const PdfPageErase& erase : pages) {
    if (erase.areas.empty()) continue;
    if (erase.page < 1 || erase.page > doc.page_count()) _fail(input, "no such page");
    _PageFilter filter{.areas = &erase.areas, .page_ctm = fz_identity, .removed = 0};
    if (!_filter_page(ctx, doc.get(), erase.page - 1, &filter, message)) _fail(input, message);
    removed += filter.removed;
  }
  fz_buffer* buffer = nullptr;
  fz_var(buffer);
  fz_try(ctx) { buffer = fz_new_buffer(ctx, 65536); }
  fz_catch(ctx) { throw std::bad_alloc(); }
  const bool saved = _save(ctx, doc.get(), buffer, message);
  std::string bytes;
  if (saved) {
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    try {
      bytes.assign(reinterpret_cast<const char*>(data), size);
    } catch (...) {
      fz_drop_buffer(ctx, buffer);
      throw;
    }
  }
  fz_drop_buffer(ctx, buffer);
  if (!saved) _fail(input, message);
  write_bytes_replacing(output, bytes);
  return removed;
}

}  // namespace kelvra::platform
