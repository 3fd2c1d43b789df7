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
// message, for anything it cannot decode.
RasterImage decode_grey_picture(const std::string& bytes, const std::string& format, std::int64_t max_pixels);

}  // namespace kelvra::platform
