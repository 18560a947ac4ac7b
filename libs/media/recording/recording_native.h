#pragma once
// The media module's table for the recording encoder: the C-style encoder
// of recording_encoder.h, as VtMovEncoder calls it (media/native_module.h).

#include "media/recording/recording_encoder.h"

namespace pivra::media::recording {

struct RecordingNative {
  static constexpr const char* kEntry = "pivra_recording_native_v1";
  decltype(&pivra_vt_encoder_open_with) open_with;
  decltype(&pivra_vt_encoder_append_bgra) append_bgra;
  decltype(&pivra_vt_encoder_finish) finish;
  decltype(&pivra_vt_encoder_free) free;
  decltype(&pivra_vt_encoder_prepare) prepare;
  decltype(&pivra_vt_encoder_prepare_canvas) prepare_canvas;
  decltype(&pivra_vt_encoder_width) width;
  decltype(&pivra_vt_encoder_height) height;
  decltype(&pivra_vt_encoder_frames) frames;
  decltype(&pivra_vt_encoder_dropped) dropped;
  decltype(&pivra_vt_encoder_failed) failed;
  decltype(&pivra_vt_encoder_codec) codec;
  decltype(&pivra_vt_encoder_note) note;
  decltype(&pivra_vt_encoder_disk_full) disk_full;
};

}  // namespace pivra::media::recording
