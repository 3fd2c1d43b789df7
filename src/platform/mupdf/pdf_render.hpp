#pragma once
// PDF pages as pictures and as positioned characters (MuPDF).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.hpp"

#include "platform/image/raster_image.hpp"

namespace kelvra::platform {

// Failures are Errors: PDF_RENDER_PASSWORD, PDF_RENDER_FAILED (with the
// engine's message, the limit, or the damaged page count), and for the first
// page's copy PDF_FIRST_PAGE_UNWRITABLE and PDF_FIRST_PAGE_FAILED.

// Number of pages. Throws Error when the file cannot be opened or
// needs a password.
int pdf_render_page_count(const std::filesystem::path& path);

// Writes a new PDF holding only page `page_index` (0-based) of src, with what
// it inherits from its page tree; false, and nothing written, when src has
// no such page. Its cost does not grow with the length of src.
bool write_single_pdf_page(const std::filesystem::path& src, int page_index, const std::filesystem::path& dest);

// Page `page_index` (0-based) as displayed (crop box, rotation) at `dpi`, in
// 8-bit RGB on white. Pages whose picture would exceed MAX_IMAGE_PIXELS are
// refused with an Error.
RasterImage render_pdf_page(const std::filesystem::path& path, int page_index, double dpi);

// Share of the displayed page that images must cover for the page to count
// as a scan (a photographed or scanned sheet, perhaps with a margin).
inline constexpr double SCANNED_PAGE_IMAGE_COVER = 0.5;

// What a page's images show of it, and the page as a grey picture for text
// recognition when it is a scan.
struct ScannedPage {
  double image_cover = 0;  // share of the displayed page under images, 0 to 1
  double image_dpi = 0;    // resolution of the largest image on the page as drawn; 0 without images
  bool is_scan() const { return image_cover >= SCANNED_PAGE_IMAGE_COVER; }
  // GRAY, 8-bit: only when a render was asked for and the page is a scan.
  std::optional<RasterImage> grey;
  int grey_dpi = 0;  // the resolution it was rendered at
};

// Page `page_index` (0-based) as displayed (crop box, rotation). With
// `render_dpi`, a scan is also rendered grey at that resolution, or at its
// largest image's own when that is lower (more pixels than the scan has add
// nothing to read), and lower still when the picture would exceed
// `max_pixels`. Throws Error like render_pdf_page.
ScannedPage read_scanned_page(const std::filesystem::path& path, int page_index, std::optional<double> render_dpi,
                              std::int64_t max_pixels);

// A character of a page with its box and baseline origin, in points from the
// displayed page's top-left corner (y grows downwards).
struct PdfPageChar {
  char32_t c = 0;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double origin_x = 0;
  double origin_y = 0;
  double size = 0;
  bool line_end = false;   // the last character of its line
  bool block_end = false;  // the last character of its block of lines
};

struct PdfPageText {
  double width = 0;  // displayed page size in points
  double height = 0;
  std::vector<PdfPageChar> chars;
  // The page's own text as the scan reads it (UTF-8, a line break after each
  // line and after each block), and where each character begins in it.
  std::string text;
  std::vector<std::size_t> char_offsets;
};

// The characters of page `page_index` (0-based) of the page's own content
// (annotations left out), in the engine's reading order. Throws Error like
// render_pdf_page.
PdfPageText pdf_page_chars(const std::filesystem::path& path, int page_index);

}  // namespace kelvra::platform
