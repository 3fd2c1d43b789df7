#pragma once
// A decoded picture in memory, independent of any codec or toolkit, and the
// few pixel operations that the stamp and the preview need.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::platform {

// Channel layout of a pixel, in storage order. Palette images are expanded to
// RGB or RGBA when decoded, so every mode holds direct colour values.
enum class PixelMode { GRAY, GRAY_ALPHA, RGB, RGBA, CMYK };

int channel_count(PixelMode mode);

struct RasterImage {
  int width = 0;
  int height = 0;
  PixelMode mode = PixelMode::RGB;
  int bits_per_channel = 8;  // 8 or 16; 16-bit samples are stored big-endian
  std::vector<std::uint8_t> pixels;  // rows top to bottom, no padding

  std::size_t bytes_per_pixel() const;
  std::size_t row_bytes() const;
  friend bool operator==(const RasterImage&, const RasterImage&) = default;
};

struct Rgb8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Blends `color` into the pixel at (x, y) with the given coverage (0..255),
// converting the colour into the image's mode; alpha channels become opaque
// where the colour is laid on. Points outside the image are ignored.
void blend_pixel(RasterImage& image, int x, int y, Rgb8 color, std::uint8_t coverage);

// Outline of the rectangle whose corners (left, top) and (right, bottom) are
// both inside the frame; the line grows inwards.
void draw_rectangle_outline(RasterImage& image, int left, int top, int right, int bottom, Rgb8 color,
                            int line_width);

// The picture as 8-bit RGB (RGBA when it has an alpha channel), for display.
RasterImage to_display_rgb(const RasterImage& image);

// The picture as 8-bit grey (ITU-R BT.601 weights), alpha laid on white:
// what text recognition reads.
RasterImage to_grey(const RasterImage& image);

// The picture as a viewer shows it under an Exif orientation (1 to 8: 6
// turns it a quarter clockwise, 8 anticlockwise, 3 half round; 2, 4, 5 and
// 7 mirror it). Other values leave it as it is.
RasterImage turned_upright(const RasterImage& image, int exif_orientation);

// A box by its edges in pixels (right and bottom exclusive).
struct PixelBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Where a box of the picture as turned_upright shows it lies in the picture
// as stored, `stored_width` x `stored_height` pixels.
PixelBox stored_box(const PixelBox& shown, int stored_width, int stored_height, int exif_orientation);

// Shrunk to fit within max_width x max_height keeping the aspect ratio, by
// averaging the source pixels under each target pixel. A picture that fits
// already is returned as it is, never enlarged. Expects 8-bit channels.
RasterImage shrink_to_fit(const RasterImage& image, int max_width, int max_height);

}  // namespace kelvra::platform
