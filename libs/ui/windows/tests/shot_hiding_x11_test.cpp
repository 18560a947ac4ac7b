// The windows a screenshot takes off the screen come back by one rule, on the
// test X server with its window manager: an ordinary window of ours (as the
// editor is) is unmapped while a shot is under way and mapped again once
// none is, over every road a shot takes (area, window, full screen, timed,
// text recognition, scrolling, pin, area recording) and every way it ends
// (taken, called off, Escape, failed).

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "base/child_process.h"
#include "capture/desktop_scale.h"
#include "capture/x11/still_capture.h"
#include "recognize/tests/test_image.h"
#include "ui/shot_windows/countdown_view.h"
#include "ui/shot_windows/ocr_view.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/shot_windows/window_picker_view.h"
#include "ui/windows/tests/shot_harness.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/native.h"

namespace pivra::windows {
namespace {

using shot_windows::ShotCountdownView;
using shot_windows::ShotOcrView;
using Tag = shot_picker::PickerAction::Tag;

struct DocumentView {
  gui::Element render(gui::Window&, gui::Context<DocumentView>&) { return gui::div().size_full().bg(gui::rgb(0x2A6F97)); }
};
struct LightBarView {
  gui::Element render(gui::Window&, gui::Context<LightBarView>&) { return gui::div().size_full().bg(gui::rgb(0xF2F2F2)); }
};

// Whether the X server shows the window (mapped, and its frame too).
bool viewable(gui::Window& w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  const std::uint32_t id = x11_win::native_window(w);
  if (!x11 || !id) return false;
  xcb_connection_t* c = x11->connection();
  xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  const bool shown = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  free(r);
  return shown;
}

std::vector<std::uint8_t> text_display() {
  recognize::test_images::TestImage image(kWidth, kHeight);
  image.draw_text("Hello World", 24, 40, 40);
  return std::move(image.bgra);
}

struct HidingHarness : ShotHarness {
  gui::Window* document = nullptr;
  HidingHarness() {
    update([](state::AppState& s, auto&) {
      s.settings.screenshot.include_pivra = false;
      s.settings.screenshot.overlay_enabled = false;
      s.settings.screenshot.auto_copy_to_clipboard = false;
    });
    gui::WindowOptions o;
    o.title = "Document";
    o.centered = false;
    o.origin = {80, 60};
    o.size = {420, 280};
    auto opened = gui::open_window<DocumentView>(
        app, o, [](gui::Window&, gui::App& a) { return a.new_entity<DocumentView>([] { return DocumentView{}; }); });
    document = opened ? opened->window(app) : nullptr;
  }
  // Escape as the monitors report it, once the shot's pickers or countdown
  // have put them up.
  void escape() {
    ASSERT_TRUE(until([] { return x11_win::picker_mailbox().active.load(); }));
    x11_win::picker_mailbox().cancel_requested.store(true);
  }
  void act(Tag tag) {
    (void)gui::windows_of<ShotAreaPickerView>(app).front().update(
        app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
          v.apply_picker_action(shot_picker::PickerAction{std::uint8_t(tag)}, w, cx);
        });
  }
  void drag_in_picker(gui::Point from, gui::Point to) {
    ASSERT_TRUE(until([&] { return open<ShotAreaPickerView>() == 1; }));
    drag(*gui::windows_of<ShotAreaPickerView>(app).front().window(app), from, to);
  }
  gui::Window* ocr_window() {
    auto windows = gui::windows_of<ShotOcrView>(app);
    return windows.empty() ? nullptr : windows.front().window(app);
  }
};

struct Road {
  const char* name;
  // Set up before the shot starts (a failing still, a picture to read).
  std::function<void(HidingHarness&)> prepare;
  std::function<void(HidingHarness&)> start;
  // The shot takes our windows off the screen before it reads it.
  bool hides;
  std::function<void(HidingHarness&)> finish;
  // What the end leaves, checked once the windows are back.
  std::function<bool(HidingHarness&)> outcome;
};

TEST(ShotHidingX11Test, TheWindowsAShotHidComeBackOnceNoShotIsUnderWay) {
  using SA = ShotAction;
  const auto none = [](HidingHarness&) {};
  const auto failing = [](HidingHarness& h) { h.stills->fail = capture::CaptureError::other("grab refused"); };
  const auto area = [](HidingHarness& h) { dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app); };
  const auto pending = [](SA action) {
    return [action](HidingHarness& h) {
      h.update([&](state::AppState& s, auto&) { s.pending_shot_action = action; });
      dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
    };
  };
  const auto pick = [](HidingHarness& h) { h.pick({200, 100}, {440, 280}); };
  const auto escape = [](HidingHarness& h) { h.escape(); };
  const auto no_picker = [](HidingHarness& h) { return h.open<ShotAreaPickerView>() == 0; };
  const auto toast_says = [](const char* text) {
    return [text](HidingHarness& h) { return h.toast() == text; };
  };
  const auto scroller = [](HidingHarness& h) {
    open_shot_scroller_ex(h.state, settings::CaptureArea{100, 60, 300, 200}, false, false, h.app);
  };
  const auto timed = [](HidingHarness& h) {
    shot_windows::countdown_timing(h.app) = {30ms, 5ms};
    start_timed_shot_target(h.state, 1, capture::AreaSource{100, 50, 200, 100}, SA::copy, h.app);
  };
  const Road roads[] = {
      {"area, taken", none, area, true, pick, toast_says("Copied to clipboard")},
      {"area, its Close", none, area, true,
       [](HidingHarness& h) {
         h.drag_in_picker({200, 100}, {440, 280});
         h.act(Tag::Close);
       },
       no_picker},
      {"area, Escape", none, area, true, escape, no_picker},
      {"area, failed", failing, area, true, pick, toast_says("Screenshot failed")},
      {"window, taken", none,
       [](HidingHarness& h) { dispatch_shot_hotkey(h.state, ShotHotkey::Window, h.app); }, true,
       [](HidingHarness& h) {
         ASSERT_TRUE(h.until([&] { return h.open<shot_windows::ShotWindowPickerView>() == 1; }));
         close_shot_pickers(h.state, h.app);
         run_shot_capture_from(h.state, capture::WindowSource{7}, std::nullopt, h.app);
       },
       [](HidingHarness& h) { return h.open<shot_windows::ShotWindowPickerView>() == 0; }},
      {"window, Escape", none, [](HidingHarness& h) { dispatch_shot_hotkey(h.state, ShotHotkey::Window, h.app); },
       true, escape, [](HidingHarness& h) { return h.open<shot_windows::ShotWindowPickerView>() == 0; }},
      {"full screen, taken", none, [](HidingHarness& h) { capture_fullscreen_on(h.state, std::nullopt, h.app); },
       true, none, [](HidingHarness& h) { return h.read().last_shot.has_value(); }},
      {"full screen, failed", failing,
       [](HidingHarness& h) { capture_fullscreen_on(h.state, std::nullopt, h.app); }, true, none,
       toast_says("Screenshot failed")},
      {"timed, taken", none, timed, false, none, toast_says("Copied to clipboard")},
      {"timed, Escape", none,
       [](HidingHarness& h) {
         shot_windows::countdown_timing(h.app) = {std::chrono::hours(1), 5ms};
         start_timed_shot_target(h.state, 5, std::nullopt, std::nullopt, h.app);
       },
       false, escape, [](HidingHarness& h) { return h.open<ShotCountdownView>() == 0; }},
      {"text, read and its window closed", [](HidingHarness& h) { h.stills->picture = text_display(); },
       [](HidingHarness& h) { dispatch_shot_hotkey(h.state, ShotHotkey::Ocr, h.app); }, true,
       [](HidingHarness& h) {
         h.pick({20, 20}, {400, 150}, false);
         ASSERT_TRUE(h.until([&] { return h.ocr_window() != nullptr; }, 30s));
         h.ocr_window()->dispatch_key_down({"escape"});
       },
       [](HidingHarness& h) { return h.ocr_window() == nullptr; }},
      {"text, Escape", none, [](HidingHarness& h) { dispatch_shot_hotkey(h.state, ShotHotkey::Ocr, h.app); }, true,
       escape, no_picker},
      {"text from a named area, failed", failing,
       [](HidingHarness& h) { run_shot_ocr_to_clipboard(h.state, settings::CaptureArea{20, 20, 200, 100}, h.app); },
       true, none, toast_says("Screenshot failed")},
      {"scrolling, closed", none, scroller, true, [](HidingHarness& h) { close_shot_scroller(h.state, h.app); },
       [](HidingHarness& h) { return !h.read().window_slots.shot_scroller; }},
      {"scrolling, Escape", none, scroller, true,
       [](HidingHarness&) { x11_win::picker_mailbox().cancel_requested.store(true); },
       [](HidingHarness& h) { return !h.read().window_slots.shot_scroller; }},
      {"pin, taken", none, pending(SA::pin), true, pick,
       [](HidingHarness& h) { return h.open<shot_windows::ShotPinView>() == 1; }},
      {"area recording, closed", none, area, true,
       [](HidingHarness& h) {
         h.drag_in_picker({200, 100}, {440, 280});
         h.act(Tag::RecordRegion);
         h.act(Tag::Close);
       },
       no_picker},
      {"area recording, Escape", none, area, true,
       [](HidingHarness& h) {
         h.drag_in_picker({200, 100}, {440, 280});
         h.act(Tag::RecordRegion);
         h.escape();
       },
       no_picker},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    HidingHarness h;
    ASSERT_NE(h.document, nullptr);
    ASSERT_TRUE(h.until([&] { return viewable(*h.document); }));
    h.update([](state::AppState& s, auto&) {
      s.settings.screenshot.auto_copy_to_clipboard = true;
      s.settings.screenshot.auto_save_to_file = false;
    });
    road.prepare(h);
    road.start(h);
    if (road.hides) {
      EXPECT_TRUE(h.until([&] { return !viewable(*h.document); }));
    }
    road.finish(h);
    EXPECT_TRUE(h.until([&] { return !shot_under_way(h.state, h.app) && viewable(*h.document); }, 30s));
    EXPECT_TRUE(h.until([&] { return road.outcome(h); }));
  }
}


// A still of the screen a shot took: BGRA rows of `width` pixels from the
// screen's top-left.
struct TakenStill {
  std::shared_ptr<const std::vector<std::uint8_t>> bgra;
  std::uint32_t width = 0;
};

// The screen's still capture with the last still it read kept: what a shot
// that shows no still of its own (text recognition, an appended capture)
// grabbed.
struct KeptStills final : capture::StillCapturer {
  explicit KeptStills(std::shared_ptr<capture::StillCapturer> screen) : screen(std::move(screen)) {}
  capture::CaptureResult<capture::StillImage> capture_still(const capture::CaptureTarget& target,
                                                            const capture::StillOptions& options) override {
    if (refused.load() > 0) {
      --refused;
      return std::unexpected(capture::CaptureError::other("grab refused"));
    }
    auto still = screen->capture_still(target, options);
    if (still) {
      std::lock_guard lock(mutex);
      last = TakenStill{std::make_shared<const std::vector<std::uint8_t>>(still->pixels), still->width};
    }
    return still;
  }
  std::optional<capture::PointerLocation> pointer_location() override { return screen->pointer_location(); }
  std::optional<TakenStill> taken() {
    std::lock_guard lock(mutex);
    return last;
  }
  std::shared_ptr<capture::StillCapturer> screen;
  std::atomic<int> refused{0};  // stills still to refuse (a frozen desktop that fails)
  std::mutex mutex;
  std::optional<TakenStill> last;
};

// Under a compositing manager that shadows windows and fades them out, what
// a shot grabs just after hiding our windows holds nothing of them: not the
// shadow, not a window halfway through its fade. Over every road that grabs
// then: the area picker's frozen desktop, an area picked where it did not
// freeze (the picker's overlay off the screen too), and a still read from
// the screen for a shot, a text recognition, a translation and a capture appended to
// an annotation.
TEST(ShotHidingX11Test, AShotHoldsNoGhostOfTheWindowsItHidUnderACompositor) {
  const auto wait_until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  };
  // The desktop's scale, as the application's start sets it: the corner is
  // told in points and read in device pixels (two a point on a 200 % screen).
  const double scale = [] {
    gui::App app;
    return double(gui::displays().front().scale);
  }();
  capture::set_desktop_scale(scale);
  struct ScaleBack {
    ~ScaleBack() { capture::set_desktop_scale(1); }
  } scale_back;
  const auto pixels = [scale](std::uint32_t points) { return std::uint32_t(std::lround(points * scale)); };
  const std::uint32_t width = pixels(kWidth), height = pixels(kHeight);
  auto capturer = std::make_shared<capture::roduzeda::X11StillCapturer>();
  const capture::AreaSource corner{0, 0, kWidth, kHeight};

  struct Road {
    const char* name;
    std::function<std::optional<TakenStill>(HidingHarness&, KeptStills&)> take;
    bool ended = true;  // the road is over once it took its still (the picker stays up)
  };
  // The still a road read from the screen, once the road has ended.
  const auto kept_after = [corner](const std::function<void(HidingHarness&, const capture::AreaSource&)>& start) {
    return [start, corner](HidingHarness& h, KeptStills& kept) -> std::optional<TakenStill> {
      start(h, corner);
      if (!h.until([&] { return kept.taken() && !shot_under_way(h.state, h.app); }, 30s)) return std::nullopt;
      return kept.taken();
    };
  };
  const Road roads[] = {
      {"area picker",
       [](HidingHarness& h, KeptStills&) -> std::optional<TakenStill> {
         if (!h.open_area_picker()) return std::nullopt;
         const ShotAreaPickerView* v = gui::windows_of<ShotAreaPickerView>(h.app).front().root(h.app)->read(h.app);
         if (!v || !v->frozen) return std::nullopt;
         return TakenStill{v->frozen->bgra, v->frozen->width};
       },
       false},
      // The desktop did not freeze: the picked area is read from the screen
      // once the picker's own overlay has left it.
      {"area picked without a frozen desktop",
       [corner](HidingHarness& h, KeptStills& kept) -> std::optional<TakenStill> {
         kept.refused = 1;
         if (!h.open_area_picker()) return std::nullopt;
         gui::Window* picker = gui::windows_of<ShotAreaPickerView>(h.app).front().window(h.app);
         if (!h.until([&] { return viewable(*picker) && x11_win::picker_mailbox().active.load(); })) return std::nullopt;
         run_shot_pick(h.state, ShotPickerMode::Area, corner, std::nullopt, h.app);
         if (!h.until([&] { return h.read().last_shot && h.read().last_shot->pixels; }, 30s)) return std::nullopt;
         return TakenStill{h.read().last_shot->pixels, h.read().last_shot->width};
       }},
      {"full screen",
       [](HidingHarness& h, KeptStills&) -> std::optional<TakenStill> {
         capture_fullscreen_on(h.state, std::nullopt, h.app);
         if (!h.until([&] { return h.read().last_shot && h.read().last_shot->pixels; })) return std::nullopt;
         return TakenStill{h.read().last_shot->pixels, h.read().last_shot->width};
       }},
      {"text recognition", kept_after([](HidingHarness& h, const capture::AreaSource& area) {
         spawn_shot_ocr(h.state, area, std::nullopt, false, true, h.app);
       })},
      {"translation", kept_after([](HidingHarness& h, const capture::AreaSource& area) {
         run_shot_translate(h.state, area, std::nullopt, h.app);
       })},
      {"appended capture", kept_after([](HidingHarness& h, const capture::AreaSource& area) {
         run_append_capture_from(h.state, area, std::nullopt, h.app);
       })},
  };
  // The corner of the screen when it reads one colour, our windows left out.
  std::vector<std::uint8_t> desktop;
  const auto one_colour = [&] {
    auto still = capturer->capture_still(corner, {});
    if (!still || still->pixels.size() != std::size_t(width) * height * 4) return false;
    desktop = std::move(still->pixels);
    for (std::size_t at = 4; at < desktop.size(); at += 4)
      if (!std::equal(desktop.begin(), desktop.begin() + 3, desktop.begin() + std::ptrdiff_t(at))) return false;
    return true;
  };
  // The server's own background, before any manager paints over it: a
  // manager just started owns its selection a moment before its first
  // paint, and a desktop read in between was held against the manager's
  // grey (every pixel differed, once at load 138).
  ASSERT_FALSE(x11_win::compositor_running());
  ASSERT_TRUE(wait_until(one_colour)) << "the desktop never read as one colour";
  const std::array<std::uint8_t, 3> unmanaged{desktop[0], desktop[1], desktop[2]};
  const auto is = [&](const std::array<std::uint8_t, 3>& colour) {
    return std::equal(colour.begin(), colour.end(), desktop.begin());
  };
  // The colour the manager paints the bare desktop with, read on the first
  // road, which has no window of an earlier road fading out.
  std::optional<std::array<std::uint8_t, 3>> bare;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // A manager of its own for each road: none remembers the last one's windows.
    auto compositor = base::ChildProcess::spawn({"xcompmgr", "-c", "-f"});
    ASSERT_TRUE(compositor) << "xcompmgr: " << compositor.error().message();
    ASSERT_TRUE(wait_until([] { return x11_win::compositor_running(); }));
    // The desktop as the manager paints it with none of our windows: one
    // colour that is not the server's own, and on later roads the first
    // road's colour: the last road's windows, faded out by the manager as
    // they close, read one colour at each step of the fade.
    ASSERT_TRUE(wait_until([&] { return one_colour() && !is(unmanaged) && (!bare || is(*bare)); }))
        << "the bare desktop never read as the manager's colour";
    if (!bare) bare = std::array<std::uint8_t, 3>{desktop[0], desktop[1], desktop[2]};
    HidingHarness h;
    ASSERT_NE(h.document, nullptr);
    auto kept = std::make_shared<KeptStills>(capturer);
    set_shot_services(h.app, {kept, h.staging});  // the application's own pauses
    // Where it would cover the bar once the window manager raises it.
    h.document->hide_native();
    // A light bar past the window manager, as the capture bar is: shadowed
    // and faded by the compositing manager itself.
    gui::WindowOptions o;
    o.title = "Bar";
    o.decorated = false;
    o.centered = false;
    o.origin = {140, 240};
    o.size = {360, 64};
    o.show = false;
    auto opened = gui::open_window<LightBarView>(
        h.app, o, [](gui::Window&, gui::App& a) { return a.new_entity<LightBarView>([] { return LightBarView{}; }); });
    ASSERT_TRUE(opened);
    gui::Window* bar = opened->window(h.app);
    x11_win::show_past_window_manager(*bar);
    // The bar on the screen, faded in all the way (read with our windows in).
    ASSERT_TRUE(h.until([&] {
      auto still = capturer->capture_still(corner, {.exclude_own_windows = false});
      const std::uint8_t* centre = still ? &still->pixels[(std::size_t(pixels(272)) * width + pixels(320)) * 4] : nullptr;
      return viewable(*bar) && centre && centre[0] == 0xF2 && centre[1] == 0xF2 && centre[2] == 0xF2;
    }));
    const std::optional<TakenStill> taken = road.take(h, *kept);
    ASSERT_TRUE(taken && taken->bgra && taken->width >= width &&
                taken->bgra->size() >= std::size_t(taken->width) * height * 4);
    // Every pixel of the corner that is not the desktop's, and the box around them.
    std::size_t differing = 0;
    std::uint32_t left = width, top = height, right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto seen = taken->bgra->begin() + std::ptrdiff_t((std::size_t(y) * taken->width + x) * 4);
        if (std::equal(seen, seen + 3, desktop.begin() + std::ptrdiff_t((std::size_t(y) * width + x) * 4))) continue;
        ++differing;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
      }
    EXPECT_EQ(differing, 0u) << "differing from (" << left << ", " << top << ") to (" << right << ", " << bottom << ")";
    // What the road hid comes back once it is over.
    if (road.ended) {
      EXPECT_TRUE(h.until([&] { return viewable(*bar); })) << "the bar stayed hidden";
    }
  }
}

}  // namespace
}  // namespace pivra::windows
