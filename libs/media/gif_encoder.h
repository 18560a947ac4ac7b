#pragma once
// Animated GIF encoder with a palette per frame, written through giflib.
// Frames are diffed against what is already on screen: pixels that did not
// change (within a threshold set by the motion quality) become transparent,
// and each frame only covers the box of what changed, so screen recordings
// compress far better than full frames. A changed box is written in the
// colours recent frames used where they cover it within that threshold (new
// ones joining as older ones fall out of use), and quantised by libimagequant
// only where it needs more colours than that. This runs on a pool of worker
// threads, the palette library on one thread inside each (so the same frames
// give the same file on every machine); one writer thread puts the frames
// out in order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pivra::media::gif {

enum class Status : int {
  ok = 0,
  null_arg = 1,
  invalid_state = 2,
  quantize_failed = 3,
  compose_failed = 4,
  thread_lost = 5,
  path_not_found = 6,
  permission_denied = 7,
  already_exists = 8,
  invalid_input = 9,
  other = 10,
  aborted = 14,
};

struct Settings {
  std::uint32_t width = 0;   // 0 keeps the frames' own size
  std::uint32_t height = 0;
  std::uint8_t quality = 90;  // 1..100, the palette quality
  bool fast = false;          // faster, coarser quantisation
  std::int16_t repeat = 0;    // 0 loops forever, -1 plays once
  // Non-zero: every frame shows this many hundredths of a second, whatever
  // the presentation times say (a still or a before/after flash).
  std::uint16_t frame_delay_cs = 0;
  // Quantising threads; 0 takes one a core, at most eight. The file does not
  // depend on it.
  std::uint8_t threads = 0;
};

class Encoder {
 public:
  // Called from the encoder's threads before each frame is written; false stops it.
  using ProgressFn = std::function<bool()>;
  using ErrorFn = std::function<void(std::string_view)>;

  static std::unique_ptr<Encoder> create(const Settings& settings);
  ~Encoder();  // finishes a file that is still open
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void set_progress_callback(ProgressFn fn);
  void set_error_callback(ErrorFn fn);
  Status set_motion_quality(int quality);  // 1..100: how small a change still counts
  Status set_lossy_quality(int quality);   // 0..100: dithering strength, 0 none
  Status set_file_path(const char* path);
  // Frames come in order (index = number of frames added so far), times in seconds.
  Status add_frame_rgba(std::uint32_t index, std::uint32_t width, std::uint32_t height,
                        std::vector<std::uint8_t> rgba, double presentation_s);
  // Waits for every frame, writes the trailer and closes the file. The last
  // frame shows until `end_s` when given, else as long as the one before it.
  Status finish(std::optional<double> end_s = std::nullopt);

  struct State;

 private:
  explicit Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pivra::media::gif
