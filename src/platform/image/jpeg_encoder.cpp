#include "platform/image/internal/jpeg_encoder.hpp"

#include "platform/image/internal/jpeg_errors.hpp"

namespace kelvra::platform {

void start_jpeg_compress(jpeg_compress_struct& cinfo, int width, int height, int channels, J_COLOR_SPACE space,
                         const JpegSettings& settings) {
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, settings.quality, TRUE);
  const int factor = settings.subsample_chroma && space == JCS_RGB ? 2 : 1;
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = c == 0 ? factor : 1;
    cinfo.comp_info[c].v_samp_factor = c == 0 ? factor : 1;
  }
  cinfo.optimize_coding = TRUE;
  cinfo.write_JFIF_header = FALSE;
  cinfo.write_Adobe_marker = space == JCS_CMYK ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
}

int encode_jpeg_rows(const JpegRows& rows, const JpegSettings& settings, std::jmp_buf& jump, char* message,
                     unsigned char** output, unsigned long* output_size) {
  jpeg_compress_struct cinfo;
  JpegJumpErrors err;
  install_jpeg_jump_errors(reinterpret_cast<j_common_ptr>(&cinfo), err, jump, message);
  if (setjmp(jump)) {
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, output, output_size);
  start_jpeg_compress(cinfo, rows.width, rows.height, rows.channels, rows.space, settings);
  const std::size_t row = static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(rows.channels);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line[1] = {const_cast<unsigned char*>(rows.pixels) + row * cinfo.next_scanline};
    jpeg_write_scanlines(&cinfo, line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace kelvra::platform
