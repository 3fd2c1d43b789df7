#pragma once
// Fixture writers and inspectors for the processing tests: PDFs built with
// qpdf, images with our codec plus hand-made metadata segments, tagged MP3
// and MP4 files as hand-written bytes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/raster_image.hpp"

namespace kelvra::testing {

struct TestPdfPage {
  double media[4] = {0, 0, 595.28, 841.89};
  std::optional<std::vector<double>> crop;  // llx lly urx ury
  int rotate = 0;
  std::string content = "0 0 1 rg 100 100 200 150 re f\n";
};

struct TestPdf {
  std::vector<TestPdfPage> pages{TestPdfPage{}};
  std::vector<std::pair<std::string, std::string>> info;  // key without slash, text
  std::optional<std::string> xmp;
  std::optional<std::string> user_password;
};

void write_test_pdf(const std::filesystem::path& path, const TestPdf& pdf);

std::map<std::string, std::string> pdf_info(const std::filesystem::path& path);
bool pdf_has_info_dictionary(const std::filesystem::path& path);
std::optional<std::string> pdf_xmp(const std::filesystem::path& path);
// The decoded content streams of each page, joined per page.
std::vector<std::string> pdf_page_contents(const std::filesystem::path& path);

// An XMP packet that holds a title and an author.
std::string sample_xmp();

// A picture with smooth areas, edges and fine noise, like a photograph.
platform::RasterImage photo_like(int width, int height, platform::PixelMode mode = platform::PixelMode::RGB,
                                 int bits = 8);
platform::RasterImage solid(int width, int height, platform::PixelMode mode, std::uint8_t value);

// JPEG bytes with an APP1 EXIF segment holding GPS data, an XMP segment and a comment.
std::string jpeg_with_gps(const platform::RasterImage& image);
// PNG bytes with tEXt, zTXt, iTXt, iCCP, pHYs, gAMA, sRGB and eXIf chunks.
std::string png_with_metadata(const platform::RasterImage& image);
// A palette PNG of 4 x 2 pixels; with a transparent entry when asked.
std::string palette_png(bool with_transparency);

// Segment markers before the scan data (0xE0.. APPn, 0xFE COM, ...).
std::vector<int> jpeg_markers(const std::string& bytes);
// Per component, the sampling byte of the frame header (0x11 = none).
std::vector<int> jpeg_sampling_factors(const std::string& bytes);
std::vector<std::string> png_chunk_types(const std::string& bytes);
std::string png_chunk(const std::string& type, const std::string& data);

std::string mp3_with_tags();
std::string mp4_with_tags();

// Peak signal-to-noise ratio in dB of two 8-bit pictures of equal shape.
double psnr(const platform::RasterImage& a, const platform::RasterImage& b);

// The bytes and the modification time of a file, to show it was not touched.
struct FileSnapshot {
  std::string bytes;
  std::filesystem::file_time_type mtime;
  friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};
FileSnapshot snapshot(const std::filesystem::path& path);

// Names in the folder, sorted, to show nothing stray was left behind.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace kelvra::testing
