#include "platform/image/jpeg_reduction.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/image/internal/jpeg_encoder.hpp"
#include "platform/image/internal/jpeg_errors.hpp"
#include "platform/image/internal/row_averager.hpp"

namespace kelvra::platform {
namespace {

// Rows handed from the decoder to the compressor per call.
constexpr int _BAND_ROWS = 16;
// Libjpeg's own tables, Huffman statistics and strip buffers, beside what
// grows with the picture.
constexpr std::size_t _CODEC_OVERHEAD_BYTES = 2 * 1024 * 1024;

// Libjpeg reports errors by longjmp: every state the jump crosses lives in
// this plain struct, and no C++ object with a destructor lives in a
// function that calls setjmp.
struct _Codecs {
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  jpeg_decompress_struct decoder;
  JpegJumpErrors decoder_errors;
  jpeg_compress_struct encoder;
  JpegJumpErrors encoder_errors;
  bool multiple_scans;    // progressive or multi-scan: decoded from coefficients held whole
  unsigned char* output;  // malloc'd by jpeg_mem_dest
  unsigned long output_size;
};

enum _Opened { _OPENED = 0, _FAILED = 1, _UNWANTED = 2 };

// Reads the header and sets the smallest n/8 scale that still gives at
// least min_width x min_height pixels.
int _open_c(_Codecs* c, const unsigned char* data, unsigned long size, int components, int min_width, int min_height,
            long long max_pixels) {
  install_jpeg_jump_errors(reinterpret_cast<j_common_ptr>(&c->decoder), c->decoder_errors, c->jump, c->message);
  if (setjmp(c->jump)) return _FAILED;
  jpeg_create_decompress(&c->decoder);
  jpeg_mem_src(&c->decoder, data, size);
  jpeg_read_header(&c->decoder, TRUE);
  jpeg_decompress_struct& d = c->decoder;
  const bool grey = d.jpeg_color_space == JCS_GRAYSCALE && d.num_components == 1;
  // A PDF reader takes three components for YCbCr unless an Adobe segment
  // says otherwise; libjpeg also takes component ids "R", "G", "B" for RGB.
  // Only where both agree is the picture read as the page shows it.
  const bool colour =
      d.num_components == 3 && (d.jpeg_color_space == JCS_YCbCr || (d.jpeg_color_space == JCS_RGB && d.saw_Adobe_marker));
  if ((components == 1 && !grey) || (components == 3 && !colour) || (components != 1 && components != 3)) return _UNWANTED;
  if (static_cast<long long>(d.image_width) * d.image_height > max_pixels * 64) return _UNWANTED;
  d.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  const long long w = d.image_width;
  const long long h = d.image_height;
  long long eighths = 1;
  while (eighths < 8 && ((w * eighths + 7) / 8 < min_width || (h * eighths + 7) / 8 < min_height)) ++eighths;
  d.scale_num = static_cast<unsigned>(eighths);
  d.scale_denom = 8;
  d.dct_method = JDCT_ISLOW;
  jpeg_calc_output_dimensions(&d);
  if (static_cast<long long>(d.output_width) * d.output_height > max_pixels) return _UNWANTED;
  c->multiple_scans = jpeg_has_multiple_scans(&d) != 0;
  return _OPENED;
}

// Decodes the opened JPEG band by band into `band` (_BAND_ROWS decoded
// rows), averages them when `averager` is given, and compresses the new
// rows as they come.
int _convert_c(_Codecs* c, const JpegReductionGoal* goal, const JpegSettings* settings, unsigned char* band,
               RowAverager* averager) {
  install_jpeg_jump_errors(reinterpret_cast<j_common_ptr>(&c->encoder), c->encoder_errors, c->jump, c->message);
  if (setjmp(c->jump)) return 1;
  jpeg_decompress_struct& d = c->decoder;
  jpeg_start_decompress(&d);
  jpeg_create_compress(&c->encoder);
  jpeg_mem_dest(&c->encoder, &c->output, &c->output_size);
  start_jpeg_compress(c->encoder, goal->width, goal->height, goal->components,
                      goal->components == 1 ? JCS_GRAYSCALE : JCS_RGB, *settings);
  const std::size_t row = static_cast<std::size_t>(d.output_width) * static_cast<std::size_t>(goal->components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[_BAND_ROWS];
    for (int i = 0; i < _BAND_ROWS; ++i) rows[i] = band + row * static_cast<std::size_t>(i);
    const JDIMENSION got = jpeg_read_scanlines(&d, rows, _BAND_ROWS);
    for (JDIMENSION i = 0; i < got; ++i) {
      JSAMPROW out = averager ? const_cast<JSAMPROW>(averager->add(rows[i])) : rows[i];
      if (out != nullptr) jpeg_write_scanlines(&c->encoder, &out, 1);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_finish_compress(&c->encoder);
  return 0;
}

// The codecs of one JPEG with its header read, closed when it goes.
class _Opening {
 public:
  _Opening(std::string_view jpeg, const JpegReductionGoal& goal, std::int64_t max_pixels) {
    std::memset(&codecs_, 0, sizeof codecs_);
    status_ = _open_c(&codecs_, reinterpret_cast<const unsigned char*>(jpeg.data()),
                      static_cast<unsigned long>(jpeg.size()), goal.components, std::max(1, goal.width),
                      std::max(1, goal.height), max_pixels);
  }
  ~_Opening() {
    jpeg_destroy_decompress(&codecs_.decoder);  // harmless on a struct never created
    jpeg_destroy_compress(&codecs_.encoder);
    std::free(codecs_.output);
  }
  _Opening(const _Opening&) = delete;
  _Opening& operator=(const _Opening&) = delete;

  bool opened() const { return status_ == _OPENED; }
  _Codecs& codecs() { return codecs_; }
  int decoded_width() const { return static_cast<int>(codecs_.decoder.output_width); }
  int decoded_height() const { return static_cast<int>(codecs_.decoder.output_height); }

 private:
  _Codecs codecs_;
  int status_ = _FAILED;
};

std::size_t _coefficient_bytes(const jpeg_decompress_struct& d) {
  std::size_t blocks = 0;
  for (int i = 0; i < d.num_components; ++i) {
    blocks += static_cast<std::size_t>(d.comp_info[i].width_in_blocks) * d.comp_info[i].height_in_blocks;
  }
  return blocks * sizeof(JBLOCK);
}

// The compressor keeps every coefficient for its second, Huffman-optimised
// pass: 64 for each 8 x 8 pixels of each component, colour in a quarter of
// them when subsampled.
std::size_t _compressor_bytes(const JpegReductionGoal& goal) {
  const std::size_t luma = (static_cast<std::size_t>(goal.width) + 15) / 16 * 2 *
                           ((static_cast<std::size_t>(goal.height) + 15) / 16 * 2);
  const std::size_t chroma = goal.components == 1 ? 0 : (goal.subsample_chroma ? luma / 2 : 2 * luma);
  return (luma + chroma) * sizeof(JBLOCK);
}

}  // namespace

std::optional<JpegReduction> plan_jpeg_reduction(std::string_view jpeg, const JpegReductionGoal& goal,
                                                 std::int64_t max_pixels) {
  _Opening opening(jpeg, goal, max_pixels);
  if (!opening.opened()) return std::nullopt;
  JpegReduction plan{.goal = goal, .working_bytes = 0};
  plan.goal.width = std::clamp(goal.width, 1, opening.decoded_width());
  plan.goal.height = std::clamp(goal.height, 1, opening.decoded_height());
  const jpeg_decompress_struct& d = opening.codecs().decoder;
  const std::size_t source = opening.codecs().multiple_scans ? _coefficient_bytes(d) : 0;
  const std::size_t rows = static_cast<std::size_t>(d.output_width) * static_cast<std::size_t>(goal.components) *
                           (_BAND_ROWS + 2 * static_cast<std::size_t>(d.max_v_samp_factor) * DCTSIZE);
  // The compressed output, in a buffer that grows by doubling: about the
  // source's bytes for each of its pixels that stays, twice.
  const double kept = static_cast<double>(plan.goal.width) * plan.goal.height /
                      (static_cast<double>(d.image_width) * static_cast<double>(d.image_height));
  const auto output = static_cast<std::size_t>(2.0 * static_cast<double>(jpeg.size()) * std::min(1.0, kept));
  plan.working_bytes = source + rows + _compressor_bytes(plan.goal) + output + _CODEC_OVERHEAD_BYTES;
  return plan;
}

std::optional<std::string> reduce_jpeg(std::string_view jpeg, const JpegReduction& plan, std::int64_t max_pixels) {
  const JpegReductionGoal& goal = plan.goal;
  _Opening opening(jpeg, goal, max_pixels);
  if (!opening.opened() || goal.width < 1 || goal.height < 1 || goal.width > opening.decoded_width() ||
      goal.height > opening.decoded_height()) {
    return std::nullopt;
  }
  std::vector<unsigned char> band(static_cast<std::size_t>(opening.decoded_width()) *
                                  static_cast<std::size_t>(goal.components) * _BAND_ROWS);
  std::optional<RowAverager> averager;
  if (goal.width != opening.decoded_width() || goal.height != opening.decoded_height()) {
    averager.emplace(opening.decoded_width(), opening.decoded_height(), goal.components, goal.width, goal.height);
  }
  const JpegSettings settings{.quality = std::clamp(goal.quality, 1, 100), .subsample_chroma = goal.subsample_chroma};
  _Codecs& codecs = opening.codecs();
  if (_convert_c(&codecs, &goal, &settings, band.data(), averager ? &*averager : nullptr) != 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(codecs.output), codecs.output_size);
}

}  // namespace kelvra::platform
