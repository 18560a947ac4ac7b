#pragma once
// The media module's table for this layer: the decoder behind FrameSeeker
// and the region MP4 writer (native_module.h).

#include "media/frame_decoder.h"
#include "media/media_facts.h"
#include "media/region_writers.h"
#include "media/sound_sample.h"

namespace pivra::media {

struct MovieNative {
  static constexpr const char* kEntry = "pivra_movie_native_v6";
  decltype(&media::open_frame_decoder) open_decoder;
  decltype(&pivra_region_mp4_open) region_mp4_open;
  decltype(&pivra_region_mp4_append_bgra) region_mp4_append_bgra;
  decltype(&pivra_region_mp4_finish) region_mp4_finish;
  decltype(&pivra_region_mp4_free) region_mp4_free;
  decltype(&media::indexed_movie_key_frames) key_frames;
  decltype(&media::read_movie_packets) packets;
  decltype(&media::encode_sound_pieces) encode_sound;
  decltype(&media::read_media_facts) facts;
  decltype(&media::read_last_packet_end_ms) last_packet_end;
};

}  // namespace pivra::media
