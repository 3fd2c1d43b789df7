#include "platform/mupdf/picture_decoder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/mupdf/internal/mupdf_context.hpp"

namespace kelvra::platform {
namespace {

// What the decoding inside fz_try hands out: plain data, as nothing with a
// destructor may live across MuPDF's jumps.
struct _Decoded {
  fz_pixmap* grey;  // GRAY with or without alpha; null on failure
  int width;
  int height;
  bool too_large;
  char error[MUPDF_MESSAGE_SIZE];
};

void _decode(fz_context* ctx, const std::string& bytes, long long max_pixels, _Decoded* out) {
  fz_buffer* buffer = nullptr;
  fz_image* image = nullptr;
  fz_pixmap* pixmap = nullptr;
  fz_var(buffer);
  fz_var(image);
  fz_var(pixmap);
  fz_try(ctx) {
    buffer = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    image = fz_new_image_from_buffer(ctx, buffer);
    out->width = image->w;
    out->height = image->h;
    if (static_cast<long long>(image->w) * image->h > max_pixels) {
      out->too_large = true;
    } else {
      pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
      out->grey = fz_convert_pixmap(ctx, pixmap, fz_device_gray(ctx), nullptr, nullptr, fz_default_color_params, 1);
    }
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_image(ctx, image);
    fz_drop_buffer(ctx, buffer);
  }
  fz_catch(ctx) {
    std::snprintf(out->error, sizeof out->error, "%s", fz_caught_message(ctx));
  }
}

// The grey samples row by row; MuPDF keeps colour premultiplied by alpha,
// so a pixel over white is its value plus the share left uncovered.
RasterImage _raster(fz_context* ctx, fz_pixmap* grey) {
  const int w = fz_pixmap_width(ctx, grey);
  const int h = fz_pixmap_height(ctx, grey);
  const int n = fz_pixmap_components(ctx, grey);
  const bool alpha = fz_pixmap_alpha(ctx, grey) != 0;
  const std::ptrdiff_t stride = fz_pixmap_stride(ctx, grey);
  const unsigned char* samples = fz_pixmap_samples(ctx, grey);
  RasterImage out{.width = w, .height = h, .mode = PixelMode::GRAY};
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = samples + stride * y;
    for (int x = 0; x < w; ++x) {
      const unsigned char* px = row + static_cast<std::ptrdiff_t>(x) * n;
      const int value = alpha ? std::min(255, px[0] + 255 - px[n - 1]) : px[0];
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(value);
    }
  }
  return out;
}

}  // namespace

RasterImage decode_grey_picture(const std::string& bytes, const std::string& format, std::int64_t max_pixels) {
  fz_context* ctx = mupdf_context();
  if (ctx == nullptr) throw std::bad_alloc();
  _Decoded decoded{};
  _decode(ctx, bytes, max_pixels, &decoded);
  if (decoded.too_large) {
    throw Error(ErrorCode::IMAGE_TOO_LARGE, {.figures = {decoded.width, decoded.height, max_pixels}});
  }
  if (decoded.grey == nullptr) {
    throw Error(ErrorCode::IMAGE_DAMAGED, {.detail = decoded.error, .names = {format}});
  }
  RasterImage out;
  try {
    out = _raster(ctx, decoded.grey);
  } catch (...) {
    fz_drop_pixmap(ctx, decoded.grey);
    throw;
  }
  fz_drop_pixmap(ctx, decoded.grey);
  return out;
}

}  // namespace kelvra::platform
