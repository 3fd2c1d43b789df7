/*
 * Produces smaller versions of picture samples and compresses samples again. A JPEG is decoded
 * straight to a reduced size, 8-bit grids are averaged over blocks, and 1-bit pictures are reduced
 * by majority, the last two sharing one way of dividing source pixels among targets. Encoding as
 * JPEG and deflating are separate last steps. Around libjpeg, results travel in a plain struct
 * with malloc'd buffers, which the outer C++ functions copy into containers and free on every
 * path.
 */
#include "platform/image/sample_resampling.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "errors/error.hpp"

// clang-format off
#include <jpeglib.h>
#include <zlib.h>
// clang-format on

#include "platform/image/internal/jpeg_encoder.hpp"
#include "platform/image/internal/jpeg_errors.hpp"

namespace kelvra::platform {
namespace {

// libjpeg reports errors by longjmp: the functions that call setjmp keep
// their state in this plain struct, and no C++ object with a destructor
// lives between setjmp and the jump.
struct _JpegJob {
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // Kept here and not in a local of the decoder, because a local changed after setjmp has no
  // dependable value after the jump. decode_jpeg_reduced frees it, after failures too.
  unsigned char* pixels;  // malloc'd
  int width;
  int height;
  unsigned char* output;  // malloc'd by jpeg_mem_dest
  unsigned long output_size;
};

// 0 decoded, 1 failed, 2 not of the wanted colour model or too large.
int _decode_reduced_c(const unsigned char* data, unsigned long size, int components, int min_width, int min_height,
                      long long max_pixels, _JpegJob* job) {
  jpeg_decompress_struct cinfo;
  JpegJumpErrors err;
  install_jpeg_jump_errors(reinterpret_cast<j_common_ptr>(&cinfo), err, job->jump, job->message);
  // Set before the first libjpeg call that can fail. Any later libjpeg error lands here with a
  // nonzero value; the pixel buffer is left to the caller.
  if (setjmp(job->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1;
  // A PDF reader takes three components for YCbCr unless an Adobe segment
  // says otherwise; libjpeg also takes component ids "R", "G", "B" for RGB.
  // Only where both agree is the picture read as the page shows it.
  const bool colour = cinfo.num_components == 3 &&
                      (cinfo.jpeg_color_space == JCS_YCbCr || (cinfo.jpeg_color_space == JCS_RGB && cinfo.saw_Adobe_marker));
  if ((components == 1 && !grey) || (components == 3 && !colour) || (components != 1 && components != 3)) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  // The smallest scale is 1/8 per side, which leaves about 1/64 of the pixels. With a limit of
  // 1,000,000, anything above 64,000,000 is therefore refused before scaling is considered.
  if (static_cast<long long>(cinfo.image_width) * cinfo.image_height > max_pixels * 64) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  // Output colour space and scale must be set before the output dimensions are calculated and
  // decoding starts.
  cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  const long long w = cinfo.image_width;
  const long long h = cinfo.image_height;
  // Looks for the smallest scale in eighths whose rounded-up size still reaches both minimums,
  // ending at full size if none does. For a width of 1000 and a minimum of 300, 2/8 gives 250 and
  // 3/8 gives 375, so 3 is taken if the height agrees.
  long long eighths = 1;
  while (eighths < 8 && ((w * eighths + 7) / 8 < min_width || (h * eighths + 7) / 8 < min_height)) ++eighths;
  cinfo.scale_num = static_cast<unsigned>(eighths);
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_ISLOW;
  // Gives the output size without starting to decode, so the pixel limit is applied before any
  // memory is taken for the samples.
  jpeg_calc_output_dimensions(&cinfo);
  if (static_cast<long long>(cinfo.output_width) * cinfo.output_height > max_pixels) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  jpeg_start_decompress(&cinfo);
  job->width = static_cast<int>(cinfo.output_width);
  job->height = static_cast<int>(cinfo.output_height);
  const std::size_t row = static_cast<std::size_t>(cinfo.output_width) * static_cast<std::size_t>(components);
  const std::size_t bytes = row * cinfo.output_height;
  // malloc(0) may return null, which would look like a lack of memory.
  job->pixels = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
  if (job->pixels == nullptr) {
    std::snprintf(job->message, sizeof job->message, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg advances output_scanline as it delivers rows, so it serves both as the loop counter
    // and as the row to write to.
    JSAMPROW rows[1] = {job->pixels + row * cinfo.output_scanline};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// The source span [first, last) that new pixel i of n covers out of size.
inline void _span(int i, int n, int size, int& first, int& last) {
  first = static_cast<int>(static_cast<long long>(i) * size / n);
  last = static_cast<int>(static_cast<long long>(i + 1) * size / n);
  if (last <= first) last = first + 1;
}

}  // namespace

std::optional<SampleGrid> decode_jpeg_reduced(std::string_view jpeg, int components, int min_width, int min_height,
                                              std::int64_t max_pixels) {
  _JpegJob job;
  // Zeroing makes the free below harmless when decoding ends before the pixel buffer exists, since
  // free accepts null.
  std::memset(&job, 0, sizeof job);
  const int status = _decode_reduced_c(reinterpret_cast<const unsigned char*>(jpeg.data()),
                                       static_cast<unsigned long>(jpeg.size()), components, std::max(1, min_width),
                                       std::max(1, min_height), max_pixels, &job);
  if (status != 0) {
    std::free(job.pixels);
    return std::nullopt;
  }
  SampleGrid grid{.width = job.width, .height = job.height, .components = components, .samples = {}};
  // The vector may throw for lack of memory, and the malloc'd buffer has no owner that would
  // release it.
  try {
    grid.samples.assign(job.pixels, job.pixels + static_cast<std::size_t>(job.width) * job.height * components);
  } catch (...) {
    std::free(job.pixels);
    throw;
  }
  std::free(job.pixels);
  return grid;
}

// Each new sample is the rounded mean of a block of whole source samples, without fractional
// weights. The requested size is clamped to the source size, so this does not enlarge, and an
// unchanged size returns a copy.
SampleGrid average_down(const SampleGrid& source, int width, int height) {
  width = std::clamp(width, 1, std::max(1, source.width));
  height = std::clamp(height, 1, std::max(1, source.height));
  if (width == source.width && height == source.height) return source;
  const int c = source.components;
  SampleGrid out{.width = width, .height = height, .components = c, .samples = {}};
  out.samples.resize(static_cast<std::size_t>(width) * height * c);
  // Column spans once; each output row sums its source rows into one line.
  std::vector<int> x_first(static_cast<std::size_t>(width));
  std::vector<int> x_last(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) _span(x, width, source.width, x_first[x], x_last[x]);
  // One running total per source sample of a row. Adding the rows up first means each source row
  // is read once per output row, and the columns are then gathered from the totals.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(source.width) * c);
  const std::size_t source_row = static_cast<std::size_t>(source.width) * c;
  for (int y = 0; y < height; ++y) {
    int y0 = 0;
    int y1 = 0;
    _span(y, height, source.height, y0, y1);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = source.samples.data() + source_row * static_cast<std::size_t>(sy);
      for (std::size_t i = 0; i < source_row; ++i) sums[i] += row[i];
    }
    std::uint8_t* out_row = out.samples.data() + static_cast<std::size_t>(width) * c * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t count = static_cast<std::uint32_t>((x_last[x] - x_first[x]) * (y1 - y0));
      for (int k = 0; k < c; ++k) {
        std::uint32_t total = 0;
        for (int sx = x_first[x]; sx < x_last[x]; ++sx) total += sums[static_cast<std::size_t>(sx) * c + k];
        // Half the count is added to round to nearest: samples 10 and 13 give (23 + 1) / 2 = 12.
        out_row[static_cast<std::size_t>(x) * c + k] = static_cast<std::uint8_t>((total + count / 2) / count);
      }
    }
  }
  return out;
}

// Each new bit is the majority of its source block. Rows are packed with the leftmost pixel in the
// highest bit and start on a byte boundary, so `packed` must hold source_height rows of
// (source_width + 7) / 8 bytes.
std::vector<std::uint8_t> bilevel_down(const std::vector<std::uint8_t>& packed, int source_width, int source_height,
                                       int width, int height) {
  width = std::clamp(width, 1, std::max(1, source_width));
  height = std::clamp(height, 1, std::max(1, source_height));
  const std::size_t source_row = (static_cast<std::size_t>(source_width) + 7) / 8;
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<std::uint8_t> out(row * static_cast<std::size_t>(height), 0);
  std::vector<int> x_first(static_cast<std::size_t>(width));
  std::vector<int> x_last(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) _span(x, width, source_width, x_first[x], x_last[x]);
  std::vector<std::uint32_t> zeros(static_cast<std::size_t>(source_width));
  for (int y = 0; y < height; ++y) {
    int y0 = 0;
    int y1 = 0;
    _span(y, height, source_height, y0, y1);
    std::fill(zeros.begin(), zeros.end(), 0u);
    for (int sy = y0; sy < y1; ++sy) {
      const std::uint8_t* line = packed.data() + source_row * static_cast<std::size_t>(sy);
      for (int sx = 0; sx < source_width; ++sx) {
        // sx >> 3 picks the byte and 7 - (sx & 7) the bit: pixel 10 is bit 5 of byte 1.
        if (((line[sx >> 3] >> (7 - (sx & 7))) & 1) == 0) ++zeros[static_cast<std::size_t>(sx)];
      }
    }
    std::uint8_t* out_line = out.data() + row * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      std::uint32_t zero = 0;
      for (int sx = x_first[x]; sx < x_last[x]; ++sx) zero += zeros[static_cast<std::size_t>(sx)];
      const std::uint32_t count = static_cast<std::uint32_t>((x_last[x] - x_first[x]) * (y1 - y0));
      // Sets the bit only when ones are in the majority, so a tie stays 0: in a block of 4, one
      // zero gives 2 < 4 and sets it, two zeros give 4 < 4 and do not. Unused bits at the end of a
      // row stay 0 from the initial fill.
      if (2 * zero < count) out_line[x >> 3] = static_cast<std::uint8_t>(out_line[x >> 3] | (0x80u >> (x & 7)));
    }
  }
  return out;
}

std::string encode_jpeg_samples(const SampleGrid& grid, int quality, bool subsample_chroma) {
  _JpegJob job;
  // The output pointer must start as null, as it is freed after a failure even if no buffer was
  // made.
  std::memset(&job, 0, sizeof job);
  // Any component count other than 1 is passed on as RGB, so the grid should have 1 or 3
  // components. Quality is brought into 1 to 100 first.
  const int status = encode_jpeg_rows({.pixels = grid.samples.data(),
                                       .width = grid.width,
                                       .height = grid.height,
                                       .channels = grid.components,
                                       .space = grid.components == 1 ? JCS_GRAYSCALE : JCS_RGB},
                                      {.quality = std::clamp(quality, 1, 100), .subsample_chroma = subsample_chroma},
                                      job.jump, job.message, &job.output, &job.output_size);
  if (status != 0) {
    std::free(job.output);
    throw Error(ErrorCode::IMAGE_JPEG_UNWRITABLE, {.detail = job.message});
  }
  std::string out;
  // As in decoding, a failed copy must still release the buffer before the exception goes on.
  try {
    out.assign(reinterpret_cast<const char*>(job.output), job.output_size);
  } catch (...) {
    std::free(job.output);
    throw;
  }
  std::free(job.output);
  return out;
}

std::string deflate_best(const std::vector<std::uint8_t>& data) {
  // compress2 uses this both ways: it enters as the room available and comes back as the bytes
  // written. compressBound is the worst case, so data that does not shrink fits too, and the
  // string is cut to the real length at the end.
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, data.data(),
                               static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (status != Z_OK) throw std::runtime_error("zlib could not compress");
  out.resize(bound);
  return out;
}

}  // namespace kelvra::platform
