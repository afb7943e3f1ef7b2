// libjpeg's errors and warnings for a caller that decodes untrusted bytes:
// an error jumps back to the caller's setjmp (libjpeg's own handler would
// end the process), and warnings are counted, a picture's data running out
// among them marked as a cut picture.
#pragma once

// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace albumsmith {

// info.err = errors.Install(), then setjmp(errors.jump).
struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg's pointer to it is a pointer to this
  std::jmp_buf jump;
  int warnings = 0;
  bool cut = false;  // a warning that the data ran out

  [[noreturn]] static void Fails(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
  static void Tells(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    ++errors->warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF) errors->cut = true;
  }
  // libjpeg's standard manager with these two handlers, for `info.err`.
  jpeg_error_mgr* Install() {
    jpeg_std_error(&manager);
    manager.error_exit = Fails;
    manager.emit_message = Tells;
    return &manager;
  }
};

}  // namespace albumsmith
