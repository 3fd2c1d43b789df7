#include "platform/mupdf/pdf_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/image/image_codec.hpp"
#include "platform/mupdf/internal/mupdf_context.hpp"
#include "platform/mupdf/internal/pdf_text_reader.hpp"
#include "platform/mupdf/internal/pdf_watchdog.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {

namespace {

// Results of the MuPDF calls, in plain memory: nothing with a destructor
// lives inside fz_try, and no C++ exception crosses MuPDF.
struct RenderResult {
  char error[512];
  int needs_password;
  int too_slow;
  int too_many_pages;
  int damaged_page_count;  // the page tree's count (page_count) cannot be right
  int page_count;
  int width;
  int height;
  unsigned char* pixels;  // malloc'd RGB
  float page_width;
  float page_height;
  PdfPageChar* chars;  // malloc'd
  int char_count;
  float image_cover;  // share of the page under images
  float image_dpi;    // the largest image's resolution as drawn
  int grey_dpi;       // a scan rendered grey at this resolution into `pixels` (one byte a pixel); 0: none
};

// The thread's engine context with the document opened under the page-count
// limits; null, with `out` saying why, when it cannot be opened.
pdf_document* _open(fz_context** ctx_out, const std::filesystem::path& path, RenderResult* out) {
  fz_context* ctx = mupdf_context();
  *ctx_out = ctx;
  if (!ctx) {
    std::snprintf(out->error, sizeof out->error, "cannot create a MuPDF context");
    return nullptr;
  }
  MupdfOpenResult opened;
  pdf_document* doc = open_mupdf_pdf(ctx, path, &opened);
  out->page_count = opened.page_count;
  switch (opened.failure) {
    case MupdfOpenFailure::NONE:
      break;
    case MupdfOpenFailure::NEEDS_PASSWORD:
      out->needs_password = 1;
      [[fallthrough]];
    case MupdfOpenFailure::ENGINE:
      std::snprintf(out->error, sizeof out->error, "%s", opened.message);
      break;
    case MupdfOpenFailure::DAMAGED_PAGE_COUNT:
      out->damaged_page_count = 1;
      break;
    case MupdfOpenFailure::TOO_MANY_PAGES:
      out->too_many_pages = 1;
      break;
  }
  return doc;
}

// Runs the page's drawing into `dev` within the content time budget, as the
// content checks read it: a page that would run for minutes is cut off.
void _run_page(fz_context* ctx, fz_page* page, fz_device* dev, fz_cookie* cookie, RenderResult* out) {
  fz_run_page(ctx, page, dev, fz_identity, cookie);
  fz_close_device(ctx, dev);
  if (cookie_aborted(cookie)) {
    out->too_slow = 1;
    fz_throw(ctx, FZ_ERROR_ABORT, "time limit reached");
  }
}

// What a page job makes, dropped by _run_on_page whether the job finished or
// the engine threw out of it. Plain pointers in the caller's frame: nothing
// with a destructor lives inside fz_try.
struct PageMade {
  fz_pixmap* pix;
  fz_stext_page* text;
  fz_device* dev;
};

// The work on one loaded page, run inside fz_try: it fills `out` or throws
// through the engine, leaving what it made in `made`.
using PageJob = void (*)(fz_context* ctx, fz_page* page, fz_rect bounds, float dpi, long long pixel_limit,
                         fz_cookie* cookie, PageMade* made, RenderResult* out);

void _render_job(fz_context* ctx, fz_page* page, fz_rect bounds, float dpi, long long pixel_limit, fz_cookie* cookie,
                 PageMade* made, RenderResult* out) {
  const fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
  const fz_irect area = fz_round_rect(fz_transform_rect(bounds, ctm));
  const long long pixels = static_cast<long long>(area.x1 - area.x0) * (area.y1 - area.y0);
  if (pixels > pixel_limit) fz_throw(ctx, FZ_ERROR_GENERIC, "page too large to render");
  made->pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0);
  fz_pixmap* pix = made->pix;
  fz_clear_pixmap_with_value(ctx, pix, 0xFF);
  made->dev = fz_new_draw_device(ctx, ctm, pix);
  _run_page(ctx, page, made->dev, cookie, out);
  const int w = fz_pixmap_width(ctx, pix);
  const int h = fz_pixmap_height(ctx, pix);
  const int n = fz_pixmap_components(ctx, pix);
  const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
  const unsigned char* samples = fz_pixmap_samples(ctx, pix);
  out->pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 + 1));
  if (!out->pixels) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::memcpy(out->pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3,
                  samples + y * stride + x * n, 3);
    }
  }
  out->width = w;
  out->height = h;
}

void _chars_job(fz_context* ctx, fz_page* page, fz_rect bounds, float, long long, fz_cookie* cookie, PageMade* made,
                RenderResult* out) {
  made->text = fz_new_stext_page(ctx, bounds);
  fz_stext_page* text = made->text;
  made->dev = fz_new_stext_device(ctx, text, nullptr);
  _run_page(ctx, page, made->dev, cookie, out);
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
        const fz_rect r = fz_rect_from_quad(c->quad);
        PdfPageChar& pc = out->chars[out->char_count++];
        pc.line_end = c->next == nullptr;
        pc.block_end = pc.line_end && l->next == nullptr;
        pc.c = stext_code_point(c->c);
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

// The images a text device kept: how much of the page they cover (their
// boxes added, clipped to the page; overlaps are rare on scans) and the
// resolution of the largest as drawn.
void _measure_images(fz_stext_page* text, fz_rect bounds, RenderResult* out) {
  const double page_area = static_cast<double>(bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0);
  double covered = 0;
  double largest = 0;
  for (fz_stext_block* b = text->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_IMAGE || b->u.i.image == nullptr) continue;
    const fz_rect r = fz_intersect_rect(b->bbox, bounds);
    if (fz_is_empty_rect(r)) continue;
    const double area = static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0);
    covered += area;
    const double drawn_width = b->bbox.x1 - b->bbox.x0;
    if (area > largest && drawn_width > 0) {
      largest = area;
      out->image_dpi = static_cast<float>(b->u.i.image->w * 72.0 / drawn_width);
    }
  }
  out->image_cover = page_area > 0 ? static_cast<float>(std::min(1.0, covered / page_area)) : 0.0f;
}

// The resolution a scan is rendered at: the one asked for, the image's own
// when lower, and lower still to stay within the pixel limit.
float _grey_dpi(fz_rect bounds, float asked, long long pixel_limit, const RenderResult* out) {
  float dpi = asked;
  if (out->image_dpi >= 72.0f && out->image_dpi < dpi) dpi = out->image_dpi;
  const double inches = static_cast<double>(bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0) / (72.0 * 72.0);
  const double pixels = inches * dpi * dpi;
  if (pixels > static_cast<double>(pixel_limit)) dpi = static_cast<float>(std::sqrt(static_cast<double>(pixel_limit) / inches) * 0.99);
  return dpi;
}

// Measures the page's images and, when `dpi` is above zero and they cover
// most of it, renders it grey.
void _scan_job(fz_context* ctx, fz_page* page, fz_rect bounds, float dpi, long long pixel_limit, fz_cookie* cookie,
               PageMade* made, RenderResult* out) {
  fz_stext_options options{};
  options.flags = FZ_STEXT_PRESERVE_IMAGES;
  made->text = fz_new_stext_page(ctx, bounds);
  made->dev = fz_new_stext_device(ctx, made->text, &options);
  _run_page(ctx, page, made->dev, cookie, out);
  _measure_images(made->text, bounds, out);
  fz_drop_device(ctx, made->dev);
  made->dev = nullptr;
  if (dpi <= 0 || out->image_cover < SCANNED_PAGE_IMAGE_COVER) return;
  const float grey_dpi = _grey_dpi(bounds, dpi, pixel_limit, out);
  const fz_matrix ctm = fz_scale(grey_dpi / 72.0f, grey_dpi / 72.0f);
  const fz_irect area = fz_round_rect(fz_transform_rect(bounds, ctm));
  made->pix = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), area, nullptr, 0);
  fz_clear_pixmap_with_value(ctx, made->pix, 0xFF);
  made->dev = fz_new_draw_device(ctx, ctm, made->pix);
  _run_page(ctx, page, made->dev, cookie, out);
  const int w = fz_pixmap_width(ctx, made->pix);
  const int h = fz_pixmap_height(ctx, made->pix);
  const std::ptrdiff_t stride = fz_pixmap_stride(ctx, made->pix);
  const unsigned char* samples = fz_pixmap_samples(ctx, made->pix);
  out->pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 1));
  if (!out->pixels) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  for (int y = 0; y < h; ++y) {
    std::memcpy(out->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), samples + y * stride,
                static_cast<std::size_t>(w));
  }
  out->width = w;
  out->height = h;
  out->grey_dpi = static_cast<int>(std::lround(grey_dpi));
}

// Nothing is read but what opening the document tells: the page count.
int _count_pages(const std::filesystem::path& path, RenderResult* out) {
  fz_context* ctx = nullptr;
  pdf_document* pdf = _open(&ctx, path, out);
  if (pdf == nullptr) return 1;
  fz_drop_document(ctx, &pdf->super);
  fz_empty_store(ctx);  // nothing of this file stays cached for the next
  return 0;
}

// Opens the document within the content time budget, loads page
// `page_index`, runs `job` on it and lets everything go again.
int _run_on_page(const std::filesystem::path& path, int page_index, PageJob job, float dpi, long long pixel_limit,
                 RenderResult* out) {
  fz_cookie cookie{};
  PdfDeadline deadline(&cookie);  // made before the document: it may throw
  fz_context* ctx = nullptr;
  pdf_document* pdf = _open(&ctx, path, out);
  if (pdf == nullptr) return 1;
  fz_document* doc = &pdf->super;
  fz_page* page = nullptr;
  PageMade made{};
  int failed = 0;
  fz_var(page);
  fz_var(made);
  fz_var(failed);
  fz_try(ctx) {
    if (deadline.passed()) {
      out->too_slow = 1;
      fz_throw(ctx, FZ_ERROR_ABORT, "time limit reached");
    }
    if (page_index < 0 || page_index >= out->page_count) fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
    page = fz_load_page(ctx, doc, page_index);
    const fz_rect bounds = fz_bound_page(ctx, page);
    out->page_width = bounds.x1 - bounds.x0;
    out->page_height = bounds.y1 - bounds.y0;
    job(ctx, page, bounds, dpi, pixel_limit, &cookie, &made, out);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, made.dev);
    fz_drop_stext_page(ctx, made.text);
    fz_drop_pixmap(ctx, made.pix);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    std::snprintf(out->error, sizeof out->error, "%s", fz_caught_message(ctx));
    failed = 1;
  }
  fz_empty_store(ctx);  // nothing of this file stays cached for the next
  return failed;
}

// An output over a file opened through our own file layer; the caller closes it.
void _write(fz_context* ctx, void* file, const void* data, std::size_t n) {
  if (std::fwrite(data, 1, n, static_cast<std::FILE*>(file)) != n) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write");
}
void _seek(fz_context* ctx, void* file, std::int64_t offset, int whence) {
  if (!seek_file(static_cast<std::FILE*>(file), offset, whence)) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek");
}
std::int64_t _tell(fz_context*, void* file) { return tell_file(static_cast<std::FILE*>(file)); }

// MuPDF reads objects only as they are needed, so copying one page costs the
// same whatever the length of the document.
int _single_page_c(const std::filesystem::path& src, int page_index, std::FILE* dest, RenderResult* out) {
  fz_context* ctx = nullptr;
  pdf_document* source = _open(&ctx, src, out);
  if (source == nullptr) return 1;
  pdf_document* copy = nullptr;
  fz_output* output = nullptr;
  int failed = 0;
  fz_var(copy);
  fz_var(output);
  fz_try(ctx) {
    if (page_index >= 0 && page_index < out->page_count) {
      copy = pdf_create_document(ctx);
      pdf_graft_page(ctx, copy, -1, source, page_index);
      output = fz_new_output(ctx, 8192, dest, _write, nullptr, nullptr);
      output->seek = _seek;
      output->tell = _tell;
      pdf_write_document(ctx, copy, output, &pdf_default_write_options);
      fz_close_output(ctx, output);
    }
  }
  fz_always(ctx) {
    fz_drop_output(ctx, output);
    pdf_drop_document(ctx, copy);
    pdf_drop_document(ctx, source);
  }
  fz_catch(ctx) {
    std::snprintf(out->error, sizeof out->error, "%s", fz_caught_message(ctx));
    failed = 1;
  }
  fz_empty_store(ctx);
  return failed;
}

// Why a run failed, as the error that names the file.
Error _failure(ErrorCode failed, const std::filesystem::path& path, const RenderResult& out) {
  if (out.needs_password) return Error(ErrorCode::PDF_RENDER_PASSWORD, {.path = path});
  if (out.too_slow) return Error(failed, {.path = path, .limit = too_slow_limit()});
  if (out.too_many_pages) return Error(failed, {.path = path, .limit = PAGE_COUNT_LIMIT});
  if (out.damaged_page_count) return Error(failed, {.path = path, .figures = {out.page_count}});
  return Error(failed, {.path = path, .detail = out.error});
}

// What `run` (one of the runs above, over `path`) filled in, or its failure
// as an Error that names the file.
template <typename Run>
RenderResult _run(const std::filesystem::path& path, Run run) {
  RenderResult out;
  std::memset(&out, 0, sizeof out);
  if (run(&out) != 0) {
    std::free(out.pixels);
    std::free(out.chars);
    throw _failure(ErrorCode::PDF_RENDER_FAILED, path, out);
  }
  return out;
}

}  // namespace

bool write_single_pdf_page(const std::filesystem::path& src, int page_index, const std::filesystem::path& dest) {
  RenderResult out;
  std::memset(&out, 0, sizeof out);
  std::FILE* file = open_for_writing(dest);
  if (file == nullptr) throw Error(ErrorCode::PDF_FIRST_PAGE_UNWRITABLE, {.path = dest});
  const int failed = _single_page_c(src, page_index, file, &out);
  const bool has_page = page_index >= 0 && page_index < out.page_count;
  // The copy is complete only when its last bytes reached the file; no
  // file is left where there is no page to show.
  const bool closed = std::fclose(file) == 0;
  if (failed != 0 || !closed || !has_page) {
    std::error_code ignored;
    std::filesystem::remove(dest, ignored);
  }
  if (!closed && failed == 0) throw Error(ErrorCode::PDF_FIRST_PAGE_UNWRITABLE, {.path = dest});
  if (failed != 0) throw _failure(ErrorCode::PDF_FIRST_PAGE_FAILED, src, out);
  return has_page;
}

int pdf_render_page_count(const std::filesystem::path& path) {
  return _run(path, [&](RenderResult* out) { return _count_pages(path, out); }).page_count;
}

RasterImage render_pdf_page(const std::filesystem::path& path, int page_index, double dpi) {
  RenderResult r = _run(path, [&](RenderResult* out) {
    return _run_on_page(path, page_index, _render_job, static_cast<float>(dpi), MAX_IMAGE_PIXELS, out);
  });
  RasterImage image{.width = r.width, .height = r.height, .mode = PixelMode::RGB, .bits_per_channel = 8};
  try {
    image.pixels.assign(r.pixels, r.pixels + static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3);
  } catch (...) {
    std::free(r.pixels);
    throw;
  }
  std::free(r.pixels);
  return image;
}

ScannedPage read_scanned_page(const std::filesystem::path& path, int page_index, std::optional<double> render_dpi,
                              std::int64_t max_pixels) {
  const float dpi = render_dpi ? static_cast<float>(*render_dpi) : 0.0f;
  RenderResult r = _run(path, [&](RenderResult* out) {
    return _run_on_page(path, page_index, _scan_job, dpi, max_pixels, out);
  });
  ScannedPage scanned{.image_cover = r.image_cover, .image_dpi = r.image_dpi};
  if (r.grey_dpi == 0) return scanned;
  scanned.grey_dpi = r.grey_dpi;
  try {
    scanned.grey = RasterImage{.width = r.width, .height = r.height, .mode = PixelMode::GRAY, .bits_per_channel = 8};
    scanned.grey->pixels.assign(r.pixels, r.pixels + static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  } catch (...) {
    std::free(r.pixels);
    throw;
  }
  std::free(r.pixels);
  return scanned;
}

PdfPageText pdf_page_chars(const std::filesystem::path& path, int page_index) {
  RenderResult r = _run(path, [&](RenderResult* out) {
    return _run_on_page(path, page_index, _chars_job, 72.0f, MAX_IMAGE_PIXELS, out);
  });
  PdfPageText out{.width = r.page_width, .height = r.page_height};
  try {
    out.chars.assign(r.chars, r.chars + r.char_count);
  } catch (...) {
    std::free(r.chars);
    throw;
  }
  std::free(r.chars);
  out.char_offsets.reserve(out.chars.size());
  for (const PdfPageChar& c : out.chars) {
    out.char_offsets.push_back(out.text.size());
    text::append_utf8(out.text, c.c);
    if (c.line_end) out.text += '\n';
    if (c.block_end) out.text += '\n';
  }
  return out;
}

}  // namespace kelvra::platform
