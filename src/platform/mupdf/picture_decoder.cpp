#include "platform/mupdf/picture_decoder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/image/jpeg_segments.hpp"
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
  bool cut_short;
  char error[MUPDF_MESSAGE_SIZE];
};

// MuPDF's picture loaders decode what there is of a picture cut short and
// only warn of the rest ("premature end in bitmap data in bmp image"),
// which comes out as filler: read, half a page would pass as a whole one.
// The warnings still go on to the context's own watcher.
struct _WarningWatch {
  _Decoded* decoded;
  fz_warning_cb* passed_on;
  void* passed_on_user;
};

void _on_picture_warning(void* user, const char* message) {
  auto* watch = static_cast<_WarningWatch*>(user);
  if (std::strstr(message, "premature end") != nullptr || std::strstr(message, "truncat") != nullptr) {
    if (!watch->decoded->cut_short) std::snprintf(watch->decoded->error, sizeof watch->decoded->error, "%s", message);
    watch->decoded->cut_short = true;
  }
  if (watch->passed_on != nullptr) watch->passed_on(watch->passed_on_user, message);
}

void _decode_watched(fz_context* ctx, const std::string& bytes, long long max_pixels, _Decoded* out) {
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
    if (!out->cut_short) std::snprintf(out->error, sizeof out->error, "%s", fz_caught_message(ctx));
  }
}

void _decode(fz_context* ctx, const std::string& bytes, long long max_pixels, _Decoded* out) {
  // Warnings held back as repeats belong to what was read before.
  fz_flush_warnings(ctx);
  _WarningWatch watch{.decoded = out, .passed_on = nullptr, .passed_on_user = nullptr};
  watch.passed_on = fz_warning_callback(ctx, &watch.passed_on_user);
  fz_set_warning_callback(ctx, _on_picture_warning, &watch);
  _decode_watched(ctx, bytes, max_pixels, out);
  fz_flush_warnings(ctx);
  fz_set_warning_callback(ctx, watch.passed_on, watch.passed_on_user);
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

// An unsigned number of `size` bytes at `at`, in the file's byte order;
// nothing past the end.
std::optional<std::uint32_t> _number(const std::string& bytes, std::size_t at, std::size_t size, bool big_endian) {
  if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[at + (big_endian ? i : size - 1 - i)]);
    value = value << 8 | byte;
  }
  return value;
}

// The image descriptors of a GIF among its blocks; the compressed data of
// each frame is skipped by its sub-block lengths, never decoded.
std::optional<int> _gif_frames(const std::string& bytes) {
  const auto flags = _number(bytes, 10, 1, false);
  if (!flags) return std::nullopt;
  const auto table = [](std::uint32_t f) { return (f & 0x80) != 0 ? std::size_t{3} << ((f & 0x07) + 1) : 0; };
  std::size_t at = 13 + table(*flags);
  // Skips the sub-blocks from `at` up to and with the empty one that ends them.
  const auto skip_sub_blocks = [&bytes](std::size_t& pos) {
    while (const auto length = _number(bytes, pos, 1, false)) {
      pos += 1 + *length;
      if (*length == 0) return true;
    }
    return false;
  };
  int frames = 0;
  while (frames < MAX_PICTURE_PAGES) {
    const auto block = _number(bytes, at, 1, false);
    if (!block) return std::nullopt;
    if (*block == 0x3B) break;  // the trailer
    if (*block == 0x21) {
      at += 2;
    } else if (*block == 0x2C) {
      const auto local = _number(bytes, at + 9, 1, false);
      if (!local) return std::nullopt;
      ++frames;
      at += 10 + table(*local) + 1;  // the descriptor, its colours, the code size
    } else {
      return std::nullopt;
    }
    if (!skip_sub_blocks(at)) return std::nullopt;
  }
  if (frames == 0) return std::nullopt;
  return frames;
}

}  // namespace

int picture_page_count(const std::string& bytes, const std::string& format) {
  std::optional<int> pages;
  if (format == "TIFF") pages = tiff_page_count(bytes, MAX_PICTURE_PAGES);
  if (format == "GIF") pages = _gif_frames(bytes);
  return pages.value_or(1);
}

RasterImage decode_grey_picture(const std::string& bytes, const std::string& format, std::int64_t max_pixels) {
  fz_context* ctx = mupdf_context();
  if (ctx == nullptr) throw std::bad_alloc();
  _Decoded decoded{};
  _decode(ctx, bytes, max_pixels, &decoded);
  if (decoded.too_large) {
    throw Error(ErrorCode::IMAGE_TOO_LARGE, {.figures = {decoded.width, decoded.height, max_pixels}});
  }
  if (decoded.grey == nullptr || decoded.cut_short) {
    fz_drop_pixmap(ctx, decoded.grey);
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
