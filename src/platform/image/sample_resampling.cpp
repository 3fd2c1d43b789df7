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
#include "platform/image/internal/row_averager.hpp"

namespace kelvra::platform {
namespace {

// libjpeg reports errors by longjmp: the functions that call setjmp keep
// their state in this plain struct, and no C++ object with a destructor
// lives between setjmp and the jump.
struct _JpegJob {
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  unsigned char* output;  // malloc'd by jpeg_mem_dest
  unsigned long output_size;
};

}  // namespace

SampleGrid average_down(const SampleGrid& source, int width, int height) {
  width = std::clamp(width, 1, std::max(1, source.width));
  height = std::clamp(height, 1, std::max(1, source.height));
  if (width == source.width && height == source.height) return source;
  const int c = source.components;
  SampleGrid out{.width = width, .height = height, .components = c, .samples = {}};
  out.samples.resize(static_cast<std::size_t>(width) * height * c);
  RowAverager averager(source.width, source.height, c, width, height);
  const std::size_t source_row = static_cast<std::size_t>(source.width) * c;
  const std::size_t row = static_cast<std::size_t>(width) * c;
  std::uint8_t* next = out.samples.data();
  for (int sy = 0; sy < source.height; ++sy) {
    if (const std::uint8_t* done = averager.add(source.samples.data() + source_row * static_cast<std::size_t>(sy))) {
      std::copy(done, done + row, next);
      next += row;
    }
  }
  return out;
}

std::vector<std::uint8_t> bilevel_down(const std::vector<std::uint8_t>& packed, int source_width, int source_height,
                                       int width, int height) {
  width = std::clamp(width, 1, std::max(1, source_width));
  height = std::clamp(height, 1, std::max(1, source_height));
  const std::size_t source_row = (static_cast<std::size_t>(source_width) + 7) / 8;
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<std::uint8_t> out(row * static_cast<std::size_t>(height), 0);
  std::vector<int> x_first(static_cast<std::size_t>(width));
  std::vector<int> x_last(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) averaging_span(x, width, source_width, x_first[x], x_last[x]);
  std::vector<std::uint32_t> zeros(static_cast<std::size_t>(source_width));
  for (int y = 0; y < height; ++y) {
    int y0 = 0;
    int y1 = 0;
    averaging_span(y, height, source_height, y0, y1);
    std::fill(zeros.begin(), zeros.end(), 0u);
    for (int sy = y0; sy < y1; ++sy) {
      const std::uint8_t* line = packed.data() + source_row * static_cast<std::size_t>(sy);
      for (int sx = 0; sx < source_width; ++sx) {
        if (((line[sx >> 3] >> (7 - (sx & 7))) & 1) == 0) ++zeros[static_cast<std::size_t>(sx)];
      }
    }
    std::uint8_t* out_line = out.data() + row * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      std::uint32_t zero = 0;
      for (int sx = x_first[x]; sx < x_last[x]; ++sx) zero += zeros[static_cast<std::size_t>(sx)];
      const std::uint32_t count = static_cast<std::uint32_t>((x_last[x] - x_first[x]) * (y1 - y0));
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
