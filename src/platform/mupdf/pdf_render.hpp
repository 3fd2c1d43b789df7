#pragma once
// PDF pages as pictures and as positioned characters (MuPDF).

#include <filesystem>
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

}  // namespace kelvra::platform
