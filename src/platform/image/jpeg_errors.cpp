#include "platform/image/internal/jpeg_errors.hpp"

// clang-format off
#include <jerror.h>
// clang-format on

namespace kelvra::platform {
namespace {

void _error_exit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegJumpErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(*errors->jump, 1);
}

// Warnings are quiet, but an early end of data is the damage it is: a
// picture that replaces or feeds another must be the whole picture.
void _emit_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) _error_exit(cinfo);
}

}  // namespace

void install_jpeg_jump_errors(j_common_ptr cinfo, JpegJumpErrors& errors, std::jmp_buf& jump, char* message) {
  cinfo->err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = _error_exit;
  errors.pub.emit_message = _emit_message;
  errors.jump = &jump;
  errors.message = message;
}

}  // namespace kelvra::platform
