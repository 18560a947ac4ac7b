#include "ui/windows/testing/av_grab.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/thread_raise/thread_raise.h"
#include "capture/audio/pulse_playback.h"
#include "store/timeline.h"

namespace pivra::av_grab {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kShrink = 4;                   // the grab's picture, against the screen's
constexpr int kWhite = 200;                  // a grey level above it is a flash
constexpr int kFullWhite = 245;              // a flash's own grey, lighter than any colour of a picture
constexpr int kBeepLevel = 4000, kBeepQuietMs = 150;  // a beep: loud after this much quiet

std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  auto run = base::run_to_end(argv, {base::Stdio::null, base::Stdio::pipe, base::Stdio::null}, 120s);
  if (!run || !run->status.success()) return std::nullopt;
  return std::move(run->out);
}

// Sixteen-bit samples of silence with a 1-kHz beep, stereo.
void put_samples(std::vector<std::uint8_t>& out, std::size_t frames, bool beep, std::uint64_t phase) {
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(phase + i) / kRate;
    const auto v = std::int16_t(beep ? std::lround(16000 * std::sin(2 * M_PI * 1000.0 * t)) : 0);
    for (int c = 0; c < 2; ++c) {
      out.push_back(std::uint8_t(v & 0xff));
      out.push_back(std::uint8_t((v >> 8) & 0xff));
    }
  }
}

// An unmanaged window over the others on DISPLAY, filled with one colour or
// drawn into by its owner.
class Patch {
 public:
  explicit Patch(Rect r) : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen_->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, std::int16_t(r.x), std::int16_t(r.y),
                      std::uint16_t(r.width), std::uint16_t(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, window_);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    width_ = r.width, height_ = r.height;
    sync();
  }
  ~Patch() {
    if (screen_) {
      xcb_free_gc(c_, gc_);
      xcb_destroy_window(c_, window_);
      xcb_flush(c_);
    }
    xcb_disconnect(c_);
  }
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;
  bool ok() const { return screen_ != nullptr; }
  void fill(std::uint32_t rgb, int x, int y, int w, int h) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t r{std::int16_t(x), std::int16_t(y), std::uint16_t(w), std::uint16_t(h)};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
  }
  void fill(std::uint32_t rgb) { fill(rgb, 0, 0, width_, height_); }
  // Above every other window again (a window raised since covers it).
  void raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  // Until the server has drawn everything asked for.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  int width_ = 0, height_ = 0;
};

// A sound stream on the default sink fed by a thread of its own: silence,
// and beeps where `beep_at` puts them (by sample frame from the stream's start).
class Tone {
 public:
  template <class BeepAt>
  static std::expected<std::unique_ptr<Tone>, std::string> open(std::string name, BeepAt beep_at) {
    capture::audio::PulsePlaybackRequest request;
    request.stream_name = std::move(name);
    request.buffer = 40ms;
    // The marks measure a player beside a hog of its session: their own
    // sound keeps its time ahead of that hog.
    request.on_sound_thread = [] { base::make_current_thread_realtime(); };
    auto opened = capture::audio::PulsePlayback::open(request);
    if (!opened) return std::unexpected(opened.error().message());
    auto tone = std::make_unique<Tone>(std::move(*opened));
    tone->thread_ = std::thread([t = tone.get(), beep_at] {
      pthread_setname_np(pthread_self(), "bench-tone");
      base::make_current_thread_realtime();
      std::vector<std::uint8_t> chunk;
      while (!t->stop_.load()) {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        t->cpu_s_.store(double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9);
        chunk.clear();
        const std::uint64_t at = t->frames_;
        for (std::size_t i = 0; i < 480; i += 48) put_samples(chunk, 48, beep_at(at + i), at + i);
        if (t->output_->write(chunk, t->stop_)) return;
        t->frames_ += 480;
      }
    });
    return tone;
  }
  explicit Tone(std::unique_ptr<capture::audio::PulsePlayback> output) : output_(std::move(output)) {}
  ~Tone() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;
  // The sample frame the device plays now, none before it says.
  std::optional<std::uint64_t> played_frames() {
    const auto us = output_->played_us();
    if (!us) return std::nullopt;
    return *us * kRate / 1'000'000;
  }
  std::uint64_t written_frames() const { return frames_.load(); }
  double cpu_seconds() const { return cpu_s_.load(); }

 private:
  std::unique_ptr<capture::audio::PulsePlayback> output_;
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<double> cpu_s_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class MarksOn final : public Marks {
 public:
  explicit MarksOn(Rect r) : patch_(r) {}
  std::expected<void, std::string> open() {
    if (!patch_.ok()) return std::unexpected("no X display");
    auto tone = Tone::open("Cobrune reference", [this](std::uint64_t f) {
      const std::uint64_t from = beep_from_.load();
      return f >= from && f < from + kRate * 60 / 1000;
    });
    if (!tone) return std::unexpected(tone.error());
    tone_ = std::move(*tone);
    // Heard at all before the first mark: a sound server that plays nothing
    // of it would leave every mark unmade, and the grab read as no marks.
    const auto until = Clock::now() + 10s;
    while (tone_->played_frames().value_or(0) < kRate / 2) {
      if (Clock::now() >= until) return std::unexpected("the reference tone was not played within 10 s");
      std::this_thread::sleep_for(5ms);
    }
    return {};
  }
  std::optional<Clock::time_point> mark() override {
    base::make_current_thread_realtime();  // the patch turns white as its beep is heard, whatever else runs
    // Twice the quiet that starts a beep after what is written (the writer
    // takes it up at its next chunk): a player's sound that ended as the
    // mark was asked for, a beep of its own at its end, is then not read
    // as the mark's onset.
    const std::uint64_t at = (tone_->written_frames() + std::uint64_t(kRate) * 2 * kBeepQuietMs / 1000) / 48 * 48;
    beep_from_.store(at);
    const auto give_up = Clock::now() + 5s;
    while (tone_->played_frames().value_or(0) < at) {
      if (Clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(200us);
    }
    patch_.raise();
    patch_.fill(0xffffff);
    patch_.sync();
    const auto shown = Clock::now();
    std::this_thread::sleep_for(120ms);
    patch_.fill(0);
    patch_.sync();
    // Quiet long enough that the next mark's beep has an onset of its own.
    std::this_thread::sleep_for(250ms);
    return shown;
  }
  double sound_cpu_seconds() const override { return tone_ ? tone_->cpu_seconds() : 0; }

 private:
  Patch patch_;
  std::atomic<std::uint64_t> beep_from_{UINT64_MAX / 2};
  std::unique_ptr<Tone> tone_;
};

class DesktopOn final : public Desktop {
 public:
  DesktopOn(std::uint64_t first_ms, std::uint64_t every_ms) : first_ms_(first_ms), every_ms_(every_ms) {}
  ~DesktopOn() override {
    stop_.store(true);
    if (drawer_.joinable()) drawer_.join();
  }
  std::expected<void, std::string> start() {
    auto beep_at = [first = first_ms_ * 48, every = every_ms_ * 48](std::uint64_t f) {
      return f >= first && (f - first) % every < std::uint64_t(kRate) * 80 / 1000;
    };
    auto tone = Tone::open("Cobrune desktop", beep_at);
    if (!tone) return std::unexpected(tone.error());
    tone_ = std::move(*tone);
    drawer_ = std::thread([this] { draw(); });
    return {};
  }
  std::size_t flashes() const override { return flashes_.load(); }

 private:
  void draw() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return;
    }
    // The screen's record lies in the connection's setup: read before it goes.
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Rect whole{0, 0, s->width_in_pixels, s->height_in_pixels};
    xcb_disconnect(c);
    Patch screen(whole);
    bool white = false;
    const auto t0 = Clock::now();
    for (int frame = 0; !stop_.load(); ++frame) {
      // The flash follows what the device plays, not this loop's clock.
      const std::uint64_t played_ms = tone_->played_frames().value_or(0) / 48;
      const bool flash = played_ms >= first_ms_ && (played_ms - first_ms_) % every_ms_ < 100;
      if (flash && !white) flashes_.fetch_add(1);
      white = flash;
      const int w = screen.width(), h = screen.height();
      screen.fill(flash ? 0xffffff : 0x101010);
      if (!flash) {
        screen.fill(0x3366cc, (frame * 12) % w, 0, 160, h);
        screen.fill(0xcc6633, 0, (frame * 7) % h, w, 90);
      }
      screen.sync();
      std::this_thread::sleep_until(t0 + std::chrono::microseconds(std::int64_t(frame + 1) * 16'667));
    }
  }
  std::uint64_t first_ms_, every_ms_;
  std::unique_ptr<Tone> tone_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> flashes_{0};
  std::thread drawer_;
};

std::vector<double> onsets(const std::vector<Figures::Frame>& frames, double Figures::Frame::*level) {
  std::vector<double> out;
  bool white = false;
  for (const auto& f : frames) {
    const bool now = f.*level > kWhite;
    if (now && !white) out.push_back(f.t);
    white = now;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- reading movies

std::vector<double> frame_times(const fs::path& movie) {
  std::vector<double> out;
  const auto text = output_of({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                               "-of", "csv=p=0", movie.string()});
  std::istringstream in(text.value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line != "N/A") out.push_back(std::stod(line));
  }
  return out;
}

std::vector<double> flash_onsets(const fs::path& movie, const std::vector<double>& times) {
  constexpr std::size_t kFrame = 32 * 18;
  const auto grey = output_of({"ffmpeg", "-v", "error", "-i", movie.string(), "-map", "0:v:0", "-vf",
                               "scale=32:18,format=gray", "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
  std::vector<double> out;
  if (!grey) return out;
  bool white = false;
  for (std::size_t i = 0; (i + 1) * kFrame <= grey->size() && i < times.size(); ++i) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < kFrame; ++k) sum += static_cast<unsigned char>((*grey)[i * kFrame + k]);
    const bool now = sum / kFrame > kWhite;
    if (now && !white) out.push_back(times[i]);
    white = now;
  }
  return out;
}

std::vector<std::int16_t> mono_samples(const fs::path& file, const std::string& stream) {
  const auto pcm = output_of({"ffmpeg", "-v", "error", "-i", file.string(), "-map", stream, "-ac", "1", "-ar",
                              std::to_string(kRate), "-f", "s16le", "-"});
  std::vector<std::int16_t> out(pcm ? pcm->size() / 2 : 0);
  if (pcm) std::memcpy(out.data(), pcm->data(), out.size() * 2);
  return out;
}

std::vector<std::size_t> loud_onsets(const std::vector<std::int16_t>& s, int level, int quiet_ms) {
  std::vector<std::size_t> out;
  const std::size_t enough = std::size_t(kRate) * std::size_t(quiet_ms) / 1000;
  std::size_t quiet = enough;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::abs(int(s[i])) > level) {
      if (quiet >= enough) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

double stream_start(const fs::path& file, const std::string& select) {
  const auto s = output_of({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries", "stream=start_time",
                            "-of", "csv=p=0", file.string()});
  return !s || s->empty() || s->rfind("N/A", 0) == 0 ? 0.0 : std::stod(*s);
}

// ---------------------------------------------------------------- the grab

std::expected<Grab, std::string> Grab::start(const fs::path& file, Rect area) {
  const char* display = std::getenv("DISPLAY");
  if (!display) return std::unexpected("no DISPLAY");
  auto sink = output_of({"pactl", "get-default-sink"});
  if (!sink || sink->empty()) return std::unexpected("no default sink");
  while (!sink->empty() && (sink->back() == '\n' || sink->back() == '\r')) sink->pop_back();
  // Even sizes for the grab; a quarter of them in grey in the file.
  area.width &= ~1, area.height &= ~1;
  auto child = base::ChildProcess::spawn(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-y", "-thread_queue_size",
       "1024", "-f", "x11grab", "-framerate", "60", "-video_size", fmt::format("{}x{}", area.width, area.height), "-i",
       fmt::format("{}+{},{}", display, area.x, area.y), "-thread_queue_size", "1024", "-f", "pulse", "-i",
       *sink + ".monitor", "-map", "0:v", "-vf",
       fmt::format("format=gray,scale={}:{}:flags=area", area.width / kShrink, area.height / kShrink), "-c:v",
       "rawvideo", "-fps_mode", "passthrough", "-map", "1:a", "-ac", "1", "-c:a", "pcm_s16le", "-f", "matroska",
       file.string()},
      // In a session of its own, as the user's eyes and ears are: a hog
      // started from the player's session takes nothing from the grab.
      {.in = base::Stdio::pipe, .out = base::Stdio::pipe, .err = base::Stdio::inherit, .new_session = true});
  if (!child) return std::unexpected(child.error().message());
  // The time the converter has written of the grab, from its progress
  // reports, read to their end (a full pipe would stop the grab).
  auto written_us = std::make_shared<std::atomic<std::int64_t>>(-1);
  std::thread progress([fd = std::move(child->out()), written_us] {
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          line += buffer[i];
          continue;
        }
        if (line.rfind("out_time_us=", 0) == 0) {
          const char* digits = line.c_str() + 12;
          char* end = nullptr;
          const long long us = std::strtoll(digits, &end, 10);
          if (end != digits) written_us->store(us);
        }
        line.clear();
      }
    }
  });
  Grab grab(std::move(*child), std::move(progress));
  const auto until = Clock::now() + 20s;
  while (written_us->load() < 1'000'000) {
    if (Clock::now() >= until) return std::unexpected("the grab recorded nothing within 20 s");
    std::this_thread::sleep_for(5ms);
  }
  return grab;
}

bool Grab::stop() {
  if (!child_) return false;
  (void)!::write(child_->in().get(), "q", 1);
  child_->in().reset();
  auto status = child_->wait();
  child_.reset();
  if (progress_.joinable()) progress_.join();
  return status && status->success();
}

Grab& Grab::operator=(Grab&& other) noexcept {
  if (this != &other) {
    child_.reset();
    if (progress_.joinable()) progress_.join();
    child_ = std::move(other.child_);
    progress_ = std::move(other.progress_);
  }
  return *this;
}

Grab::~Grab() {
  child_.reset();  // killed and reaped: its progress pipe ends
  if (progress_.joinable()) progress_.join();
}

std::expected<std::unique_ptr<Marks>, std::string> Marks::open(Rect patch) {
  auto marks = std::make_unique<MarksOn>(patch);
  if (auto opened = marks->open(); !opened) return std::unexpected(opened.error());
  return marks;
}

std::expected<std::unique_ptr<Desktop>, std::string> Desktop::start(std::uint64_t first_ms, std::uint64_t every_ms) {
  auto desktop = std::make_unique<DesktopOn>(first_ms, every_ms);
  if (auto started = desktop->start(); !started) return std::unexpected(started.error());
  return desktop;
}

// ---------------------------------------------------------------- reading it back

namespace {

// Where the picture lies in a grab's frames (`w` × `h` grey each, `count`
// of them): the pixels that turn full white from anything less at least
// twice (a bright yellow is as light as a flash by kWhite, not by this), the
// patch left out, taken as the longest run of rows, and of columns, that
// hold at least half as many of them as the fullest. None when nothing flashed.
std::optional<Rect> flashing_area(std::string_view grey, int w, int h, std::size_t count, Rect left_out) {
  const std::size_t frame = std::size_t(w) * std::size_t(h);
  std::vector<std::uint16_t> turned(frame, 0);
  const auto* px = reinterpret_cast<const std::uint8_t*>(grey.data());
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t p = 0; p < frame; ++p)
      turned[p] += px[i * frame + p] >= kFullWhite && px[(i - 1) * frame + p] < kFullWhite - 10;
  std::vector<int> rows(std::size_t(h), 0), columns(std::size_t(w), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool patch = x >= left_out.x && x < left_out.x + left_out.width && y >= left_out.y &&
                         y < left_out.y + left_out.height;
      if (!patch && turned[std::size_t(y) * std::size_t(w) + std::size_t(x)] >= 2) ++rows[std::size_t(y)], ++columns[std::size_t(x)];
    }
  // The longest run of entries of at least half the largest: [first, end).
  const auto run = [](const std::vector<int>& v) -> std::optional<std::pair<int, int>> {
    const int most = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    if (most == 0) return std::nullopt;
    std::pair<int, int> best{0, 0};
    for (int i = 0, from = -1; i <= int(v.size()); ++i) {
      const bool in = i < int(v.size()) && v[std::size_t(i)] * 2 >= most;
      if (in && from < 0) from = i;
      if (!in && from >= 0) {
        if (i - from > best.second - best.first) best = {from, i};
        from = -1;
      }
    }
    return best;
  };
  const auto ys = run(rows), xs = run(columns);
  if (!ys || !xs) return std::nullopt;
  return Rect{xs->first, ys->first, xs->second - xs->first, ys->second - ys->first};
}

}  // namespace

std::expected<Figures, std::string> read(const fs::path& file, Rect patch, Rect picture) {
  const auto size = output_of({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=width,height", "-of", "csv=p=0:s=x", file.string()});
  int w = 0, h = 0;
  if (!size || std::sscanf(size->c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
    return std::unexpected("the grab has no picture");
  const std::vector<double> t = frame_times(file);
  const auto grey = output_of({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-fps_mode",
                               "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  if (t.empty() || !grey) return std::unexpected("the grab's picture does not read");
  const auto shrink = [&](Rect r) {
    Rect s{r.x / kShrink, r.y / kShrink, std::max(r.width / kShrink, 1), std::max(r.height / kShrink, 1)};
    s.x = std::clamp(s.x, 0, w - 1), s.y = std::clamp(s.y, 0, h - 1);
    s.width = std::min(s.width, w - s.x), s.height = std::min(s.height, h - s.y);
    return s;
  };
  const Rect p = shrink(patch);
  if (picture.width <= 0 || picture.height <= 0) {
    const std::size_t count = std::min(t.size(), grey->size() / (std::size_t(w) * std::size_t(h)));
    const auto found = flashing_area(*grey, w, h, count, p);
    if (!found) return std::unexpected("the grab's picture never flashed");
    picture = {found->x * kShrink, found->y * kShrink, found->width * kShrink, found->height * kShrink};
  }
  // A flash is told by the middle half of the picture, each way; a new
  // picture by any change of the picture below the patch (a part of it may
  // stand still while the rest moves).
  const Rect m = shrink({picture.x + picture.width / 4, picture.y + picture.height / 4, picture.width / 2,
                         picture.height / 2});
  const int below = std::max(picture.y, patch.y + patch.height);
  const Rect all = shrink({picture.x, below, picture.width, picture.y + picture.height - below});
  Figures f;
  f.picture = picture;
  const std::size_t frame_bytes = std::size_t(w) * std::size_t(h);
  for (std::size_t i = 0; i < t.size() && (i + 1) * frame_bytes <= grey->size(); ++i) {
    const auto* px = reinterpret_cast<const std::uint8_t*>(grey->data()) + i * frame_bytes;
    Figures::Frame fr;
    fr.t = t[i];
    const auto mean = [&](Rect r, std::uint64_t* hash) {
      std::uint64_t sum = 0, hv = 1469598103934665603ull;
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          const std::uint8_t v = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
          sum += v;
          hv = (hv ^ v) * 1099511628211ull;
        }
      if (hash) *hash = hv;
      return double(sum) / double(std::max(1, r.width * r.height));
    };
    fr.patch_level = mean(p, nullptr);
    fr.picture_level = mean(m, nullptr);
    (void)mean(all, &fr.hash);
    f.frames.push_back(fr);
  }
  f.patch_flashes = onsets(f.frames, &Figures::Frame::patch_level);
  f.picture_flashes = onsets(f.frames, &Figures::Frame::picture_level);
  const double audio_start = stream_start(file, "a:0");
  for (std::size_t i : loud_onsets(mono_samples(file, "0:a:0"), kBeepLevel, kBeepQuietMs))
    f.beeps.push_back(audio_start + double(i) / kRate);
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

namespace {

// Whether the `n` beeps from `at` are spaced as the `n` flashes from
// `flash` are: marks are made one after another, each beep with its flash,
// about 0.7 s apart, where a take's beeps come seconds apart. The slack is
// a third of that, as a loaded machine can show a mark's flash late by
// tens of milliseconds (the marks' spread says how far).
bool spaced_alike(const std::vector<double>& beeps, std::size_t at, const std::vector<double>& flashes,
                  std::size_t flash, std::size_t n) {
  constexpr double kSlack = 0.25;
  for (std::size_t i = 1; i < n; ++i)
    if (std::abs((beeps[at + i] - beeps[at]) - (flashes[flash + i] - flashes[flash])) > kSlack) return false;
  return true;
}

}  // namespace

std::optional<Offsets> offsets(const Figures& f, std::size_t before, std::size_t after) {
  if (f.beeps.size() < before + after || f.patch_flashes.size() != before + after) return std::nullopt;
  // The marks' beeps: the first run spaced as the first flashes, the last run as the last.
  std::size_t first = 0;
  while (first + before + after <= f.beeps.size() && !spaced_alike(f.beeps, first, f.patch_flashes, 0, before)) ++first;
  std::size_t last = f.beeps.size() - after;
  while (last > first + before && !spaced_alike(f.beeps, last, f.patch_flashes, before, after)) --last;
  if (first + before + after > f.beeps.size() || last < first + before ||
      !spaced_alike(f.beeps, last, f.patch_flashes, before, after))
    return std::nullopt;
  std::vector<double> reference;
  for (std::size_t i = 0; i < before; ++i) reference.push_back((f.patch_flashes[i] - f.beeps[first + i]) * 1000);
  for (std::size_t i = 0; i < after; ++i) reference.push_back((f.patch_flashes[before + i] - f.beeps[last + i]) * 1000);
  Offsets o;
  o.reference_ms = median(reference);
  o.reference_spread_ms = *std::max_element(reference.begin(), reference.end()) -
                          *std::min_element(reference.begin(), reference.end());
  const double skew = o.reference_ms / 1000;
  for (double flash : f.picture_flashes) {
    std::optional<double> best;
    for (std::size_t i = first + before; i < last; ++i) {
      const double d = flash - (f.beeps[i] + skew);
      if (std::abs(d) < 0.6 && (!best || std::abs(d) < std::abs(flash - (*best + skew)))) best = f.beeps[i];
    }
    if (!best) continue;
    o.picture_after_sound_ms.push_back((flash - (*best + skew)) * 1000);
    o.beeps.push_back(*best);
    o.flashes.push_back(flash);
  }
  return o;
}

std::expected<Marked, std::string> read_marked(MarkedGrab& g, std::size_t after) {
  if (!g.grab.stop()) return std::unexpected("the grab did not end");
  const Rect whole = g.find_picture ? Rect{} : Rect{0, 0, g.area.width, g.area.height};
  auto figures = read(g.file, {0, 0, kMarkPatch, kMarkPatch}, whole);
  if (!figures) return std::unexpected(figures.error());
  auto paired = offsets(*figures, g.before, after);
  if (!paired)
    return std::unexpected(fmt::format("the marks were not found ({} beeps, {} patch flashes)", figures->beeps.size(),
                                       figures->patch_flashes.size()));
  return Marked{std::move(*figures), std::move(*paired)};
}

std::string listed(const Figures& f) {
  std::string out;
  for (double b : f.beeps) out += fmt::format(" b{:.3f}", b);
  for (double m : f.patch_flashes) out += fmt::format(" m{:.3f}", m);
  for (double p : f.picture_flashes) out += fmt::format(" f{:.3f}", p);
  return out;
}

Motion motion(const Figures& f, double from, double to) {
  Motion m;
  std::optional<std::uint64_t> last;
  double changed_at = from;
  std::size_t distinct = 0, grabbed = 0;
  // A flash holds one white picture for its length by design, so its time
  // is not the player's to fill with pictures: it is left out of the span
  // the pictures a second are counted over (else a movie white for 6 of
  // every 120 frames could never read more than 57 a second).
  bool in_white = false;
  double white_from = 0, white_s = 0;
  for (const auto& fr : f.frames) {
    if (fr.t < from || fr.t > to) continue;
    ++grabbed;
    if (fr.picture_level > kWhite) {
      if (!in_white) in_white = true, white_from = fr.t;
      changed_at = fr.t;
      last = fr.hash;
      continue;
    }
    if (in_white) in_white = false, white_s += fr.t - white_from;
    if (!last || fr.hash != *last) {
      if (last) {
        ++distinct;
        if ((fr.t - changed_at) * 1000 > m.longest_still_ms) {
          m.longest_still_ms = (fr.t - changed_at) * 1000;
          m.longest_still_at = changed_at;
        }
      }
      changed_at = fr.t;
      last = fr.hash;
    }
  }
  if (in_white) white_s += to - white_from;
  if (to - from - white_s > 0) m.distinct_per_s = double(distinct) / (to - from - white_s);
  if (to > from) m.grabbed_per_s = double(grabbed) / (to - from);
  return m;
}

// ---------------------------------------------------------------- the take

std::vector<TakeFlash> take_flashes(const fs::path& bundle) {
  const auto index = store::TimelineIndex::load(bundle);
  std::vector<TakeFlash> out;
  if (index.screen.empty() || index.sys.empty()) return out;
  // On the session clock (ns), by the timeline's frame times.
  const std::vector<double> flashes =
      flash_onsets(bundle / "screen.mov", std::vector<double>(index.screen.begin(), index.screen.end()));
  std::vector<double> beeps;
  for (std::size_t i : loud_onsets(mono_samples(bundle / "audio_sys.wav", "0:a:0"), kBeepLevel, kBeepQuietMs))
    beeps.push_back(double(index.sys.front().t_ns) + double(i) * 1e9 / kRate);
  for (double flash : flashes) {
    const auto near = std::min_element(beeps.begin(), beeps.end(),
                                       [&](double a, double b) { return std::abs(a - flash) < std::abs(b - flash); });
    if (near == beeps.end() || std::abs(*near - flash) > 0.5e9) continue;
    out.push_back({(flash - double(index.screen.front())) / 1e6, (flash - *near) / 1e6});
  }
  return out;
}

}  // namespace pivra::av_grab
