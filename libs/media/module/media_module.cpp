// cobrune-media.so: the FFmpeg side of the media layer, loaded by
// media/native_module.cpp on first use. It links its libraries into itself
// with their symbols kept inside; only the entries below are exported.

#include "media/export/export_native.h"
#include "media/movie_native.h"
#include "media/native_module.h"
#include "media/recording/recording_native.h"


namespace {

using namespace pivra::media;

constexpr MovieNative kMovie{
    .open_decoder = &open_frame_decoder,
    .region_mp4_open = &pivra_region_mp4_open,
    .region_mp4_append_bgra = &pivra_region_mp4_append_bgra,
    .region_mp4_finish = &pivra_region_mp4_finish,
    .region_mp4_free = &pivra_region_mp4_free,
    .key_frames = &indexed_movie_key_frames,
    .packets = &read_movie_packets,
    .encode_sound = &encode_sound_pieces,
    .facts = &read_media_facts,
    .last_packet_end = &read_last_packet_end_ms,
};

constexpr recording::RecordingNative kRecording{
    .open_with = &pivra_vt_encoder_open_with,
    .append_bgra = &pivra_vt_encoder_append_bgra,
    .finish = &pivra_vt_encoder_finish,
    .free = &pivra_vt_encoder_free,
    .prepare = &pivra_vt_encoder_prepare,
    .prepare_canvas = &pivra_vt_encoder_prepare_canvas,
    .width = &pivra_vt_encoder_width,
    .height = &pivra_vt_encoder_height,
    .frames = &pivra_vt_encoder_frames,
    .dropped = &pivra_vt_encoder_dropped,
    .failed = &pivra_vt_encoder_failed,
    .codec = &pivra_vt_encoder_codec,
    .note = &pivra_vt_encoder_note,
    .disk_full = &pivra_vt_encoder_disk_full,
};

constexpr ExportNative kExport{
    .export_open_with = &pivra_export_open_with,
    .export_open_stream = &pivra_export_open_stream,
    .export_render_frame = &pivra_export_render_frame,
    .export_render_blend = &pivra_export_render_blend,
    .export_key_frame_next = &pivra_export_key_frame_next,
    .export_set_background = &pivra_export_set_background,
    .export_set_keystroke = &pivra_export_set_keystroke,
    .export_set_marks = &pivra_export_set_marks,
    .export_finish = &pivra_export_finish,
    .export_free = &pivra_export_free,
    .still_open_with = &pivra_still_open_with,
    .still_set_background = &pivra_still_set_background,
    .still_render_pixels = &pivra_still_render_pixels,
    .still_close = &pivra_still_close,
};

}  // namespace

// The module's own copy of the diagnostic log hands its lines to the process's.
PIVRA_MODULE_ENTRY void pivra_media_module_attach_v1(const pivra::native::Host* host) {
  pivra::native::forward_log_to_host(host);
}

PIVRA_MODULE_ENTRY const void* pivra_movie_native_v6() { return &kMovie; }
PIVRA_MODULE_ENTRY const void* pivra_recording_native_v1() { return &kRecording; }
PIVRA_MODULE_ENTRY const void* pivra_export_native_v5() { return &kExport; }
