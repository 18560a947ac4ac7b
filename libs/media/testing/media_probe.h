#pragma once
// Test helpers that look at written media files the way users' tools do:
// ffprobe and webpinfo as child processes, giflib for GIFs, libwebp's
// animation decoder for WebPs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pivra::media::testing {

// A grey BGRA frame with a white 8 x 8 square at x = 4 * step, so that
// consecutive steps differ in a small area.
std::vector<std::uint8_t> moving_square_frame(int width, int height, int step);

// Runs argv[0] from PATH with the arguments (no shell); stdout, or nothing
// when it could not start or exited non-zero.
std::optional<std::string> run_capture(const std::vector<std::string>& argv);

struct VideoProbe {
  int width = 0;
  int height = 0;
  int frames = 0;          // decoded frames
  double start_time = 0;   // seconds
  std::string codec;
};
// Decodes every frame with ffprobe -count_frames.
std::optional<VideoProbe> probe_video(const std::filesystem::path& file);

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int delay_cs = 0;
};
struct GifInfo {
  int width = 0, height = 0;
  std::vector<GifFrame> frames;
  // Canvas after the last frame, RGBA, with "do not dispose" frames composed.
  std::vector<std::uint8_t> last_canvas;
  std::vector<std::vector<std::uint8_t>> canvases;  // after each frame, when asked for
};
std::optional<GifInfo> read_gif(const std::filesystem::path& file, bool every_canvas = false);

// Frame durations in ms as webpinfo reports them; nothing when webpinfo rejects the file.
std::optional<std::vector<int>> webp_frame_durations(const std::filesystem::path& file);

// The bytes of a fragmented QuickTime movie as the recording encoder lays it
// out (ftyp, moov, then moof/mdat pairs), with these samples in its fragments
// and 10 bytes of media data per sample; no picture in it decodes. With a
// time scale, its track says so and each fragment gives its decode time and a
// default duration of `sample_ticks` per sample.
std::string fragmented_movie_bytes(const std::vector<std::uint32_t>& fragment_samples, std::uint32_t timescale = 0,
                                   std::uint32_t sample_ticks = 0);

// Every frame of an animated WebP as the canvas shows it once the frame is
// drawn, premultiplied BGRA as the writers take them, and when each stops
// showing (ms from the start), with libwebp's own animation decoder; nothing
// when it rejects the file.
struct WebpAnimation {
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> canvases;
  std::vector<int> end_ms;
};
std::optional<WebpAnimation> read_webp(const std::filesystem::path& file);

// The first track's display matrix of a QuickTime or MP4 movie written over
// in place (nine values, row-major, 16.16 in the first two columns), as a
// phone writes a mirrored or turned take; false when the file has no track
// header. FFmpeg's own options write turns but no mirror.
bool set_display_matrix(const std::filesystem::path& movie, const std::array<std::int32_t, 9>& matrix);
// The matrix that mirrors a picture `width` wide left to right.
std::array<std::int32_t, 9> mirror_matrix(std::uint32_t width);

// A fresh empty folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace pivra::media::testing
