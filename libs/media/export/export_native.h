#pragma once
// The media module's table for the export and still engines of
// export_engine.h, as their faces (engines.h) call them (the PNG writer
// needs no FFmpeg and stays out of it; media/native_module.h).

#include "media/export/export_engine.h"

namespace pivra::media {

struct ExportNative {
  static constexpr const char* kEntry = "pivra_export_native_v5";
  decltype(&pivra_export_open_with) export_open_with;
  decltype(&pivra_export_open_stream) export_open_stream;
  decltype(&pivra_export_render_frame) export_render_frame;
  decltype(&pivra_export_render_blend) export_render_blend;
  decltype(&pivra_export_key_frame_next) export_key_frame_next;
  decltype(&pivra_export_set_background) export_set_background;
  decltype(&pivra_export_set_keystroke) export_set_keystroke;
  decltype(&pivra_export_set_marks) export_set_marks;
  decltype(&pivra_export_finish) export_finish;
  decltype(&pivra_export_free) export_free;
  decltype(&pivra_still_open_with) still_open_with;
  decltype(&pivra_still_set_background) still_set_background;
  decltype(&pivra_still_render_pixels) still_render_pixels;
  decltype(&pivra_still_close) still_close;
};

}  // namespace pivra::media
