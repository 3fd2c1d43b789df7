/*
 * Counts a document's pages, renders one page to RGB, lists one page's characters with their
 * boxes, and saves a PDF's first page as a new file, all through MuPDF. The counting, rendering
 * and character calls go through _run, which hands a zeroed RenderResult to _run_mupdf and turns a
 * failure into PdfRenderError; write_first_pdf_page does the same around _first_page_c. Each call
 * makes its own context and opens the file again, so nothing is kept between calls. Buffers in a
 * returned RenderResult belong to whoever called _run, which must free them.
 */
#include "platform/pdf_render.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "platform/filesystem.hpp"
#include "platform/image_codec.hpp"

namespace kelvra::platform {

namespace {

// Results of the MuPDF calls, in plain memory: nothing with a destructor
// lives inside fz_try, and no C++ exception crosses MuPDF.
struct RenderResult {
  char error[512];
  // Set before the throw, so the C++ side can tell a refused password from other failures without
  // reading the message.
  int needs_password;
  int page_count;
  int width;
  int height;
  unsigned char* pixels;  // malloc'd RGB
  // In points, unaffected by dpi; filled for RENDER and CHARS but left at zero for COUNT.
  float page_width;
  float page_height;
  PdfPageChar* chars;  // malloc'd
  int char_count;
};

enum class Job { COUNT, RENDER, CHARS };

// MuPDF would print its warnings and errors; ours go to the caller instead.
void _silent(void*, const char*) {}

// Returns 0 on success, or 1 with the reason in out->error. `out` must arrive zeroed: char_count
// is used as the write index, and the caller frees both buffers even after a failure.
int _run_mupdf(const char* path, Job job, int page_index, float dpi, long long pixel_limit, RenderResult* out) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    std::snprintf(out->error, sizeof out->error, "cannot create a MuPDF context");
    return 1;
  }
  fz_set_warning_callback(ctx, _silent, nullptr);
  fz_set_error_callback(ctx, _silent, nullptr);
  fz_document* doc = nullptr;
  fz_page* page = nullptr;
  fz_pixmap* pix = nullptr;
  fz_stext_page* text = nullptr;
  int failed = 0;
  // MuPDF's errors arrive by longjmp, after which a local changed inside the try block may hold a
  // stale value. fz_var keeps these pointers current, so that fz_always drops what was really
  // created.
  fz_var(doc);
  fz_var(page);
  fz_var(pix);
  fz_var(text);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    doc = fz_open_document(ctx, path);
    if (fz_needs_password(ctx, doc)) {
      out->needs_password = 1;
      fz_throw(ctx, FZ_ERROR_GENERIC, "password required");
    }
    out->page_count = fz_count_pages(ctx, doc);
    if (job != Job::COUNT) {
      if (page_index < 0 || page_index >= out->page_count) fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
      page = fz_load_page(ctx, doc, page_index);
      const fz_rect bounds = fz_bound_page(ctx, page);
      out->page_width = bounds.x1 - bounds.x0;
      out->page_height = bounds.y1 - bounds.y0;
      if (job == Job::RENDER) {
        // PDF space has 72 units to the inch: at 144 dpi the scale is 2, and a 612 x 792 page
        // becomes 1224 x 1584 pixels.
        const fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
        const fz_irect area = fz_round_rect(fz_transform_rect(bounds, ctm));
        // Widened before multiplying, so a huge page cannot overflow int, and compared with the
        // limit before the pixmap is allocated.
        const long long pixels = static_cast<long long>(area.x1 - area.x0) * (area.y1 - area.y0);
        if (pixels > pixel_limit) fz_throw(ctx, FZ_ERROR_GENERIC, "page too large to render");
        pix = fz_new_pixmap_from_page(ctx, page, ctm, fz_device_rgb(ctx), 0);
        const int w = fz_pixmap_width(ctx, pix);
        const int h = fz_pixmap_height(ctx, pix);
        const int n = fz_pixmap_components(ctx, pix);
        const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
        const unsigned char* samples = fz_pixmap_samples(ctx, pix);
        // The extra byte keeps the size above zero, so a null result always means that memory ran
        // out.
        out->pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 + 1));
        if (!out->pixels) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // The source moves by its own stride and component count, the result is packed at 3
            // bytes a pixel: with w = 10, pixel x = 2, y = 1 lands at byte (10 + 2) * 3 = 36.
            std::memcpy(out->pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3,
                        samples + y * stride + x * n, 3);
          }
        }
        out->width = w;
        out->height = h;
      } else {
        text = fz_new_stext_page_from_page(ctx, page, nullptr);
        // Counted first so that one allocation holds everything. The filling loops below must
        // visit exactly the same blocks, lines and characters, or they would write past the end.
        int count = 0;
        for (fz_stext_block* b = text->first_block; b; b = b->next) {
          if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
          for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            for (fz_stext_char* c = l->first_char; c; c = c->next) ++count;
          }
        }
        out->chars = static_cast<PdfPageChar*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(PdfPageChar)));
        if (!out->chars) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        for (fz_stext_block* b = text->first_block; b; b = b->next) {
          if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
          for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            for (fz_stext_char* c = l->first_char; c; c = c->next) {
              // A character's quad may be slanted or rotated; this takes the upright box around
              // it.
              const fz_rect r = fz_rect_from_quad(c->quad);
              PdfPageChar& pc = out->chars[out->char_count++];
              pc.c = static_cast<char32_t>(c->c);
              // Positions are made relative to the page box's corner: with bounds.x0 = 10, a
              // character at 82 is reported at 72.
              pc.x0 = r.x0 - bounds.x0;
              pc.y0 = r.y0 - bounds.y0;
              pc.x1 = r.x1 - bounds.x0;
              pc.y1 = r.y1 - bounds.y0;
              pc.origin_x = c->origin.x - bounds.x0;
              pc.origin_y = c->origin.y - bounds.y0;
              pc.size = c->size;
            }
          }
        }
      }
    }
  }
  fz_always(ctx) {
    // Runs after success and failure alike; dropping a null pointer does nothing, so whatever was
    // not reached needs no check.
    fz_drop_stext_page(ctx, text);
    fz_drop_pixmap(ctx, pix);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    // The message belongs to the context, so it is copied out before the context is dropped.
    std::snprintf(out->error, sizeof out->error, "%s", fz_caught_message(ctx));
    failed = 1;
  }
  fz_drop_context(ctx);
  return failed;
}

// MuPDF reads objects only as they are needed, so copying one page costs the
// same whatever the length of the document.
int _first_page_c(const char* src, const char* dest, RenderResult* out) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    std::snprintf(out->error, sizeof out->error, "cannot create a MuPDF context");
    return 1;
  }
  fz_set_warning_callback(ctx, _silent, nullptr);
  fz_set_error_callback(ctx, _silent, nullptr);
  pdf_document* source = nullptr;
  pdf_document* copy = nullptr;
  int failed = 0;
  fz_var(source);
  fz_var(copy);
  fz_try(ctx) {
    source = pdf_open_document(ctx, src);
    if (pdf_needs_password(ctx, source)) {
      out->needs_password = 1;
      fz_throw(ctx, FZ_ERROR_GENERIC, "password required");
    }
    out->page_count = pdf_count_pages(ctx, source);
    // Without pages nothing is written to `dest`, and the call still succeeds with page_count 0.
    if (out->page_count > 0) {
      copy = pdf_create_document(ctx);
      // Page 0 of the source goes in at -1, the end of the new document, along with the objects it
      // refers to.
      pdf_graft_page(ctx, copy, -1, source, 0);
      pdf_save_document(ctx, copy, dest, &pdf_default_write_options);
    }
  }
  fz_always(ctx) {
    pdf_drop_document(ctx, copy);
    pdf_drop_document(ctx, source);
  }
  fz_catch(ctx) {
    std::snprintf(out->error, sizeof out->error, "%s", fz_caught_message(ctx));
    failed = 1;
  }
  fz_drop_context(ctx);
  return failed;
}

// Throws only once _run_mupdf has returned and its MuPDF context is gone. On failure the buffers
// are freed here; on success they pass to the caller.
RenderResult _run(const std::filesystem::path& path, Job job, int page_index, double dpi) {
  RenderResult out;
  std::memset(&out, 0, sizeof out);
  const std::string name = path_to_utf8(path);
  if (_run_mupdf(name.c_str(), job, page_index, static_cast<float>(dpi), MAX_IMAGE_PIXELS, &out) != 0) {
    std::free(out.pixels);
    std::free(out.chars);
    if (out.needs_password) throw PdfRenderError("パスワードで保護されたPDFのため表示できません：" + name);
    throw PdfRenderError("PDFを表示できません：" + name + "（" + out.error + "）");
  }
  return out;
}

}  // namespace

// Returns false when the source has no pages, in which case `dest` was not written.
bool write_first_pdf_page(const std::filesystem::path& src, const std::filesystem::path& dest) {
  RenderResult out;
  std::memset(&out, 0, sizeof out);
  const std::string name = path_to_utf8(src);
  if (_first_page_c(name.c_str(), path_to_utf8(dest).c_str(), &out) != 0) {
    if (out.needs_password) throw PdfRenderError("パスワードで保護されたPDFのため表示できません：" + name);
    throw PdfRenderError("PDFの1ページ目を取り出せません：" + name + "（" + out.error + "）");
  }
  return out.page_count > 0;
}

int pdf_render_page_count(const std::filesystem::path& path) { return _run(path, Job::COUNT, 0, 0).page_count; }

RasterImage render_pdf_page(const std::filesystem::path& path, int page_index, double dpi) {
  RenderResult r = _run(path, Job::RENDER, page_index, dpi);
  RasterImage image{.width = r.width, .height = r.height, .mode = PixelMode::RGB, .bits_per_channel = 8};
  // The assignment can throw when memory runs out, and the malloc'd pixels have no destructor to
  // free them.
  try {
    image.pixels.assign(r.pixels, r.pixels + static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3);
  } catch (...) {
    std::free(r.pixels);
    throw;
  }
  std::free(r.pixels);
  return image;
}

PdfPageText pdf_page_chars(const std::filesystem::path& path, int page_index) {
  // The CHARS job does not use the dpi: positions and sizes stay in points.
  RenderResult r = _run(path, Job::CHARS, page_index, 72);
  PdfPageText out{.width = r.page_width, .height = r.page_height};
  try {
    out.chars.assign(r.chars, r.chars + r.char_count);
  } catch (...) {
    std::free(r.chars);
    throw;
  }
  std::free(r.chars);
  return out;
}

}  // namespace kelvra::platform
