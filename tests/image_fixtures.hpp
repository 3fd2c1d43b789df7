#pragma once
// Images written in the tests: tiny JPEG with libjpeg, PNG with libpng, EXIF
// with exiv2, GIF, BMP and TIFF byte by byte; photograph-like pictures through
// our own codec with metadata segments and chunks spliced in by hand.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/raster_image.hpp"

namespace kelvra::testing {

// A TIFF-structured EXIF block (no "Exif\0\0" prefix) with the given ASCII
// IFD0 tags (keys such as "Exif.Image.Make") and, when asked, one GPS entry.
std::string make_exif_block(const std::vector<std::pair<std::string, std::string>>& ascii_tags, bool gps);

struct JpegOptions {
  bool jfif = true;
  std::uint8_t density_unit = 0;  // 0 aspect only, 1 per inch, 2 per cm
  bool progressive = false;
  std::string exif;  // APP1 payload after "Exif\0\0"; none when empty
  std::string comment;
  bool icc_profile = false;
  bool xmp = false;
  // An APP13 segment (Photoshop resources holding an IPTC caption); none when empty.
  std::string iptc_caption;
  int quality = 75;  // libjpeg's own default
};
std::string make_jpeg(const JpegOptions& options);

// An 8-bit grey or RGB picture as libjpeg writes it by default (4:2:0 for
// colour), progressive when asked: a source as scanners and cameras store it.
std::string make_picture_jpeg(const platform::RasterImage& image, int quality, bool progressive);

struct PngOptions {
  bool phys_per_metre = false;
  std::vector<std::pair<std::string, std::string>> texts;  // tEXt keyword, text
  bool gamma = false;
  std::string exif;  // eXIf payload; none when empty
  bool interlaced = false;
};
std::string make_png(const PngOptions& options);

// 1x1 GIF89a; `comment` and `loop` add a comment and a NETSCAPE2.0 block.
std::string make_gif(bool comment, bool loop);

// 1x1 24-bit BMP with a 40-byte header.
std::string make_bmp(std::uint32_t pixels_per_metre);

// 1x1 grey little-endian TIFF; `make` adds a Make tag, `gps` a GPS
// directory with one entry.
std::string make_tiff(bool make, bool gps);

// A picture with smooth areas, edges and fine noise, like a photograph.
platform::RasterImage photo_like(int width, int height, platform::PixelMode mode = platform::PixelMode::RGB,
                                 int bits = 8);
platform::RasterImage solid(int width, int height, platform::PixelMode mode, std::uint8_t value);

// Our codec's JPEG of `image` with an APP1 EXIF segment holding GPS data, an
// XMP segment and a comment.
std::string jpeg_with_gps(const platform::RasterImage& image);
// Our codec's PNG of `image` with tEXt, zTXt, iTXt, iCCP, pHYs, gAMA, sRGB and
// eXIf chunks.
std::string png_with_metadata(const platform::RasterImage& image);
// A palette PNG of 4 x 2 pixels; with a transparent entry when asked.
std::string palette_png(bool with_transparency);
std::string png_chunk(const std::string& type, const std::string& data);

// Segment markers before the scan data (0xE0.. APPn, 0xFE COM, ...).
std::vector<int> jpeg_markers(const std::string& bytes);
// Per component, the sampling byte of the frame header (0x11 = none).
std::vector<int> jpeg_sampling_factors(const std::string& bytes);
std::vector<std::string> png_chunk_types(const std::string& bytes);

// Whether a name the metadata scan lists is one of what a cleaned JPEG or
// PNG keeps on purpose because its display needs it (the JFIF header, a
// colour profile, gamma, chromaticities, transparency, the pixel size, the
// orientation of a photo): none of them names a person, a place or a time.
bool is_display_entry(const std::string& field);

// Peak signal-to-noise ratio in dB of two 8-bit pictures of equal shape.
double psnr(const platform::RasterImage& a, const platform::RasterImage& b);

}  // namespace kelvra::testing
