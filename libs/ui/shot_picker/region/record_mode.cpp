// Recording the selected area inside the picker: entering and leaving, the
// record bar's actions and keys, the 50 ms tick (countdown, clock, pointer,
// clicks and keys, annotation keyframes) and the window cut around the area
// so that the live screen shows through it and the recording never sees the
// picker's own drawing.

#include <algorithm>
#include <cmath>

#include <QRegion>
#include <QWidget>

#include "base/ascii.h"
#include "base/diag.h"
#include "capture/desktop_scale.h"
#include "capture/x11/accessibility.h"
#include "capture/x11/pointer.h"
#include "capture/x11/x11.h"
#include "i18n/manager.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/x11_win/native.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;
namespace ann = shot_picker_annotate;
using Phase = RegionRecordState::Phase;
using Tag = PickerAction::Tag;

constexpr auto kTick = 50ms;
// A take ends by itself here.
constexpr std::uint64_t kMaxTakeMs = 45'000;
constexpr std::uint32_t kCaptureRates[] = {8, 10, 12, 15};
constexpr std::uint32_t kDelays[] = {0, 3, 5, 10};

// The record bar's own codes, after the picker's 0..16.
enum RecordCode : std::uint8_t {
  kDelayMenu = 17, kSetDelay = 18, kFpsMenu = 19, kSetFps = 20, kStartStop = 21, kPauseResume = 22,
  kRecordInput = 23, kMoveBox = 24, kExit = 25, kRecordAgain = 26,
  // Escape's question: discard the take, or keep recording.
  kDiscard = 27, kKeep = 28,
};

// The tools the record bar offers, by the picker's tool code.
bool bar_tool(std::uint8_t tool) {
  return tool == ann::kSelect || tool == ann::kArrow || tool == ann::kRectangle || tool == ann::kHighlighter ||
         tool == ann::kText || tool == ann::kStep || tool == ann::kPen;
}

gui::Task<void> region_tick(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(kTick);
    co_await wait;
    std::optional<gui::WindowId> id;
    bool go_on = false;
    const bool alive = bool(async.update(self, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>&) {
      id = v.region_window;
      go_on = v.region.has_value();
      if (!go_on) v.tick_running = false;
    }));
    if (!alive || !go_on) co_return;
    // Through its window when it has one, so that the cut follows the take.
    bool stepped = false;
    if (id)
      (void)async.update([&](gui::App& app) {
        stepped = bool(gui::WindowHandle<ShotAreaPickerView>(*id).update(
            app, [](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
              if (v.region) v.region_tick_step(&w, cx);
            }));
      });
    if (!stepped)
      (void)async.update(self, [](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& cx) {
        if (v.region) v.region_tick_step(nullptr, cx);
      });
  }
}

// The pointer in global points, as the area and the selection are: the
// server has it in device pixels, two a point on a 200 % desktop.
std::optional<capture::x11::Pointer> pointer_in_points() {
  auto at = capture::x11::read_pointer();
  if (!at) return at;
  const double scale = capture::desktop_scale();
  at->x /= scale;
  at->y /= scale;
  return at;
}

// The rows of pixels where the layers draw on the selection, found by
// drawing them on a plain colour no stroke leaves as it is.
std::vector<gui::Bounds> drawn_rows(const std::vector<shot_annotate::ShotLayer>& layers, std::uint32_t w,
                                    std::uint32_t h) {
  std::vector<gui::Bounds> rows;
  if (layers.empty() || !w || !h) return rows;
  constexpr std::uint8_t kKey[4] = {3, 254, 1, 255};
  std::vector<std::uint8_t> plain(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < plain.size(); i += 4) std::copy(kKey, kKey + 4, &plain[i]);
  const std::vector<std::uint8_t> drawn = ann::burn_layers(plain, w, h, layers);
  if (drawn.size() != plain.size()) return rows;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::optional<std::uint32_t> run;
    for (std::uint32_t x = 0; x <= w; ++x) {
      const std::size_t i = (std::size_t(y) * w + x) * 4;
      const bool mine = x < w && (drawn[i] != kKey[0] || drawn[i + 1] != kKey[1] || drawn[i + 2] != kKey[2]);
      if (mine && !run) run = x;
      if (!mine && run) {
        rows.push_back({{float(*run), float(y)}, {float(x - *run), 1}});
        run.reset();
      }
    }
  }
  return rows;
}

// The area grabbed once more after the take, put into the still the picker
// shows; then the window whole again (unless a new take began meanwhile).
gui::Task<void> refresh_after_take(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async, gui::WindowId window,
                                   std::shared_ptr<RegionGrabber> grabber, settings::CaptureArea area,
                                   x11_win::FrozenScreen still) {
  auto job = async.background().run([grabber, area, still = std::move(still)]() -> std::optional<x11_win::FrozenScreen> {
    const auto grab = grabber ? grabber->grab(area) : std::nullopt;
    if (!grab) return std::nullopt;
    return still.patched({double(area.x), double(area.y), double(area.width), double(area.height)}, grab->bgra,
                         grab->width, grab->height);
  });
  std::optional<x11_win::FrozenScreen> fresh = co_await job;
  (void)async.update([&](gui::App& app) {
    const auto apply = [&](ShotAreaPickerView& v, gui::Window* w, gui::Context<ShotAreaPickerView>& cx) {
      if (v.region) return;
      if (fresh) {
        v.install_frozen(std::move(*fresh), cx);
        // The annotation's base is cropped again from the new still.
        v.annotate.base.reset();
        v.annotate.annotated_preview.reset();
        v.annotate.burned_generation = ~0ull;
      }
      if (w) uncut_region_window(*w);
      cx.notify();
    };
    const bool through_window = bool(gui::WindowHandle<ShotAreaPickerView>(window).update(
        app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) { apply(v, &w, cx); }));
    if (!through_window)
      if (auto view = self.upgrade())
        (void)view->update(app, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& cx) { apply(v, nullptr, cx); });
  });
}

}  // namespace

std::uint32_t snap_to(std::uint32_t value, std::span<const std::uint32_t> allowed) {
  std::uint32_t best = allowed.front();
  for (std::uint32_t a : allowed) {
    const auto d = [&](std::uint32_t x) { return x > value ? x - value : value - x; };
    if (d(a) < d(best) || (d(a) == d(best) && a < best)) best = a;
  }
  return best;
}

std::uint32_t capture_fps(std::uint32_t fps) { return snap_to(fps, kCaptureRates); }

std::string record_clock_text(const RegionRecordState& s) {
  if (s.phase == Phase::Countdown) return fmt::format("00:{:02}", s.countdown_secs);
  return fmt::format("{:02}:{:02}", s.recorded_ms / 60000, (s.recorded_ms / 1000) % 60);
}

std::size_t RegionRecordState::frame_count() const { return driver ? driver->frame_count() : frames.size(); }

region_record::RegionComposeOptions RegionRecordState::compose_options() const {
  auto options = region_record::RegionComposeOptions::from_prefs(prefs, trim_start_ms, std::max<std::uint64_t>(trim_end_ms, 1));
  // The frames hold the area's device pixels.
  if (!frames.empty()) options.pixels_per_point = region_record::take_pixels_per_point(frames.front().width, region.width);
  return options;
}

void RegionRecordState::clear_recording() {
  if (driver) driver->stop();
  driver.reset();
  phase = Phase::Idle;
  frames.clear();
  keyframes.clear();
  cursor.clear();
  clicks.clear();
  keys.clear();
  recorded_ms = playhead_ms = 0;
  preview.reset();
  playing = exporting = save_dialog_open = box_moving = false;
  open_menu = 0;
  export_percent = 0;
  export_cancel.reset();
  last_export.reset();
}

const region_record::ComposedFrame* RegionRecordState::latest_frame_bgra(std::uint32_t width, std::uint32_t height) {
  std::optional<region_record::RegionFrame> last;
  if (driver) last = driver->latest_frame();
  else if (!frames.empty()) last = frames.back();
  if (last && last->width && last->height) {
    const std::size_t bytes = std::size_t(last->width) * last->height * 4;
    if (latest_decoded && latest && latest_time == last->time_ms && latest->width == last->width &&
        latest->height == last->height && latest->bgra.size() == bytes)
      return &*latest;
    if (auto pixels = last->decode_bgra()) {
      latest = region_record::ComposedFrame{std::move(*pixels), last->time_ms, last->width, last->height};
      latest_time = last->time_ms;
      latest_decoded = true;
      latest_image.reset();
      return &*latest;
    }
  }
  if (!width || !height) return nullptr;
  if (!latest || latest->width != width || latest->height != height ||
      latest->bgra.size() != std::size_t(width) * height * 4) {
    latest = region_record::ComposedFrame{std::vector<std::uint8_t>(std::size_t(width) * height * 4), 0, width, height};
    latest_decoded = false;
    latest_image.reset();
  }
  return &*latest;
}

bool ShotAreaPickerView::region_annotating() const {
  return region && (region->phase == Phase::Idle || region->phase == Phase::Countdown ||
                    region->phase == Phase::Recording || region->phase == Phase::Paused);
}

void ShotAreaPickerView::enter_region_recording(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  const gui::Size size = window.viewport_size();
  const auto rect = selection_rect_px(size);
  const state::AppState* st = app_state.read(cx);
  if (!rect || !st) return;
  if (annotate.text_edit) commit_text_edit(window);
  annotate.flyout = ann::kFlyoutNone;
  annotate.popover = ann::PopoverMode::Closed;
  ann::select_tool(annotate, ann::kSelect, st->settings);
  RegionRecordState s;
  s.prefs = st->settings.screenshot.region_record;
  s.region = {rect->x, rect->y, std::max<std::uint32_t>(rect->width, 1), std::max<std::uint32_t>(rect->height, 1)};
  s.record_input = s.prefs.show_keys;
  region = std::move(s);
  region_window = window.id();
  dwell.reset();
  // The area is cut out of the picker before the first frame is grabbed:
  // otherwise that frame can hold the picker's own pixels of the area.
  sync_region_window(window);
  x11_win::sync_with_server();
  reset_region_recording();
  if (!tick_running) {
    tick_running = true;
    cx.app().foreground().spawn(region_tick(cx.weak_entity(), cx.app().to_async())).detach();
  }
  sync_region_window(window);
  cx.notify();
}

void ShotAreaPickerView::reset_region_recording() {
  if (!region) return;
  RegionRecordState& s = *region;
  if (s.driver) s.driver->stop();
  s.phase = Phase::Recording;
  s.recorded_ms = 0;
  s.frames.clear();
  s.keyframes.clear();
  s.cursor.clear();
  s.clicks.clear();
  s.keys.clear();
  s.held_keys.clear();
  discard_asked = false;
  s.driver = std::make_shared<RegionDriver>(s.region, capture_fps(s.prefs.fps), take_grabber(),
                                            region_clock ? region_clock : steady_region_clock());
  s.driver->start();
  // The layers shown when the take starts are its first keyframe.
  region_record::push_layer_keyframe(s.keyframes, 0, ann::snapshot_layers(annotate));
  own_layers.clear();
  own_rects.clear();
}

void ShotAreaPickerView::stop_region_take(bool say_empty, gui::Context<ShotAreaPickerView>& cx) {
  if (!region) return;
  RegionRecordState& s = *region;
  if (s.driver) {
    s.driver->stop();
    s.recorded_ms = s.driver->elapsed_ms();
    s.frames = s.driver->frames();
    diag::log(fmt::format("region recording: {} frames in {} ms at {} fps, {} given up", s.frames.size(), s.recorded_ms,
                          s.driver->fps(), s.driver->skipped()));
    s.driver.reset();
  }
  discard_asked = false;
  if (s.frames.empty()) {
    s.phase = Phase::Idle;
    if (say_empty) windows::ops(cx.app()).open_shot_toast(app_state, manager::t("shot-region-empty"), cx.app());
    return;
  }
  const std::uint64_t total = std::max<std::uint64_t>({s.recorded_ms, s.frames.back().time_ms, 1});
  s.phase = Phase::Playback;
  s.playing = true;
  s.play_anchor = std::chrono::steady_clock::now();
  s.trim_start_ms = 0;
  s.trim_end_ms = total;
  s.playhead_ms = 0;
  s.preview.reset();
  region_preview_frame();
}

void ShotAreaPickerView::record_layer_keyframe(gui::Size) {
  if (!region || region->phase != Phase::Recording) return;
  region_record::push_layer_keyframe(region->keyframes, region->driver ? region->driver->elapsed_ms() : region->recorded_ms,
                                     ann::snapshot_layers(annotate));
}

void ShotAreaPickerView::save_region_export_prefs(gui::Context<ShotAreaPickerView>& cx) {
  if (!region) return;
  const settings::RegionRecordPrefs prefs = region->prefs;
  (void)app_state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    if (st.settings.screenshot.region_record == prefs) return;
    st.settings.screenshot.region_record = prefs;
    st.persist_settings(scx);
  });
}

void ShotAreaPickerView::apply_region_record_action(const PickerAction& action, gui::Window& window,
                                                    gui::Context<ShotAreaPickerView>& cx) {
  if (action.tag <= std::uint8_t(Tag::Save)) {
    apply_picker_action(action, window, cx);
    record_layer_keyframe(window.viewport_size());
    if (region) sync_region_window(window);
    return;
  }
  if (!region) return cx.notify();
  RegionRecordState& s = *region;
  const bool before_take = s.phase == Phase::Idle || s.phase == Phase::Countdown;
  switch (action.tag) {
    case kDelayMenu:
      if (before_take) s.open_menu = s.open_menu == 1 ? 0 : 1;
      break;
    case kFpsMenu:
      if (before_take) s.open_menu = s.open_menu == 2 ? 0 : 2;
      break;
    case kSetDelay:
    case kSetFps:
      (action.tag == kSetDelay ? s.prefs.delay_secs : s.prefs.fps) = action.number.value_or(0);
      s.open_menu = 0;
      save_region_export_prefs(cx);
      break;
    case kStartStop:
      if (before_take) {
        s.open_menu = 0;
        const std::uint32_t delay = snap_to(s.prefs.delay_secs, kDelays);
        if (delay == 0) {
          reset_region_recording();
        } else {
          s.phase = Phase::Countdown;
          s.countdown_secs = delay;
          s.countdown_at = std::chrono::steady_clock::now();
        }
      } else if (s.phase == Phase::Recording || s.phase == Phase::Paused) {
        stop_region_take(true, cx);
      }
      break;
    case kPauseResume:
      if (s.phase == Phase::Recording) {
        s.phase = Phase::Paused;
        if (s.driver) s.driver->pause();
      } else if (s.phase == Phase::Paused) {
        s.phase = Phase::Recording;
        if (s.driver) s.driver->resume();
      }
      break;
    case kRecordInput:
      s.record_input = !s.record_input;
      s.prefs.show_keys = s.record_input;
      save_region_export_prefs(cx);
      break;
    case kMoveBox:
      begin_box_move();
      break;
    case kExit: return exit_region_recording(window, cx);
    case kRecordAgain: record_again(); break;
    case kDiscard: return exit_region_recording(window, cx);
    case kKeep:
      discard_asked = false;
      if (s.phase == Phase::Paused && s.driver && s.driver->paused()) {
        s.phase = Phase::Recording;
        s.driver->resume();
      }
      break;
    default: break;
  }
  sync_region_window(window);
  cx.notify();
}

bool ShotAreaPickerView::region_record_key_down(const std::string& key, gui::Window& window,
                                                gui::Context<ShotAreaPickerView>& cx) {
  if (annotate.text_edit || !region || region->exporting || region->save_dialog_open || region->minimised) return false;
  const std::string k = base::ascii_lower(key);
  if (region->phase == Phase::Playback) return region_playback_key(k, window, cx);
  static constexpr std::pair<const char*, std::uint8_t> kKeys[] = {
      {"space", kStartStop}, {"w", kDelayMenu}, {"f", kFpsMenu},           {"i", kRecordInput},
      {"n", kRecordAgain},  {"p", kPauseResume}, {"z", std::uint8_t(Tag::Undo)}, {"x", std::uint8_t(Tag::Redo)}};
  for (const auto& [name, code] : kKeys)
    if (k == name) {
      apply_region_record_action(PickerAction{code}, window, cx);
      return true;
    }
  if (k.size() != 1) return false;
  const std::uint8_t tool = ann::tool_for_key(k);
  if (!bar_tool(tool)) return false;
  PickerAction a{std::uint8_t(Tag::SelectTool)};
  a.byte = tool;
  apply_region_record_action(a, window, cx);
  return true;
}

void ShotAreaPickerView::exit_region_recording(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  save_region_export_prefs(cx);
  std::shared_ptr<RegionGrabber> grabber;
  std::optional<settings::CaptureArea> area;
  if (region) {
    area = region->region;
    if (region->driver) {
      region->driver->stop();
      // It knows where the picker drew over the area, and what was seen there.
      grabber = region->driver->shared_grabber();
    }
  }
  region.reset();
  hole_catcher.reset();
  discard_asked = false;
  region_covered = false;
  own_layers.clear();
  own_rects.clear();
  annotate.armed = selection_ready = true;
  dragging = moving = false;
  if (area && frozen && frozen->usable()) {
    if (!grabber) grabber = take_grabber();
    // The still is from before the take: the area is grabbed as it is now,
    // while the cut around it still shows the live screen, and the cut goes
    // once the new still is in.
    cx.app()
        .foreground()
        .spawn(refresh_after_take(cx.weak_entity(), cx.app().to_async(), window.id(), std::move(grabber), *area, *frozen))
        .detach();
  } else {
    uncut_region_window(window);
  }
  cx.notify();
}

std::shared_ptr<RegionGrabber> ShotAreaPickerView::take_grabber() {
  if (region_grabber) return region_grabber();
  // The frozen screen under the area stands in, at first, where the
  // picker's own drawing covers it.
  std::shared_ptr<const std::vector<std::uint8_t>> clean;
  std::uint32_t cw = 0, ch = 0;
  if (const auto crop = crop_selection_bgra(display_size); crop && crop->pixels) {
    clean = crop->pixels;
    cw = crop->width;
    ch = crop->height;
  }
  return x11_region_grabber(std::move(clean), cw, ch);
}

void uncut_region_window(gui::Window& window) {
  if (QWidget* w = window.qt_widget()) w->clearMask();
  if (const std::uint32_t id = x11_win::native_window(window)) x11_win::set_input_hole(id, std::nullopt);
}

void ShotAreaPickerView::region_tick_step(gui::Window* window, gui::Context<ShotAreaPickerView>& cx) {
  RegionRecordState& s = *region;
  // Put aside for the mini window: nothing shows the playback meanwhile.
  if (s.minimised) return;
  const auto now = std::chrono::steady_clock::now();
  switch (s.phase) {
    case Phase::Countdown:
      if (s.countdown_at && now - *s.countdown_at >= 1000ms) {
        const std::uint32_t before = s.countdown_secs;
        s.countdown_secs = before > 0 ? before - 1 : 0;
        s.countdown_at = now;
        if (before <= 1) reset_region_recording();
      }
      break;
    case Phase::Recording:
      if (s.driver) s.recorded_ms = s.driver->elapsed_ms();
      if (s.recorded_ms >= kMaxTakeMs) stop_region_take(false, cx);
      break;
    case Phase::Playback:
      if (s.playing && !s.exporting) {
        if (s.play_anchor) {
          const float ms = float(std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.play_anchor).count());
          const std::uint64_t end = std::max(s.trim_end_ms, s.trim_start_ms + 1);
          const std::uint64_t next = s.playhead_ms + std::uint64_t(std::max(0.0f, s.prefs.speed * ms));
          s.playhead_ms = next >= end ? s.trim_start_ms : next;
        }
        s.play_anchor = now;
      }
      break;
    case Phase::Idle:
    case Phase::Paused: break;
  }
  if (region && region->phase == Phase::Recording) {
    if (const auto at = pointer_in_points()) {
      const float u = float((at->x - s.region.x) / std::max<double>(s.region.width, 1));
      const float v = float((at->y - s.region.y) / std::max<double>(s.region.height, 1));
      if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
        s.cursor.push_back({s.recorded_ms, u, v});
        if (s.record_input) {
          using Kind = region_record::ClickKind;
          const std::pair<bool, bool*> buttons[] = {{at->left, &s.left_down}, {at->right, &s.right_down},
                                                    {at->middle, &s.middle_down}};
          for (std::size_t b = 0; b < 3; ++b)
            if (buttons[b].first && !*buttons[b].second) s.clicks.push_back({s.recorded_ms, u, v, Kind(b)});
        }
        s.left_down = at->left;
        s.right_down = at->right;
        s.middle_down = at->middle;
      }
    }
    if (s.record_input) {
      std::vector<std::string> held = capture::pressed_key_names();
      for (const std::string& k : held)
        if (std::find(s.held_keys.begin(), s.held_keys.end(), k) == s.held_keys.end())
          s.keys.push_back({k, s.recorded_ms});
      s.held_keys = std::move(held);
    }
    region_record::push_layer_keyframe(s.keyframes, s.recorded_ms, ann::snapshot_layers(annotate));
  }
  region_preview_frame();
  if (region && region->phase != Phase::Playback) draw_on_latest_frame();
  if (window && region) sync_region_window(*window);
  cx.notify();
}

void ShotAreaPickerView::draw_on_latest_frame() {
  RegionRecordState& s = *region;
  if (annotate.doc.layers().empty() && !annotate.drag && !annotate.text_edit) return;
  const auto* f = s.latest_frame_bgra(s.region.width, s.region.height);
  const auto rect = selection_rect_px(display_size);
  if (!f || !s.latest_decoded || !rect || s.drawn_on_time == f->time_ms) return;
  // The drawing is previewed over what the recording last saw.
  annotate.base = std::make_shared<const std::vector<std::uint8_t>>(f->bgra);
  annotate.base_width = f->width;
  annotate.base_height = f->height;
  annotate.base_rect = {rect->x, rect->y, rect->width, rect->height};
  annotate.burned_generation = ~0ull;
  annotate.annotated_preview.reset();
  s.drawn_on_time = f->time_ms;
}

void ShotAreaPickerView::region_preview_frame() {
  if (!region) return;
  RegionRecordState& s = *region;
  if (s.phase != Phase::Playback) {
    s.preview.reset();
    return;
  }
  if (s.frames.empty()) return;
  auto it = std::upper_bound(s.frames.begin(), s.frames.end(), s.playhead_ms,
                             [](std::uint64_t t, const region_record::RegionFrame& f) { return t < f.time_ms; });
  const region_record::RegionFrame& f = it == s.frames.begin() ? s.frames.front() : *std::prev(it);
  const std::uint64_t key = s.playhead_ms ^ (std::uint64_t(s.prefs.show_cursor) << 40);
  if (s.preview && s.preview_key == key) return;
  auto pixels = f.decode_bgra();
  if (!pixels) return;
  const region_record::RegionLogs logs{{}, s.keyframes, s.cursor, s.clicks, s.keys};
  std::vector<std::uint8_t> composed =
      region_record::compose_frame(*pixels, f.width, f.height, s.playhead_ms, logs, s.compose_options());
  if (composed.size() < std::size_t(f.width) * f.height * 4) return;
  s.preview = gui::RenderImage::from_bgra(int(f.width), int(f.height), composed.data());
  s.preview_key = key;
}

void ShotAreaPickerView::pointer_left(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  if (!region || region->phase == Phase::Playback || region_covered) return;
  sync_region_window(window);
  if (region_covered) cx.notify();
}

void ShotAreaPickerView::sync_region_window(gui::Window& window, bool pressed) {
  QWidget* widget = window.qt_widget();
  const auto sel = selection_bounds();
  if (!widget || !region || !sel) return catch_hole_presses(window, std::nullopt);
  const gui::Size size = window.viewport_size();
  const bool live = region->phase != Phase::Playback;
  if (!live) {
    region_covered = false;
    widget->clearMask();
    return catch_hole_presses(window, std::nullopt);
  }
  const gui::Bounds r = *sel;
  // A drawing tool over the area takes the area in, so that its presses
  // come here; the recording keeps the last picture of it meanwhile.
  const bool drawing = annotate.tool != ann::kNoTool && annotate.tool != ann::kSelect;
  const bool held = annotate.drag || annotate.text_edit || pressed;
  bool cover = false;
  if (drawing) {
    if (held) cover = true;
    else if (const auto at = pointer_in_points()) {
      const double lx = at->x - display_origin.x, ly = at->y - display_origin.y;
      cover = lx >= r.left() && lx < r.right() && ly >= r.top() && ly < r.bottom();
    }
  }
  region_covered = cover;
  // Where the picker draws inside the area: the layers' pixels and the bar
  // (over a full-display area), in the area's pixels.
  const std::vector<shot_annotate::ShotLayer> layers = ann::snapshot_layers(annotate);
  if (layers != own_layers) {
    own_layers = layers;
    own_rects = drawn_rows(layers, region->region.width, region->region.height);
  }
  const float sx = r.size.width / float(std::max<std::uint32_t>(region->region.width, 1));
  const float sy = r.size.height / float(std::max<std::uint32_t>(region->region.height, 1));
  const gui::Point bar = place_bar(r, size, kRecordBarSize);
  const bool row = annotate.flyout != ann::kFlyoutNone || region->open_menu == 1 || region->open_menu == 2 || discard_asked;
  const float lift = row && !record_row_below(r, bar) ? kBarRowLift : 0;
  const gui::Bounds bar_box{{bar.x, bar.y - lift}, {kRecordBarSize.width, kRecordBarSize.height + (row ? kBarRowLift : 0)}};
  OwnPixels own;
  QRegion shape(0, 0, int(std::ceil(size.width)), int(std::ceil(size.height)));
  if (cover) {
    own.rects.push_back({{0, 0}, {float(region->region.width), float(region->region.height)}});
  } else {
    shape -= QRegion(int(std::lround(r.left())), int(std::lround(r.top())), int(std::lround(r.size.width)),
                     int(std::lround(r.size.height)));
    for (const gui::Bounds& b : own_rects) {
      own.rects.push_back(b);
      shape += QRegion(int(std::floor(r.left() + b.left() * sx)), int(std::floor(r.top() + b.top() * sy)),
                       int(std::ceil(b.size.width * sx)), int(std::ceil(b.size.height * sy)));
    }
    shape += QRegion(int(bar_box.left()), int(bar_box.top()), int(std::ceil(bar_box.size.width)),
                     int(std::ceil(bar_box.size.height)));
  }
  // The bar's part inside the area is the picker's too.
  const float ix0 = std::max(bar_box.left(), r.left()), iy0 = std::max(bar_box.top(), r.top());
  const float ix1 = std::min(bar_box.right(), r.right()), iy1 = std::min(bar_box.bottom(), r.bottom());
  if (ix1 > ix0 && iy1 > iy0) own.rects.push_back({{(ix0 - r.left()) / sx, (iy0 - r.top()) / sy}, {(ix1 - ix0) / sx, (iy1 - iy0) / sy}});
  if (widget->mask() != shape) widget->setMask(shape);
  if (region->driver) set_own_pixels(region->driver->grabber(), std::move(own));
  // The catcher stays over the area while the area is taken in for the
  // pointer too, and goes only for a drag or a text being typed: a press the
  // server gave it before this poll is still unread, and sent away now it
  // would lose that press's grab, the picker the drag's moves and release.
  catch_hole_presses(window, drawing && !held ? std::optional(r) : std::nullopt);
}

void ShotAreaPickerView::catch_hole_presses(gui::Window& window, std::optional<gui::Bounds> cut) {
  if (!cut) {
    if (hole_catcher) hole_catcher->lie_over(std::nullopt);
    return;
  }
  if (!hole_catcher)
    hole_catcher = std::make_shared<x11_win::HolePressCatcher>([&app = window.app(), id = window.id()] {
      QWidget* given = nullptr;
      (void)gui::WindowHandle<ShotAreaPickerView>(id).update(
          app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
            if (!v.region) return;
            v.sync_region_window(w, true);
            cx.notify();
            if (v.region_covered) given = w.qt_widget();
          });
      return given;
    });
  // The cut in the server's pixels, from its corners in the window's points.
  const gui::Point o = display_origin;
  const x11_win::ScreenPoint a = x11_win::on_server(window, {o.x + cut->left(), o.y + cut->top()});
  const x11_win::ScreenPoint b = x11_win::on_server(window, {o.x + cut->right(), o.y + cut->bottom()});
  if (b.x <= a.x || b.y <= a.y) return hole_catcher->lie_over(std::nullopt);
  hole_catcher->show_cursor(cursor_for(*this, SelectionEdge::None, is_annotating()));
  hole_catcher->lie_over(x11_win::ServerRect{a.x, a.y, std::uint32_t(b.x - a.x), std::uint32_t(b.y - a.y)});
}

}  // namespace pivra::shot_picker

namespace pivra::shot_picker {

namespace {
// The playback side's codes.
enum PlayCode : std::uint8_t {
  kScrub = 0, kGrabTrimStart = 1, kGrabTrimEnd = 2, kRelease = 3, kPlayPause = 4, kSpeedMenu = 5, kSetSpeed = 6,
  kMouseMenu = 7, kLeftClicks = 8, kRightClicks = 9, kScrollClicks = 10, kKeysMenu = 11, kKeyFilter = 12,
  kProgressBar = 13, kFormatMenu = 14, kSetFormat = 15, kSetExportFps = 16, kSetQuality = 17, kCloseDialog = 18,
  kDialogSave = 19, kCancelExport = 20, kClosePlayback = 21, kMinimizePlayback = 22, kOpenDialog = 23, kQuickSave = 24, kCopyGif = 25,
  kPlayMove = 26, kPlayRecordAgain = 27,
};
}  // namespace

void ShotAreaPickerView::seek_region_playback(std::uint8_t target, float position, gui::Context<ShotAreaPickerView>& cx) {
  if (!region) return cx.notify();
  RegionRecordState& s = *region;
  const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
  const std::uint64_t last = s.frames.empty() ? 0 : s.frames.back().time_ms;
  const std::uint64_t total = std::max<std::uint64_t>({last, s.recorded_ms, 1});
  const auto at = std::uint64_t(p * float(total));
  if (target == 0) {
    s.playing = false;
    s.playhead_ms = at;
    s.play_anchor = std::chrono::steady_clock::now();
  } else {
    const std::uint64_t end = target == 1 ? std::max<std::uint64_t>(std::min(total, s.trim_end_ms), 1)
                                          : std::max<std::uint64_t>(std::min(total, at), 1);
    s.trim_start_ms = std::min(end - 1, target == 1 ? at : s.trim_start_ms);
    s.trim_end_ms = end;
    s.playhead_ms = s.playhead_ms < s.trim_start_ms ? s.trim_start_ms : std::min(s.playhead_ms, s.trim_end_ms);
  }
  s.preview.reset();
  region_preview_frame();
  cx.notify();
}

void ShotAreaPickerView::begin_box_move() {
  // The selection follows the pointer from its next move; the release ends it.
  dragging = moving = true;
  move_origin.reset();
  selection_ready = true;
  if (region) region->box_moving = true;
}

void ShotAreaPickerView::record_again() {
  if (!region) return;
  region->clear_recording();
  annotate = reset_annotate_state();
  annotate.armed = true;
  discard_asked = false;
}

void ShotAreaPickerView::end_playback_drag() {
  const bool was_dragging = drag_target != 3 || (region && region->box_moving);
  drag_target = 3;
  if (!was_dragging) return;
  if (region) {
    region->box_moving = false;
    if (was_playing) {
      region->playing = true;
      region->play_anchor = std::chrono::steady_clock::now();
    }
  }
  was_playing = false;
  dragging = moving = false;
  selection_ready = true;
}

void ShotAreaPickerView::apply_region_play_action(RegionPlayAction action, gui::Window& window,
                                                  gui::Context<ShotAreaPickerView>& cx) {
  // A save that runs takes only its cancel, and the minimise that puts the
  // picker aside while it runs (the mini shows its percentage).
  if (region && region->exporting && action.code != kCancelExport && action.code != kMinimizePlayback) return;
  if (!region) return cx.notify();
  RegionRecordState& s = *region;
  settings::RegionRecordPrefs& o = s.prefs;
  const auto toggle = [&](bool& b) {
    b = !b;
    s.preview.reset();
    save_region_export_prefs(cx);
  };
  const auto menu = [&](std::uint8_t m) { s.open_menu = s.open_menu == m ? 0 : m; };
  switch (action.code) {
    case kScrub:
    case kGrabTrimStart:
    case kGrabTrimEnd:
      if (drag_target == 3) {
        was_playing = s.playing;
        drag_target = action.code;
      }
      return seek_region_playback(drag_target, action.value, cx);
    case kRelease: end_playback_drag(); break;
    case kPlayPause:
      s.playing = !s.playing;
      s.play_anchor = std::chrono::steady_clock::now();
      break;
    case kSpeedMenu: menu(3); break;
    case kSetSpeed:
      o.speed = action.value;
      s.open_menu = 0;
      save_region_export_prefs(cx);
      break;
    case kMouseMenu:
      if (s.open_menu == 4) toggle(o.show_cursor);
      else s.open_menu = 4, s.preview.reset();
      break;
    case kLeftClicks: toggle(o.show_left_click); break;
    case kRightClicks: toggle(o.show_right_click); break;
    case kScrollClicks: toggle(o.show_scroll); break;
    case kKeysMenu:
      if (s.open_menu == 5) toggle(o.show_keys);
      else s.open_menu = 5, s.preview.reset();
      break;
    case kKeyFilter:
      o.key_filter = settings::KeyFilter(std::min<std::uint32_t>(action.number, 2));
      o.show_keys = true;
      s.open_menu = 0;
      s.preview.reset();
      save_region_export_prefs(cx);
      break;
    case kProgressBar: toggle(o.progress); break;
    case kFormatMenu: menu(6); break;
    case kSetFormat:
      o.format = settings::RegionRecordFormat(std::min<std::uint32_t>(action.number, 2));
      o.fps = settings::clamp_region_record_fps_for(o.fps, o.format);
      s.open_menu = 0;
      save_region_export_prefs(cx);
      break;
    case kSetExportFps:
      o.fps = action.number;
      save_region_export_prefs(cx);
      break;
    case kSetQuality:
      o.quality = std::uint8_t(std::min<std::uint32_t>(action.number, 100));
      save_region_export_prefs(cx);
      break;
    case kCloseDialog: s.save_dialog_open = false; break;
    case kDialogSave:
      s.save_dialog_open = false;
      save_region_export_prefs(cx);
      return save_region_recording(false, window, cx);
    case kCancelExport:
      if (s.export_cancel) s.export_cancel->store(true, std::memory_order_relaxed);
      break;
    case kClosePlayback: return close_picker(window, cx);
    case kMinimizePlayback:
      // After this event: the picker's own window is hidden along with the others.
      cx.app().foreground().post([async = cx.app().to_async(), s = app_state] {
        (void)async.update([&](gui::App& app) { open_region_mini(s, app); });
      });
      break;
    case kOpenDialog:
      s.save_dialog_open = true;
      s.open_menu = 0;
      break;
    case kQuickSave: return save_region_recording(true, window, cx);
    case kCopyGif: return copy_region_recording(cx);
    case kPlayMove:
      // The playback panel moves as a whole, the area in it.
      if (panel_mode) {
        window.start_window_move();
        return cx.notify();
      }
      begin_box_move();
      break;
    case kPlayRecordAgain:
      record_again();
      sync_region_window(window);
      break;
    default: break;
  }
  region_preview_frame();
  cx.notify();
}

bool ShotAreaPickerView::region_playback_key(const std::string& k, gui::Window& window,
                                             gui::Context<ShotAreaPickerView>& cx) {
  static constexpr std::pair<const char*, std::uint8_t> kKeys[] = {
      {"space", kPlayPause}, {"c", kCopyGif},   {"f", kFormatMenu}, {"k", kKeysMenu}, {"l", kSpeedMenu},
      {"m", kMouseMenu},     {"n", kPlayRecordAgain}, {"p", kProgressBar}, {"q", kQuickSave}, {"s", kOpenDialog}};
  for (const auto& [name, code] : kKeys)
    if (k == name) {
      apply_region_play_action({code}, window, cx);
      return true;
    }
  return false;
}

}  // namespace pivra::shot_picker
