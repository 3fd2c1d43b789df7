#pragma once
// A JPEG brought down to fewer pixels and compressed again in one pass over
// its rows: decoded at the smallest of libjpeg-turbo's reduced scales (n/8)
// that still covers the new size, so that a scan of twice the wanted
// resolution is decoded at half without every pixel being worked out,
// averaged down the rest of the way as average_down does, and handed row by
// row to the compressor as encode_jpeg_samples sets it up. The picture is
// never held whole: a page's conversion takes the compressor's coefficients
// and a few rows, not a buffer of every pixel that is written once and read
// once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::platform {

struct JpegReductionGoal {
  int components = 3;  // 1 grey, 3 RGB
  int width = 0;       // at most: never enlarged
  int height = 0;
  int quality = 85;  // the IJG scale, 1 to 100
  // Colour at half the resolution of brightness (4:2:0).
  bool subsample_chroma = true;
};

struct JpegReduction {
  JpegReductionGoal goal;  // its width and height those of the new picture
  // Memory the conversion takes beside the source's bytes, at most: the
  // compressor's coefficients and output, those of a progressive source,
  // and rows.
  std::size_t working_bytes = 0;
};

// How a JPEG comes down to the goal: the new size and what converting it
// takes. Reads only the JPEG's header. Nothing when the header cannot be
// read, when its colour model is not the goal's (grey, or YCbCr or RGB read
// as RGB) or when its picture would exceed `max_pixels`.
std::optional<JpegReduction> plan_jpeg_reduction(std::string_view jpeg, const JpegReductionGoal& goal,
                                                 std::int64_t max_pixels);

// The JPEG brought down as planned. Nothing when the picture cannot be
// decoded whole (damaged or cut-off data) or the compressor fails.
std::optional<std::string> reduce_jpeg(std::string_view jpeg, const JpegReduction& plan, std::int64_t max_pixels);

}  // namespace kelvra::platform
