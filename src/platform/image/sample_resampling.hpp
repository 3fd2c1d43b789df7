#pragma once
// The samples of an image as a PDF stores them, brought down to fewer
// pixels: continuous-tone pictures (grey or RGB, 8 bits a sample) and 1-bit
// pictures. Used to make a PDF smaller without changing what its pages show
// at the resolution they are printed at (libjpeg-turbo, zlib). Never
// enlarges; the caller decides the size. A JPEG is brought down without
// its samples held whole: see jpeg_reduction.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::platform {

// 8-bit samples, rows top to bottom, `components` (1 grey, 3 RGB) per pixel,
// no padding.
struct SampleGrid {
  int width = 0;
  int height = 0;
  int components = 1;
  std::vector<std::uint8_t> samples;
};

// Down to width x height (each at most the source's) by averaging the
// source pixels under each new pixel.
SampleGrid average_down(const SampleGrid& source, int width, int height);

// A 1-bit picture (rows packed most significant bit first, each row padded
// to whole bytes) down to width x height: a new pixel is 0 when at least
// half of the source pixels under it are 0. In a grey image and in a
// stencil mask without a /Decode array, 0 is the ink, so a stroke one
// source pixel wide survives the halving.
std::vector<std::uint8_t> bilevel_down(const std::vector<std::uint8_t>& packed, int source_width, int source_height,
                                       int width, int height);

// Baseline JPEG of the samples at `quality` (1 to 100), without JFIF,
// Exif or Adobe segments. `subsample_chroma` stores colour at half the
// resolution of brightness (4:2:0), as scanners do. Throws Error
// (IMAGE_JPEG_UNWRITABLE) when the encoder fails.
std::string encode_jpeg_samples(const SampleGrid& grid, int quality, bool subsample_chroma);

// zlib at its highest level (for a PDF's /FlateDecode).
std::string deflate_best(const std::vector<std::uint8_t>& data);

}  // namespace kelvra::platform
