#include "platform/image/raster_image.hpp"

#include <algorithm>
#include <utility>
#include <cmath>
#include <stdexcept>

namespace kelvra::platform {

namespace {

// Weighted source spans of each target index when n source samples shrink to m.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Target t covers the source from t * n / m to (t + 1) * n / m, and each sample weighs as much as
// its share of that stretch, so the weights of a span add up to 1 apart from rounding. For n = 5
// and m = 2, target 0 covers 0 to 2.5 with weights 0.4, 0.4 and 0.2; target 1 starts at sample 2
// with 0.2, 0.4 and 0.4. Sample 2 is thus shared between both.
std::vector<Span> _area_spans(int n, int m) {
  std::vector<Span> spans(static_cast<std::size_t>(m));
  const double ratio = static_cast<double>(n) / m;
  for (int t = 0; t < m; ++t) {
    const double start = t * ratio;
    // Floating-point rounding could put the last end just past n, which would leave its weights
    // short of 1.
    const double end = std::min(static_cast<double>(n), (t + 1) * ratio);
    Span& span = spans[static_cast<std::size_t>(t)];
    span.first = static_cast<int>(std::floor(start));
    for (int s = span.first; s < n && s < end; ++s) {
      const double overlap = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      span.weights.push_back(overlap / (end - start));
    }
  }
  return spans;
}

// `offset` counts bytes, not samples, so callers must step by 2 for 16-bit images.
std::uint16_t _sample(const RasterImage& image, std::size_t offset) {
  if (image.bits_per_channel == 16) {
    return static_cast<std::uint16_t>((image.pixels[offset] << 8) | image.pixels[offset + 1]);
  }
  return image.pixels[offset];
}

void _store(RasterImage& image, std::size_t offset, std::uint16_t value) {
  if (image.bits_per_channel == 16) {
    image.pixels[offset] = static_cast<std::uint8_t>(value >> 8);
    image.pixels[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
  } else {
    image.pixels[offset] = static_cast<std::uint8_t>(value);
  }
}

// The colour as channel values of the image's mode, at 8 bits.
std::vector<int> _channels_for(PixelMode mode, Rgb8 c) {
  // Integer division rounds down: pure red gives 255 * 299 / 1000 = 76.
  const int gray = (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
  switch (mode) {
    case PixelMode::GRAY: return {gray};
    case PixelMode::GRAY_ALPHA: return {gray, 255};
    case PixelMode::RGB: return {c.r, c.g, c.b};
    case PixelMode::RGBA: return {c.r, c.g, c.b, 255};
    // A plain complement with no black ink: white becomes 0, 0, 0, 0 and black becomes 255, 255,
    // 255, 0.
    case PixelMode::CMYK: return {255 - c.r, 255 - c.g, 255 - c.b, 0};
  }
  return {};
}

}  // namespace

int channel_count(PixelMode mode) {
  switch (mode) {
    case PixelMode::GRAY: return 1;
    case PixelMode::GRAY_ALPHA: return 2;
    case PixelMode::RGB: return 3;
    case PixelMode::RGBA: return 4;
    case PixelMode::CMYK: return 4;
  }
  return 0;
}

std::size_t RasterImage::bytes_per_pixel() const {
  return static_cast<std::size_t>(channel_count(mode)) * (bits_per_channel == 16 ? 2 : 1);
}

std::size_t RasterImage::row_bytes() const { return bytes_per_pixel() * static_cast<std::size_t>(width); }

void blend_pixel(RasterImage& image, int x, int y, Rgb8 color, std::uint8_t coverage) {
  // Clipping here lets callers pass shapes that reach over the edge without checking each point.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage == 0) return;
  const std::vector<int> target = _channels_for(image.mode, color);
  const std::size_t sample_bytes = image.bits_per_channel == 16 ? 2 : 1;
  const std::size_t base = static_cast<std::size_t>(y) * image.row_bytes() + static_cast<std::size_t>(x) * image.bytes_per_pixel();
  // 257 stretches the 8-bit range exactly over the 16-bit one: 255 * 257 = 65535.
  const int scale = image.bits_per_channel == 16 ? 257 : 1;
  for (std::size_t ch = 0; ch < target.size(); ++ch) {
    const std::size_t offset = base + ch * sample_bytes;
    const int old_value = _sample(image, offset);
    const int new_value = target[ch] * scale;
    // Adding 127 rounds to the nearest value. Old 100, new 200 and coverage 128 give (12700 +
    // 25600 + 127) / 255 = 150; coverage 255 yields the new value exactly, and 16-bit products
    // still fit in an int.
    const int mixed = (old_value * (255 - coverage) + new_value * coverage + 127) / 255;
    _store(image, offset, static_cast<std::uint16_t>(mixed));
  }
}

void draw_rectangle_outline(RasterImage& image, int left, int top, int right, int bottom, Rgb8 color,
                            int line_width) {
  for (int i = 0; i < line_width; ++i) {
    const int l = left + i, t = top + i, r = right - i, b = bottom - i;
    // A line thicker than half the rectangle stops once the sides cross. Corners 0 and 2 with
    // width 5 draw the outer ring, then the single pixel (1, 1), and end at i = 2.
    if (l > r || t > b) break;
    for (int x = l; x <= r; ++x) {
      // At full coverage a pixel painted twice, as the corners are, keeps the same value.
      blend_pixel(image, x, t, color, 255);
      blend_pixel(image, x, b, color, 255);
    }
    for (int y = t; y <= b; ++y) {
      blend_pixel(image, l, y, color, 255);
      blend_pixel(image, r, y, color, 255);
    }
  }
}

RasterImage to_display_rgb(const RasterImage& image) {
  const bool alpha = image.mode == PixelMode::RGBA || image.mode == PixelMode::GRAY_ALPHA;
  RasterImage out{.width = image.width,
                  .height = image.height,
                  .mode = alpha ? PixelMode::RGBA : PixelMode::RGB,
                  .bits_per_channel = 8};
  const std::size_t channels_out = alpha ? 4 : 3;
  out.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * channels_out);
  const std::size_t sample_bytes = image.bits_per_channel == 16 ? 2 : 1;
  const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t in = i * image.bytes_per_pixel();
    // Reduces a 16-bit sample to its high byte without rounding, so 0x80FF becomes 0x80.
    auto at = [&](int ch) { return _sample(image, in + static_cast<std::size_t>(ch) * sample_bytes) >> (sample_bytes == 2 ? 8 : 0); };
    int rgba[4] = {0, 0, 0, 255};
    switch (image.mode) {
      case PixelMode::GRAY: rgba[0] = rgba[1] = rgba[2] = at(0); break;
      case PixelMode::GRAY_ALPHA: rgba[0] = rgba[1] = rgba[2] = at(0); rgba[3] = at(1); break;
      case PixelMode::RGB: rgba[0] = at(0); rgba[1] = at(1); rgba[2] = at(2); break;
      case PixelMode::RGBA: rgba[0] = at(0); rgba[1] = at(1); rgba[2] = at(2); rgba[3] = at(3); break;
      case PixelMode::CMYK: {
        const int k = at(3);
        // Ink values count up from 0 for no ink, and black darkens what the other ink leaves: ink
        // 0 with black 51 gives 255 * 204 / 255 = 204.
        for (int ch = 0; ch < 3; ++ch) rgba[ch] = (255 - at(ch)) * (255 - k) / 255;
        break;
      }
    }
    for (std::size_t ch = 0; ch < channels_out; ++ch) out.pixels[i * channels_out + ch] = static_cast<std::uint8_t>(rgba[ch]);
  }
  return out;
}

RasterImage to_grey(const RasterImage& image) {
  // Afterwards there are only two layouts to handle, RGB and RGBA, both at 8 bits.
  const RasterImage rgb = to_display_rgb(image);
  const bool alpha = rgb.mode == PixelMode::RGBA;
  const std::size_t n = alpha ? 4 : 3;
  RasterImage grey{.width = rgb.width, .height = rgb.height, .mode = PixelMode::GRAY, .bits_per_channel = 8};
  const std::size_t count = static_cast<std::size_t>(rgb.width) * static_cast<std::size_t>(rgb.height);
  grey.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &rgb.pixels[i * n];
    int luma = (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
    // Lays the grey on white in proportion to alpha: black at alpha 128 becomes (0 + 255 * 127 +
    // 127) / 255 = 127, and a fully transparent pixel becomes 255.
    if (alpha) luma = (luma * p[3] + 255 * (255 - p[3]) + 127) / 255;
    grey.pixels[i] = static_cast<std::uint8_t>(luma);
  }
  return grey;
}

RasterImage turned_upright(const RasterImage& image, int exif_orientation) {
  if (exif_orientation < 2 || exif_orientation > 8) return image;
  const bool swaps = exif_orientation >= 5;
  const int w = image.width;
  const int h = image.height;
  // The copy brings mode, depth and a buffer of the right size, since turning keeps the number of
  // pixels; the loop then overwrites every pixel.
  RasterImage out = image;
  out.width = swaps ? h : w;
  out.height = swaps ? w : h;
  const std::size_t bpp = image.bytes_per_pixel();
  // Where each shown pixel (x, y) is stored.
  const auto source = [&](int x, int y) -> std::pair<int, int> {
    // Works backwards from shown to stored position, so each output pixel is filled exactly once.
    // Under orientation 6, a stored 3 x 2 picture is shown as 2 x 3, and its top left pixel (0, 0)
    // comes from stored (0, 1), the bottom left corner: a quarter turn clockwise.
    switch (exif_orientation) {
      case 2: return {w - 1 - x, y};
      case 3: return {w - 1 - x, h - 1 - y};
      case 4: return {x, h - 1 - y};
      case 5: return {y, x};
      case 6: return {y, h - 1 - x};
      case 7: return {w - 1 - y, h - 1 - x};
      default: return {w - 1 - y, x};  // 8
    }
  };
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const auto [sx, sy] = source(x, y);
      // The stored row length is the old width w, while the target offset uses out.width; the two
      // differ when the sides are swapped.
      const std::size_t from = (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * bpp;
      const std::size_t to = (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * bpp;
      std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), bpp, out.pixels.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  return out;
}

PixelBox stored_box(const PixelBox& shown, int stored_width, int stored_height, int exif_orientation) {
  const double w = stored_width;
  const double h = stored_height;
  // turned_upright's pixel mapping, for edges instead of pixel centres.
  const auto source = [&](double x, double y) -> std::pair<double, double> {
    switch (exif_orientation) {
      case 2: return {w - x, y};
      case 3: return {w - x, h - y};
      case 4: return {x, h - y};
      case 5: return {y, x};
      case 6: return {y, h - x};
      case 7: return {w - y, h - x};
      case 8: return {w - y, x};
      default: return {x, y};
    }
  };
  const auto [ax, ay] = source(shown.left, shown.top);
  const auto [bx, by] = source(shown.right, shown.bottom);
  return {.left = std::min(ax, bx), .top = std::min(ay, by), .right = std::max(ax, bx), .bottom = std::max(ay, by)};
}

RasterImage shrink_to_fit(const RasterImage& image, int max_width, int max_height) {
  // The loops below read one byte per channel, which would split 16-bit samples.
  if (image.bits_per_channel != 8) throw std::invalid_argument("shrink_to_fit expects 8-bit channels");
  if (image.width <= max_width && image.height <= max_height) return image;
  // The tighter side decides: 4000 x 3000 into 800 x 800 gives min(0.2, 0.267) = 0.2, hence 800 x
  // 600.
  const double scale = std::min(static_cast<double>(max_width) / image.width, static_cast<double>(max_height) / image.height);
  // A very thin picture could round to 0: 1000 x 1 into 100 x 100 has a height of 0.1, which is
  // raised to 1. Both limits must be at least 1, as std::clamp needs ordered bounds.
  const int w = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, max_width);
  const int h = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, max_height);
  const std::size_t channels = image.bytes_per_pixel();
  const auto xs = _area_spans(image.width, w);
  const auto ys = _area_spans(image.height, h);

  // Columns first, then rows, each with exact area weights.
  std::vector<double> columns(static_cast<std::size_t>(w) * static_cast<std::size_t>(image.height) * channels);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.row_bytes();
    for (int tx = 0; tx < w; ++tx) {
      const Span& span = xs[static_cast<std::size_t>(tx)];
      for (std::size_t ch = 0; ch < channels; ++ch) {
        double sum = 0;
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
          sum += span.weights[k] * row[(static_cast<std::size_t>(span.first) + k) * channels + ch];
        }
        columns[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(tx)) * channels + ch] = sum;
      }
    }
  }
  RasterImage out{.width = w, .height = h, .mode = image.mode, .bits_per_channel = 8};
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * channels);
  for (int ty = 0; ty < h; ++ty) {
    const Span& span = ys[static_cast<std::size_t>(ty)];
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * channels; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < span.weights.size(); ++k) {
        // Channels need no loop of their own in this pass: i runs over all samples of a row, and
        // the same i one row further down is the same column and channel.
        sum += span.weights[k] * columns[(static_cast<std::size_t>(span.first) + k) * static_cast<std::size_t>(w) * channels + i];
      }
      out.pixels[static_cast<std::size_t>(ty) * static_cast<std::size_t>(w) * channels + i] =
          static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return out;
}

}  // namespace kelvra::platform
