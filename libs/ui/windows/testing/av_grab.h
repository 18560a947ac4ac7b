#pragma once
// What a user sees and hears of a player, measured from outside it: a
// region of the X screen grabbed by ffmpeg's x11grab at 60 frames a second
// together with the monitor of the sound server's default sink, in one
// grab. The two streams of such a grab are not aligned with each other (a
// null sink's latency drifts by up to seconds from one grab to the next),
// so reference marks sit inside every grab: a patch of the grabbed region
// turned white at the moment the sound device plays a beep. Every offset is
// taken against them.
//
// Also the desktop a take is recorded from (moving bars, a white flash and
// a 1-kHz beep every few seconds) and the take's own offset between them,
// read from its files.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/child_process.h"

namespace pivra::av_grab {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

using Clock = std::chrono::steady_clock;

// A grab of `area` of DISPLAY and of the default sink's monitor into a
// Matroska file: the picture in grey at a quarter of its size, the sound as
// 48-kHz mono PCM.
class Grab {
 public:
  // Once the grab has recorded its first second (its sound's first packets
  // are stamped as they come, unevenly: what is measured comes after them);
  // an error when it has not within 20 s.
  static std::expected<Grab, std::string> start(const std::filesystem::path& file, Rect area);
  // Ends it ('q' on its input) and waits for the file to be complete.
  bool stop();
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  Grab(Grab&&) = default;
  Grab& operator=(Grab&& other) noexcept;
  ~Grab();

 private:
  Grab(base::ChildProcess child, std::thread progress) : child_(std::move(child)), progress_(std::move(progress)) {}
  std::optional<base::ChildProcess> child_;
  std::thread progress_;  // reads the converter's progress to its end
};

// A patch of the screen (an unmanaged window above the others, black) and a
// sound stream on the default sink playing silence. `mark` plays a beep on
// it and turns the patch white for 120 ms at the moment the device plays the
// beep's first sample; it gives that moment.
class Marks {
 public:
  static std::expected<std::unique_ptr<Marks>, std::string> open(Rect patch);
  virtual ~Marks() = default;
  virtual std::optional<Clock::time_point> mark() = 0;
  // CPU seconds of the thread that feeds its sound, so far.
  virtual double sound_cpu_seconds() const = 0;
};

// Makes `n` marks on a thread beside the caller's, which `pump` keeps busy
// (a player's event loop) until they are made.
template <class Pump>
void make_marks(Marks& marks, std::size_t n, Pump&& pump) {
  std::atomic<bool> done = false;
  std::thread t([&] {
    for (std::size_t i = 0; i < n; ++i) (void)marks.mark();
    done = true;
  });
  pump([&] { return done.load(); });
  t.join();
}

// A grab read back. Times are seconds of the grab's own streams.
struct Figures {
  struct Frame {
    double t = 0;
    double picture_level = 0;  // mean grey of the middle of the picture
    double patch_level = 0;    // mean grey of the reference patch
    std::uint64_t hash = 0;    // of the picture below the patch
  };
  std::vector<Frame> frames;
  std::vector<double> beeps;          // onsets of loud sound after 150 ms of quiet
  std::vector<double> patch_flashes;  // onsets of white in the patch
  std::vector<double> picture_flashes;  // onsets of white in the middle of the picture
  Rect picture;                         // where the picture was read, in the grabbed area's pixels
};
// `patch` and `picture` are rectangles of the grabbed area, in its pixels.
// An empty `picture` is found in the grab: where a player shows its picture
// within its window is where the pixels turn white at the flashes.
std::expected<Figures, std::string> read(const std::filesystem::path& file, Rect patch, Rect picture);

// What the sound played in the grab against what was shown, the reference
// marks' own offset taken out.
struct Offsets {
  double reference_ms = 0;           // picture after sound of the marks (the grab's own skew), median
  double reference_spread_ms = 0;    // largest less smallest
  std::vector<double> picture_after_sound_ms;  // each flash of the picture against its beep
  std::vector<double> beeps;          // the beeps matched to those flashes (grab seconds)
  std::vector<double> flashes;        // the flashes matched
};
// Pairs the patch's first and last flashes with the runs of as many beeps,
// the first and the last, spaced as those flashes are (a player's own beep
// as it opens the movie, or the end of its sound, is not a mark's), and each
// flash of the picture with the nearest beep between them (within 0.6 s).
std::optional<Offsets> offsets(const Figures& f, std::size_t marks_before, std::size_t marks_after);

// A grab with reference marks around what it measures: `begin_marked`
// opens the marks (their patch at the area's top left) and the grab and
// makes `before` marks; `end_marked` makes `after` more, stops the grab and
// reads it back. `pump` runs the caller's loop (a player's events) until
// its condition holds, while the marks are made beside it.
inline constexpr int kMarkPatch = 48;
struct MarkedGrab {
  std::unique_ptr<Marks> marks;
  Grab grab;
  std::filesystem::path file;
  Rect area;
  std::size_t before = 0;
  bool find_picture = false;  // the picture is found in the area by its flashes, not the whole area
};
struct Marked {
  Figures figures;
  Offsets offsets;
};
template <class Pump>
std::expected<MarkedGrab, std::string> begin_marked(const std::filesystem::path& file, Rect area, std::size_t before,
                                                    Pump&& pump) {
  auto marks = Marks::open({area.x, area.y, kMarkPatch, kMarkPatch});
  if (!marks) return std::unexpected("no reference marks: " + marks.error());
  auto grab = Grab::start(file, area);
  if (!grab) return std::unexpected("no grab: " + grab.error());
  MarkedGrab g{std::move(*marks), std::move(*grab), file, area, before};
  make_marks(*g.marks, before, pump);
  return g;
}
// Stops the grab and reads it back, its marks paired (`after` of them at its end).
std::expected<Marked, std::string> read_marked(MarkedGrab& g, std::size_t after);
template <class Pump>
std::expected<Marked, std::string> end_marked(MarkedGrab& g, std::size_t after, Pump&& pump) {
  make_marks(*g.marks, after, pump);
  return read_marked(g, after);
}
// " b1.234 m1.250 f2.000": the beeps, the patch's flashes and the picture's, for the log.
std::string listed(const Figures& f);

// Distinct pictures a second and the longest still over [from, to] seconds
// of the grab, white pictures (a flash) and the time they hold left out.
struct Motion {
  double grabbed_per_s = 0;  // the grab's own frames
  double distinct_per_s = 0;
  double longest_still_ms = 0;
  double longest_still_at = 0;  // grab seconds
};
Motion motion(const Figures& f, double from, double to);

// ---- the take

// The desktop a take is recorded from: a full-screen unmanaged window with
// bars that move at every frame, white for 100 ms every `every_ms` from
// `first_ms` on, each time the sound device plays a 1-kHz beep on the
// default sink (the flash follows the device's played position). Runs on
// threads of its own until it is let go.
class Desktop {
 public:
  static std::expected<std::unique_ptr<Desktop>, std::string> start(std::uint64_t first_ms, std::uint64_t every_ms);
  virtual ~Desktop() = default;
  // The flashes shown so far.
  virtual std::size_t flashes() const = 0;
};

// The take's own offsets: for each flash of its screen movie (by the
// timeline's frame times) the nearest onset of a beep in its system sound
// (placed by its first row), picture after sound in ms, with the flash's
// time (ms since the first screen frame).
struct TakeFlash {
  double at_ms = 0;
  double picture_after_sound_ms = 0;
};
std::vector<TakeFlash> take_flashes(const std::filesystem::path& bundle);

double median(std::vector<double> v);

// ---- reading movies

inline constexpr int kRate = 48000;
// The times of a movie's first video stream's frames, as ffprobe gives them (s).
std::vector<double> frame_times(const std::filesystem::path& movie);
// The frames of a movie's first video stream that turn white (a mean grey
// above 200 after one that is not), each at its time in `times`.
std::vector<double> flash_onsets(const std::filesystem::path& movie, const std::vector<double>& times);
// A stream of a file ("0:a:0") as 48-kHz mono samples.
std::vector<std::int16_t> mono_samples(const std::filesystem::path& file, const std::string& stream);
// The samples at which the sound turns louder than `level` after `quiet_ms` of quiet.
std::vector<std::size_t> loud_onsets(const std::vector<std::int16_t>& samples, int level, int quiet_ms);
// The start time (s) of a file's stream ("a:0"); 0 when it gives none.
double stream_start(const std::filesystem::path& file, const std::string& select);

}  // namespace pivra::av_grab
