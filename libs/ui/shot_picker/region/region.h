#pragma once
// Recording the picker's selected area as a short clip: the recording's
// state (phases, clocks, the frames and what was logged beside them), the
// capture driver that grabs the area on its own thread at the chosen rate,
// and the geometry the record bar shares with the picker's pointer handling.
//
// One file per concern: driver.cpp (the capture thread, its clock and the
// X11 grabber), record_mode.cpp (entering and leaving, the bar's actions,
// the keys, the 50 ms tick), record_bar.cpp (the bar under the selection),
// annotation_panel.cpp (the drawing tools' property row above it).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gui/element.h"
#include "gui/geometry.h"
#include "gui/paint.h"
#include "model/settings/settings.h"
#include "record/region/compose.h"
#include "record/region/recording_export.h"
#include "record/region/region_frame.h"

namespace pivra::shot_picker {

struct PickerPalette;

// ---- driver.cpp: the capture thread

using RegionInstant = std::chrono::steady_clock::time_point;

// The clock the driver waits on. The real one is the monotonic clock; a
// test's advances by itself, so a run of seconds takes none.
class RegionClock {
 public:
  virtual ~RegionClock() = default;
  virtual RegionInstant now() = 0;
  // Waits until `until` or a notify of `wake`; `lock` is held on entry and on return.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, RegionInstant until) = 0;
};
std::shared_ptr<RegionClock> steady_region_clock();

// One grab of the area: BGRA rows, top first.
struct RegionGrab {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0, height = 0;
};

// Reads the screen under the area. Called on the driver's thread only.
class RegionGrabber {
 public:
  virtual ~RegionGrabber() = default;
  virtual std::optional<RegionGrab> grab(const settings::CaptureArea& area) = 0;
};

// The parts of the area that show the picker's own drawing (the bar over a
// full-display area, the annotations being drawn), in the area's points:
// the grabber puts back what was last seen there without them.
struct OwnPixels {
  std::vector<gui::Bounds> rects;
};

// The X11 grabber: the root window's pixels through MIT-SHM, with the
// picker's own pixels covered by the last clean picture of them (at first
// the frozen screen the picker opened on).
std::shared_ptr<RegionGrabber> x11_region_grabber(std::shared_ptr<const std::vector<std::uint8_t>> clean_bgra,
                                                  std::uint32_t clean_width, std::uint32_t clean_height);
// Hands the grabber the picker's pixels in the area from now on.
void set_own_pixels(RegionGrabber& grabber, OwnPixels own);

// The recording clock: milliseconds since the start, paused time left out.
class RegionTimeline {
 public:
  void start(RegionInstant now);
  void pause(RegionInstant now);
  void resume(RegionInstant now);
  bool paused() const { return paused_at_.has_value(); }
  std::chrono::microseconds elapsed(RegionInstant now) const;

 private:
  RegionInstant started_{};
  std::chrono::microseconds paused_total_{0};
  std::optional<RegionInstant> paused_at_;
};

// Grabs the area at a fixed rate on its own thread ("pivra-region-cap"):
// frame k is due k / fps seconds into the recording; the thread sleeps until
// a frame is due, grabs, stores the frame (deflated tiles, unchanged ones
// shared) stamped with its due time, and skips a due time only when a grab
// ran past it. Pausing stops the recording clock, so resuming goes on from
// where it stood, with no gap.
class RegionDriver {
 public:
  RegionDriver(settings::CaptureArea area, std::uint32_t fps, std::shared_ptr<RegionGrabber> grabber,
               std::shared_ptr<RegionClock> clock);
  ~RegionDriver();
  RegionDriver(const RegionDriver&) = delete;
  RegionDriver& operator=(const RegionDriver&) = delete;

  // Starts the clock and the thread.
  void start();
  // Starts the clock and runs the loop on the calling thread until stop().
  void run_here();
  void pause();
  void resume();
  // Ends the take; the thread is joined (a grab in flight finishes first).
  void stop();

  bool paused() const;
  std::uint64_t elapsed_ms() const;
  std::uint32_t fps() const { return fps_; }
  std::size_t frame_count() const;
  std::uint64_t skipped() const;
  std::optional<region_record::RegionFrame> latest_frame() const;
  // The frames so far (tiles are shared, so the copy is cheap).
  std::vector<region_record::RegionFrame> frames() const;
  RegionGrabber& grabber() { return *grabber_; }
  std::shared_ptr<RegionGrabber> shared_grabber() const { return grabber_; }

 private:
  void loop();

  const settings::CaptureArea area_;
  const std::uint32_t fps_;
  std::shared_ptr<RegionGrabber> grabber_;
  std::shared_ptr<RegionClock> clock_;
  mutable std::mutex mutex_, take_mutex_;
  std::condition_variable wake_;
  RegionTimeline timeline_;
  region_record::RegionTake take_;
  std::uint64_t next_frame_ = 0, skipped_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// ---- the recording's state, held by the picker view while it records

// The last finished export and what shaped it: while all of it still holds,
// its file serves the next export of that format.
struct RegionExportRecord {
  std::filesystem::path path;
  std::uint64_t trim_start_ms = 0, trim_end_ms = 0, frames = 0, keyframes = 0;
  std::uint32_t fps = 0;
  bool show_cursor = false, show_left_click = false, show_right_click = false, show_scroll = false,
       show_keys = false, progress = false;
  settings::RegionRecordFormat format = settings::RegionRecordFormat::gif;
  settings::KeyFilter key_filter = settings::KeyFilter::all;
  std::uint8_t quality = 0;
  bool operator==(const RegionExportRecord&) const = default;
};

// The private folder (0700, a name no one can guess) the copies' GIFs are
// written in; made once.
std::expected<std::filesystem::path, std::string> private_gif_folder();

struct RegionRecordState {
  enum class Phase : std::uint8_t { Idle = 0, Countdown = 1, Recording = 2, Paused = 3, Playback = 4 };
  settings::CaptureArea region;  // what every frame grabs, global points; fixed for the recording
  Phase phase = Phase::Idle;
  std::uint8_t open_menu = 0;  // 0 none, 1 delay, 2 fps, 3 speed, 4 mouse, 5 keys, 6 format
  bool playing = false, exporting = false, save_dialog_open = false, box_moving = false, record_input = false;
  bool minimised = false;  // put aside for the region mini window
  std::optional<RegionInstant> countdown_at, play_anchor;
  std::uint32_t countdown_secs = 0;
  std::uint64_t recorded_ms = 0, playhead_ms = 0, trim_start_ms = 0, trim_end_ms = 0;
  std::shared_ptr<const gui::RenderImage> preview;
  std::uint64_t preview_key = 0;
  std::shared_ptr<std::atomic<bool>> export_cancel;
  std::uint8_t export_percent = 0;
  settings::RegionRecordPrefs prefs;

  // The take: the driver while it runs, its frames once it stopped.
  std::shared_ptr<RegionDriver> driver;
  std::vector<region_record::RegionFrame> frames;
  std::vector<region_record::LayerKeyframe> keyframes;
  std::vector<region_record::RegionCursorSample> cursor;
  std::vector<region_record::RegionClick> clicks;
  std::vector<region_record::RegionKeyPress> keys;
  std::vector<std::string> held_keys;
  bool left_down = false, right_down = false, middle_down = false;

  // The latest frame decoded for the on-screen preview while recording.
  bool latest_decoded = false;
  std::uint64_t latest_time = 0;
  std::optional<region_record::ComposedFrame> latest;
  std::shared_ptr<const gui::RenderImage> latest_image;
  std::uint64_t drawn_on_time = ~0ull;  // the frame the drawing preview was last put on

  // The latest frame as BGRA, decoded once per frame; a blank image of the
  // size asked for while there is none; none for a zero size.
  const region_record::ComposedFrame* latest_frame_bgra(std::uint32_t width, std::uint32_t height);
  // The frames of the take: the driver's while it runs.
  std::size_t frame_count() const;
  // How the playback and the export compose the take's frames: the
  // choices of now over the trim range, at the take's pixels a point.
  region_record::RegionComposeOptions compose_options() const;
  std::optional<RegionExportRecord> last_export;
  // Clears the take for a new one ("Record again"): phase Idle.
  void clear_recording();
  // The last export's file when it was made with the choices of now.
  std::optional<std::filesystem::path> cached_export_path(settings::RegionRecordFormat format) const;
};

// Nearest of the allowed values, the lower one on a tie.
std::uint32_t snap_to(std::uint32_t value, std::span<const std::uint32_t> allowed);
// The rate the record bar shows and the capture runs at: 8, 10, 12 or 15.
std::uint32_t capture_fps(std::uint32_t fps);
// "00:03" in the countdown, else minutes (not wrapped) and seconds.
std::string record_clock_text(const RegionRecordState& s);

// ---- record_bar.cpp: the bars' geometry and the record bar

inline constexpr gui::Size kRecordBarSize{788, 44};
inline constexpr gui::Size kPlaybackBarSize{613, 70};
// The row above a bar (a menu or the property panel) and its gap.
inline constexpr float kBarRowLift = 46;

// A bar's corner: centred under the selection, else above it, else inside
// it near its bottom; 8 points inside the window.
gui::Point place_bar(gui::Bounds selection, gui::Size window, gui::Size bar);
// Whether the record bar's row (a menu, the properties) goes under the bar
// placed at `bar` rather than over it: when the bar is under the area.
bool record_row_below(gui::Bounds selection, gui::Point bar);
// On or near the bar: its width, and 46 points above and below it.
bool point_in_record_bar(gui::Bounds selection, gui::Point p, gui::Size window);
bool point_in_playback_bar(gui::Bounds selection, gui::Point p, gui::Size window);

// ---- playback_panel.cpp: where the playback panel goes
// The panel around a selection `selection` (screen points) on the display
// `display`: 32 points wider than the selection or the playback bar, room for the
// bar under it (at least 400 high), centred on it and kept on the display,
// cut to the display's size; without a display, at `fallback` at its full
// size. `selection` is where the selection lies inside the panel: where it
// was on the screen, held clear of the close button and the playback bar;
// `held_by` is how far that hold moved it from there.
struct PanelPlace {
  gui::Bounds frame;
  gui::Point selection;
  gui::Point held_by;
};
PanelPlace playback_panel_place(gui::Bounds selection, std::optional<gui::Bounds> display, gui::Point fallback);
inline constexpr gui::Size kPanelMinSize{80, 60};
// The room the panel keeps to: the display less what the desktop's panels
// hold (the work area), the whole display when they leave nothing of it.
gui::Bounds panel_room(gui::Bounds display, std::optional<gui::Bounds> work_area);
// The panel's name while it is one (the overlay's again after it).
inline constexpr std::string_view kPanelName = "Pivra Area Playback";

// The shortcut letter in a button's lower right corner.
gui::Element bar_label(std::string text, const PickerPalette& p, bool on_accent = false);
// The body of a bar: a rounded row `width` wide and 44 high.
gui::Element bar_shell(const PickerPalette& p, float width);
// The row of menu choices above a bar.
gui::Element menu_row(const PickerPalette& p);
// The rounded panel row both are: the picker's panel colour, bordered.
gui::Element panel_row(const PickerPalette& p, float height, float padding);
// The column a bar stands in with its row, at `left`.
gui::Element bar_stack(std::string id, float left, float width);

}  // namespace pivra::shot_picker
