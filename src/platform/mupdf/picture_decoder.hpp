#pragma once
// Pictures in the formats the program reports but never writes (TIFF, BMP,
// GIF), decoded by MuPDF's image loaders so that text recognition can read
// what they show: converted, they still go to the court.

#include <cstdint>
#include <string>

#include "errors/error.hpp"
#include "platform/image/raster_image.hpp"

namespace kelvra::platform {

// The first page (TIFF) or frame (GIF) of the picture in `bytes`, 8-bit
// grey, as stored (a TIFF's orientation tag is not applied), transparency
// laid on white. Throws Error: IMAGE_TOO_LARGE beyond `max_pixels`, before
// any pixel is decoded; IMAGE_DAMAGED, naming `format` with the decoder's
// message, for anything it cannot decode or can decode only in part (data
// that ends early).
RasterImage decode_grey_picture(const std::string& bytes, const std::string& format, std::int64_t max_pixels);

// Pages past this are not counted: a chain of empty directories in a small
// hostile file must not cost time or memory.
inline constexpr int MAX_PICTURE_PAGES = 10000;

// How many pages (TIFF) or frames (GIF) the picture in `bytes` holds, of
// which decode_grey_picture reads only the first: the directories or blocks
// are followed, no pixel is decoded, at most MAX_PICTURE_PAGES. 1 for any
// other format and for a chain that is damaged (it leaves the file's true
// count unknown, and the decoder could not reach those pages anyway).
int picture_page_count(const std::string& bytes, const std::string& format);

}  // namespace kelvra::platform
