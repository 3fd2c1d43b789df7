#pragma once
// libjpeg's error handling as this folder uses it: an error jumps back to
// the caller's setjmp with its text written out first, and data that ends
// early (which libjpeg would decode into grey filler) counts as an error.

#include <csetjmp>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace kelvra::platform {

struct JpegJumpErrors {
  jpeg_error_mgr pub;  // first: libjpeg sees only this
  std::jmp_buf* jump;
  char* message;  // at least JMSG_LENGTH_MAX bytes
};

// Makes `errors` the error manager of `cinfo` (a compress or decompress
// struct, cast as libjpeg's common part). Call it before setjmp(jump); keep
// every state the jump crosses in plain structs.
void install_jpeg_jump_errors(j_common_ptr cinfo, JpegJumpErrors& errors, std::jmp_buf& jump, char* message);

}  // namespace kelvra::platform
