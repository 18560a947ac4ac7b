#pragma once
// FFmpeg's log, shared by every encoder of the process.

namespace pivra::media {

// The encoders (x264 above all) print their settings and statistics at the
// info level, on every open and close: standard error keeps to warnings and
// failures. A level already set lower (quieter) is left as it is.
void quiet_ffmpeg_info();

}  // namespace pivra::media
