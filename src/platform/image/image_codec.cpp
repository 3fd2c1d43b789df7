#include "platform/image/image_codec.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

// clang-format off
#include <jpeglib.h>
#include <png.h>
// clang-format on

#include "platform/image/internal/jpeg_encoder.hpp"
#include "platform/image/internal/jpeg_errors.hpp"

namespace kelvra::platform {

namespace {

// The decoders report errors by longjmp. The functions that call setjmp keep
// every piece of state in a plain struct reached through a pointer, and no
// C++ object with a destructor lives between setjmp and the jump.
struct CodecState {
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 200];
  // Set together with width and height when the header exceeds the pixel limit; _fail then reports
  // the size instead of a damaged file.
  bool too_large;
  int width;
  int height;
  int channels;
  int bits;
  int color;  // J_COLOR_SPACE for JPEG, PNG color type for PNG
  bool adobe_inverted;
  int quality;  // JPEG: the estimate of DecodedImage::jpeg_quality, 0 when unknown
  unsigned char* pixels;  // malloc'd
  std::size_t pixel_bytes;
  // input for PNG reading
  const unsigned char* input;
  std::size_t input_size;
  // Must not pass input_size, or the subtraction in _png_read would wrap.
  std::size_t input_pos;
  // output for PNG writing
  unsigned char* output;
  std::size_t output_size;
  std::size_t output_capacity;
};

// Any chunk but the picture data is read whole into memory, at the length the
// file declares: these bounds hold whatever limits libpng was built with. A
// colour profile of a few megabytes passes; text that large serves no pixel.
constexpr png_alloc_size_t _PNG_CHUNK_MALLOC_MAX = 64 * 1024 * 1024;
constexpr png_uint_32 _PNG_CHUNK_CACHE_MAX = 1000;

// libjpeg's base luminance table in natural order, as jpeg_set_quality
// scales it.
constexpr long _STANDARD_LUMINANCE[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Scales a base entry by 5000 / quality percent below 50 and by 200 - 2 * quality percent from
// there on, rounded and held to 1..255. For base 16, quality 25 gives 200% and 32, quality 95
// gives 10% and 2, and quality 100 gives 0% and is lifted to 1. quality must not be 0, which would
// divide by zero.
long _ijg_scaled(long base, int quality) {
  const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((base * scale + 50) / 100, 1L, 255L);
}

// The IJG quality whose luminance table lies nearest `table`; on a tie the
// higher one, so that a picture written again is not made worse than needed.
int _estimated_quality(const JQUANT_TBL* table) {
  // 0 means unknown; decode_image_bytes then leaves jpeg_quality empty.
  if (table == nullptr) return 0;
  int best = 0;
  long best_distance = 0;
  for (int quality = 1; quality <= 100; ++quality) {
    long distance = 0;
    // Sum of absolute differences over the 64 entries; a table made by this same scaling has
    // distance 0 at its own quality.
    for (int i = 0; i < DCTSIZE2; ++i) distance += std::labs(_ijg_scaled(_STANDARD_LUMINANCE[i], quality) - table->quantval[i]);
    if (best == 0 || distance <= best_distance) {
      best = quality;
      best_distance = distance;
    }
  }
  return best;
}

// The frame header's table number is not checked by the library until
// decoding starts, and a damaged file may name any number up to 255.
const JQUANT_TBL* _luminance_table(const jpeg_decompress_struct& cinfo) {
  const int number = cinfo.comp_info[0].quant_tbl_no;
  return number >= 0 && number < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[number] : nullptr;
}

int _decode_jpeg_c(const unsigned char* data, unsigned long size, CodecState* st) {
  jpeg_decompress_struct cinfo;
  JpegJumpErrors err;
  install_jpeg_jump_errors(reinterpret_cast<j_common_ptr>(&cinfo), err, st->jump, st->message);
  if (setjmp(st->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  st->quality = _estimated_quality(_luminance_table(cinfo));
  if (too_many_pixels(cinfo.image_width, cinfo.image_height)) {
    st->too_large = true;
    st->width = static_cast<int>(cinfo.image_width);
    st->height = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
  } else if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&cinfo);
  st->width = static_cast<int>(cinfo.output_width);
  st->height = static_cast<int>(cinfo.output_height);
  st->channels = cinfo.output_components;
  st->bits = 8;
  st->color = cinfo.out_color_space;
  st->adobe_inverted = cinfo.out_color_space == JCS_CMYK && cinfo.saw_Adobe_marker;
  const std::size_t row = static_cast<std::size_t>(st->width) * static_cast<std::size_t>(st->channels);
  st->pixel_bytes = row * static_cast<std::size_t>(st->height);
  st->pixels = static_cast<unsigned char*>(std::malloc(st->pixel_bytes ? st->pixel_bytes : 1));
  if (!st->pixels) {
    std::snprintf(st->message, sizeof st->message, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {st->pixels + row * cinfo.output_scanline};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// libpng requires that an error handler not return: the message is kept in CodecState, and the
// jump lands in the setjmp of the running _decode_png_c or _encode_png_c.
void _png_error(png_structp png, png_const_charp message) {
  auto* st = static_cast<CodecState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", message);
  png_longjmp(png, 1);
}

void _png_warning(png_structp, png_const_charp) {}

void _png_read(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<CodecState*>(png_get_io_ptr(png));
  if (st->input_size - st->input_pos < length) png_error(png, "file ends before the image data is complete");
  std::memcpy(out, st->input + st->input_pos, length);
  st->input_pos += length;
}

void _png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<CodecState*>(png_get_io_ptr(png));
  // Grows by doubling from 64 KiB: with 65536 bytes full, 100 more lead to 131072. After a failed
  // realloc the old block is still in st->output, for encode_image to free.
  if (st->output_capacity - st->output_size < length) {
    std::size_t capacity = st->output_capacity ? st->output_capacity : 65536;
    while (capacity - st->output_size < length) capacity *= 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(st->output, capacity));
    if (!grown) png_error(png, "out of memory");
    st->output = grown;
    st->output_capacity = capacity;
  }
  std::memcpy(st->output + st->output_size, data, length);
  st->output_size += length;
}

// Needed although it does nothing: given a null flush function, libpng would use its stdio one and
// take the CodecState for a FILE.
void _png_flush(png_structp) {}

int _decode_png_c(CodecState* st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, _png_error, _png_warning);
  if (!png) return 1;
  png_infop info = png_create_info_struct(png);
  // Assigned after setjmp and read after the longjmp of an error: volatile,
  // or the error path would see the value of the setjmp (null) and leak.
  png_bytep* volatile rows = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    std::free(rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return 1;
  }
  png_set_read_fn(png, st, _png_read);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, _PNG_CHUNK_MALLOC_MAX);
  png_set_chunk_cache_max(png, _PNG_CHUNK_CACHE_MAX);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (too_many_pixels(w, h)) {
    st->too_large = true;
    st->width = static_cast<int>(w);
    st->height = static_cast<int>(h);
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  st->width = static_cast<int>(w);
  st->height = static_cast<int>(h);
  st->channels = png_get_channels(png, info);
  st->bits = png_get_bit_depth(png, info);
  st->color = png_get_color_type(png, info);
  const std::size_t row = png_get_rowbytes(png, info);
  st->pixel_bytes = row * h;
  st->pixels = static_cast<unsigned char*>(std::malloc(st->pixel_bytes ? st->pixel_bytes : 1));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (h ? h : 1)));
  if (!st->pixels || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = st->pixels + row * y;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

// Writes the rows as they stand: no transform is set, so 16-bit samples must already be high byte
// first, and row_bytes must match width, channels and depth. The file grows in st->output, which
// encode_image frees on success and on failure.
int _encode_png_c(const unsigned char* pixels, int width, int height, int color_type, int bits,
                  std::size_t row_bytes, CodecState* st) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st, _png_error, _png_warning);
  if (!png) return 1;
  png_infop info = png_create_info_struct(png);
  // Assigned after setjmp and read after the longjmp of an error: volatile,
  // or the error path would see the value of the setjmp (null) and leak.
  png_bytep* volatile rows = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    std::free(rows);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return 1;
  }
  png_set_write_fn(png, st, _png_write, _png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<std::size_t>(height ? height : 1)));
  if (!rows) png_error(png, "out of memory");
  for (int y = 0; y < height; ++y) rows[y] = const_cast<unsigned char*>(pixels) + row_bytes * static_cast<std::size_t>(y);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  std::free(rows);
  png_destroy_write_struct(&png, &info);
  return 0;
}

// The zeroes matter: null pointers let the error paths call free when nothing was allocated, and a
// capacity of 0 makes _png_write start at its first size.
CodecState _fresh_state() {
  CodecState st;
  std::memset(&st, 0, sizeof st);
  return st;
}

[[noreturn]] void _fail(ErrorCode code, const CodecState& st) {
  // Throws for these dimensions, since they failed the same test in the decoder, so the line below
  // serves the other errors.
  if (st.too_large) check_pixel_count(st.width, st.height);
  throw Error(code, {.detail = st.message});
}

PixelMode _mode_for(int channels) {
  switch (channels) {
    case 1: return PixelMode::GRAY;
    case 2: return PixelMode::GRAY_ALPHA;
    case 3: return PixelMode::RGB;
    default: return PixelMode::RGBA;
  }
}

// Copies the pixels into a vector and ends the life of st.pixels, on success as well as when the
// copy runs out of memory. Callers must not free it again.
DecodedImage _take(CodecState& st, ImageFormat format, PixelMode mode) {
  DecodedImage out{.format = format,
                   .image = {.width = st.width, .height = st.height, .mode = mode, .bits_per_channel = st.bits}};
  try {
    out.image.pixels.assign(st.pixels, st.pixels + st.pixel_bytes);
  } catch (...) {
    std::free(st.pixels);
    throw;
  }
  std::free(st.pixels);
  return out;
}

// An image that JPEG can hold: 8-bit grey, RGB or CMYK; alpha laid on white.
RasterImage _jpeg_ready(const RasterImage& image) {
  if (image.bits_per_channel == 8 && (image.mode == PixelMode::GRAY || image.mode == PixelMode::RGB || image.mode == PixelMode::CMYK)) {
    return image;
  }
  RasterImage out{.width = image.width, .height = image.height, .bits_per_channel = 8};
  const bool gray = image.mode == PixelMode::GRAY || image.mode == PixelMode::GRAY_ALPHA;
  out.mode = image.mode == PixelMode::CMYK ? PixelMode::CMYK : gray ? PixelMode::GRAY : PixelMode::RGB;
  const int in_channels = channel_count(image.mode);
  const int out_channels = channel_count(out.mode);
  const bool alpha = image.mode == PixelMode::GRAY_ALPHA || image.mode == PixelMode::RGBA;
  // A 16-bit sample is read by its first byte, the high one in PNG order: 0x80FF becomes 0x80.
  const std::size_t step = image.bits_per_channel == 16 ? 2 : 1;
  const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  out.pixels.resize(n * static_cast<std::size_t>(out_channels));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t base = i * static_cast<std::size_t>(in_channels) * step;
    const int a = alpha ? image.pixels[base + static_cast<std::size_t>(in_channels - 1) * step] : 255;
    for (int ch = 0; ch < out_channels; ++ch) {
      const int v = image.pixels[base + static_cast<std::size_t>(ch) * step];
      // Blends over white, with 127 added to round to nearest: v = 0 and a = 128 give (255 * 127 +
      // 127) / 255 = 127. At a = 255 the value is unchanged, so pictures without alpha go through
      // the same formula.
      out.pixels[i * static_cast<std::size_t>(out_channels) + static_cast<std::size_t>(ch)] =
          static_cast<std::uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace

// Dividing rather than multiplying: a header may declare sides whose product
// a 64-bit number does not hold.
bool too_many_pixels(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width > MAX_IMAGE_PIXELS / height;
}

void check_pixel_count(std::int64_t width, std::int64_t height) {
  if (!too_many_pixels(width, height)) return;
  throw Error(ErrorCode::IMAGE_TOO_LARGE, {.figures = {width, height, MAX_IMAGE_PIXELS}});
}

// Input shorter than a signature matches nothing, so empty data ends as an unknown format.
std::optional<ImageFormat> sniff_image_format(const std::string& head) {
  if (head.size() >= 3 && head.compare(0, 3, "\xFF\xD8\xFF") == 0) return ImageFormat::JPEG;
  if (head.size() >= 8 && head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return ImageFormat::PNG;
  return std::nullopt;
}

std::optional<std::string> sniff_other_picture_format(std::string_view head) {
  if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4))) return "TIFF";
  if (head.starts_with("BM")) return "BMP";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "GIF";
  return std::nullopt;
}

std::string read_image_file(const std::filesystem::path& path) {
  // A folder or a device opens like a file here and reads as nothing: say so
  // instead of calling it a damaged image.
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (!ec && type != std::filesystem::file_type::regular) {
    throw std::filesystem::filesystem_error(
        "not an image file", path,
        std::make_error_code(type == std::filesystem::file_type::directory ? std::errc::is_a_directory
                                                                           : std::errc::not_supported));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("open", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    throw std::filesystem::filesystem_error("read", path, std::make_error_code(std::errc::io_error));
  }
  return buffer.str();
}

DecodedImage decode_image(const std::filesystem::path& path) { return decode_image_bytes(read_image_file(path)); }

DecodedImage decode_image_bytes(const std::string& bytes) {
  const auto format = sniff_image_format(bytes.substr(0, 8));
  if (!format) throw Error(ErrorCode::IMAGE_NOT_JPEG_OR_PNG);
  CodecState st = _fresh_state();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (*format == ImageFormat::JPEG) {
    if (_decode_jpeg_c(data, bytes.size(), &st) != 0) {
      std::free(st.pixels);
      _fail(ErrorCode::IMAGE_JPEG_DAMAGED, st);
    }
    const PixelMode mode = st.color == JCS_CMYK ? PixelMode::CMYK : _mode_for(st.channels);
    DecodedImage out = _take(st, ImageFormat::JPEG, mode);
    if (st.quality > 0) out.jpeg_quality = st.quality;
    // Keep CMYK values as amounts of ink whatever convention the file used.
    if (st.adobe_inverted) {
      for (auto& v : out.image.pixels) v = static_cast<std::uint8_t>(255 - v);
    }
    return out;
  }
  st.input = data;
  st.input_size = bytes.size();
  if (_decode_png_c(&st) != 0) {
    std::free(st.pixels);
    _fail(ErrorCode::IMAGE_PNG_DAMAGED, st);
  }
  return _take(st, ImageFormat::PNG, _mode_for(st.channels));
}

std::string encode_image(const RasterImage& image, ImageFormat format, int jpeg_quality) {
  if (image.width <= 0 || image.height <= 0) throw Error(ErrorCode::IMAGE_EMPTY);
  CodecState st = _fresh_state();
  int rc = 0;
  if (format == ImageFormat::JPEG) {
    // A separate copy, because CMYK values are inverted in place below.
    RasterImage ready = _jpeg_ready(image);
    const J_COLOR_SPACE space = ready.mode == PixelMode::GRAY ? JCS_GRAYSCALE
                                : ready.mode == PixelMode::CMYK ? JCS_CMYK
                                                                : JCS_RGB;
    // CMYK goes out in the Adobe convention that the Adobe marker announces.
    if (space == JCS_CMYK) {
      // The reverse of the step in decode_image_bytes: no ink, 0, is written as 255.
      for (auto& v : ready.pixels) v = static_cast<std::uint8_t>(255 - v);
    }
    unsigned long size = 0;
    rc = encode_jpeg_rows({.pixels = ready.pixels.data(),
                           .width = ready.width,
                           .height = ready.height,
                           .channels = channel_count(ready.mode),
                           .space = space},
                          {.quality = std::clamp(jpeg_quality, 1, JPEG_QUALITY)}, st.jump, st.message, &st.output,
                          &size);
    st.output_size = size;
  } else {
    // PNG has no CMYK colour type, and the switch below would label four-channel rows as RGB.
    const RasterImage ready = image.mode == PixelMode::CMYK ? to_display_rgb(image) : image;
    int color_type = PNG_COLOR_TYPE_RGB;
    switch (ready.mode) {
      case PixelMode::GRAY: color_type = PNG_COLOR_TYPE_GRAY; break;
      case PixelMode::GRAY_ALPHA: color_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
      case PixelMode::RGBA: color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
      default: break;
    }
    rc = _encode_png_c(ready.pixels.data(), ready.width, ready.height, color_type, ready.bits_per_channel,
                       ready.row_bytes(), &st);
  }
  if (rc != 0) {
    std::free(st.output);
    _fail(format == ImageFormat::JPEG ? ErrorCode::IMAGE_JPEG_UNWRITABLE : ErrorCode::IMAGE_PNG_UNWRITABLE, st);
  }
  std::string out;
  // The copy may throw, and st.output is a plain block that no destructor frees.
  try {
    out.assign(reinterpret_cast<const char*>(st.output), st.output_size);
  } catch (...) {
    std::free(st.output);
    throw;
  }
  std::free(st.output);
  return out;
}

}  // namespace kelvra::platform
