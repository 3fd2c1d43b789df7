#pragma once
// libjpeg's compression as this folder uses it, for a file and for a
// picture placed in a PDF alike: optimised Huffman tables, no JFIF header
// (a file's own metadata is never carried over, and a PDF says the rest),
// and the Adobe marker only for CMYK, whose channels readers cannot read
// without it.

#include <csetjmp>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace kelvra::platform {

struct JpegRows {
  const unsigned char* pixels = nullptr;  // rows top to bottom, no padding
  int width = 0;
  int height = 0;
  int channels = 0;
  J_COLOR_SPACE space = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK (Adobe's inverted convention)
};

struct JpegSettings {
  int quality = 90;  // the IJG scale, 1 to 100
  // Colour at half the resolution both ways (4:2:0): the eye does not see it
  // in a photograph, and it saves a third. Otherwise every channel is kept whole.
  bool subsample_chroma = false;
};

// Gives `cinfo` (created, its destination set) the settings above for a
// picture of that size and starts it: the rows follow through
// jpeg_write_scanlines. Libjpeg's errors jump as the caller set them up.
void start_jpeg_compress(jpeg_compress_struct& cinfo, int width, int height, int channels, J_COLOR_SPACE space,
                         const JpegSettings& settings);

// 0 with the compressed bytes in *output (malloc'd by libjpeg: the caller
// frees it, also after a failure), 1 with the reason in `message` (at least
// JMSG_LENGTH_MAX bytes). Keeps C++ objects out of the jump's way: call it
// from code that holds no destructors between here and the caller's frame.
int encode_jpeg_rows(const JpegRows& rows, const JpegSettings& settings, std::jmp_buf& jump, char* message,
                     unsigned char** output, unsigned long* output_size);

}  // namespace kelvra::platform
