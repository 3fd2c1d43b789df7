#pragma once
// JPEG and PNG decoding and encoding (libjpeg-turbo, libpng). Every JPEG this
// program writes has no chroma subsampling, so that small print in an exhibit
// stays legible, and a quality of at most 95; nothing but the pixels is ever
// written (no JFIF density, no EXIF, no colour profile, no text, no
// resolution).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "platform/image/raster_image.hpp"

namespace kelvra::platform {

enum class ImageFormat { JPEG, PNG };

// Pictures above this many pixels are refused before any pixel memory is
// taken: 120 million pixels hold a 108-megapixel camera photo, and at most
// about 1 GB of 16-bit RGBA.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 120'000'000;
inline constexpr int JPEG_QUALITY = 95;

struct DecodedImage {
  ImageFormat format = ImageFormat::PNG;
  RasterImage image;
  // JPEG: the IJG quality (1 to 100) whose scaled standard luminance table
  // lies nearest the file's own, so that a picture written again from these
  // pixels need not grow past its source.
  std::optional<int> jpeg_quality;
};

// The format by the file's first bytes; nothing for anything else.
std::optional<ImageFormat> sniff_image_format(const std::string& head);

// "TIFF", "BMP" or "GIF" by the file's first bytes: pictures the program
// reads but does not write (converted, they go to the court); nothing for
// any other bytes.
std::optional<std::string> sniff_other_picture_format(std::string_view head);

// Whether a picture of that size is above MAX_IMAGE_PIXELS; any two numbers a
// damaged header may declare, without overflow. None or negative sides are not.
bool too_many_pixels(std::int64_t width, std::int64_t height);

// Throws Error (IMAGE_), saying the size, for a picture above MAX_IMAGE_PIXELS.
void check_pixel_count(std::int64_t width, std::int64_t height);

// The whole file. Throws std::filesystem::filesystem_error when it cannot be
// read or is no regular file.
std::string read_image_file(const std::filesystem::path& path);

// Decodes the first frame; the format is recognised from the content.
// Throws Error (IMAGE_: damaged data, unknown format, too many pixels) or
// std::filesystem::filesystem_error (unreadable file).
DecodedImage decode_image(const std::filesystem::path& path);
DecodedImage decode_image_bytes(const std::string& bytes);

// The encoded file. Alpha is laid on white and 16-bit samples are reduced
// for JPEG; CMYK becomes RGB for PNG. jpeg_quality is clamped to 1..JPEG_QUALITY.
std::string encode_image(const RasterImage& image, ImageFormat format, int jpeg_quality = JPEG_QUALITY);

}  // namespace kelvra::platform
