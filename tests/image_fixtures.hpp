#pragma once
// Tiny images written in the tests: JPEG with libjpeg, PNG with libpng, EXIF
// with exiv2, GIF, BMP and TIFF byte by byte.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
};
std::string make_jpeg(const JpegOptions& options);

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

}  // namespace kelvra::testing
