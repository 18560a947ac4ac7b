#include "ui/shot_windows/scroll_bar_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "capture/backends/backend.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "model/screenshot/pipeline.h"
#include "ui/app/windows.h"
#include "ui/pickers/picker_system.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/shot_windows/wake_on.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_scrolling {

namespace {
struct ScrollServicesSlot {
  ScrollCaptureServices services;
};
}  // namespace

ScrollCaptureServices& scroll_capture_services(gui::App& app) {
  if (auto* slot = app.try_global<ScrollServicesSlot>()) return slot->services;
  const auto& backend = capture::backend::current();
  ScrollCaptureServices system;
  system.capturer = backend.make_still();
  system.driver = backend.make_scroll_driver();
  system.session_frames = backend.make_frame_stills;
  app.set_global(ScrollServicesSlot{std::move(system)});
  return app.try_global<ScrollServicesSlot>()->services;
}

void set_scroll_capture_services(gui::App& app, ScrollCaptureServices services) {
  app.set_global(ScrollServicesSlot{std::move(services)});
}

screenshot::ShotResult<screenshot::ScrollResult> run_scroll_session(const ScrollCaptureConfig& config,
                                                                    const ScrollCaptureServices& services) {
  // The user scrolls a manual session: no input of ours is needed.
  if (!services.driver || (!config.manual && !services.driver->input_trusted()))
    return std::unexpected(screenshot::ScreenshotError::accessibility_required());
  const std::unique_ptr<capture::StillCapturer> own = services.session_frames ? services.session_frames() : nullptr;
  capture::StillCapturer* frames = own ? own.get() : services.capturer.get();
  if (!frames) return std::unexpected(screenshot::ScreenshotError::encode("no screen capture"));
  if (config.ctl && config.ctl->stop.load()) return std::unexpected(screenshot::ScreenshotError::cancelled());
  // The window under the area in front and focused, with one click into it,
  // before its first frame is taken.
  const auto& r = config.rect;
  (void)services.driver->prepare_target(r.x + r.width / 2.0, r.y + r.height / 2.0, true);
  screenshot::ScrollCaptureRequest request;
  request.area = config.rect;
  if (config.ctl) request.stop = std::shared_ptr<std::atomic<bool>>(config.ctl, &config.ctl->stop);
  request.preview = config.preview;
  if (config.ctl) request.on_lost = [ctl = config.ctl](bool lost) { ctl->set_lost(lost); };
  request.max_px = config.max_height;
  request.horizontal = config.horizontal;
  request.manual = config.manual;
  auto session = screenshot::ScrollCaptureSession::begin(std::move(request), *frames, *services.driver, services.pacing);
  if (!session) return std::unexpected(session.error());
  return screenshot::ScrollCaptureSession::run(std::move(*session));
}

}  // namespace pivra::shot_scrolling

namespace pivra::shot_windows {

namespace {

using View = ShotScrollBarView;
using Cx = gui::Context<ShotScrollBarView>;
using shot_scrolling::ScrollControl;

constexpr gui::Size kBarSize{440, 48};
// A message goes on a line of its own over the buttons, wrapped to the bar's
// width between its 12-point sides, so that it is read whole.
constexpr float kSide = 12, kMessageTop = 8, kMessageGap = 4, kButtonsHeight = 32, kButtonsBottom = 8;
constexpr float kMessageSize = 13;
constexpr float kPillCorner = 12;

// One session as its task holds it: the flags it shares with the bar and
// what its result needs.
struct Session {
  std::shared_ptr<std::atomic<bool>> alive;
  std::shared_ptr<ScrollControl> ctl;
  screenshot::ScrollArea region;
  bool manual = false;
};

// What the background run hands back: the session's result and, when the
// image was kept and the settings ask for it, where it was saved.
struct Finished {
  screenshot::ShotResult<screenshot::ScrollResult> result;
  std::optional<screenshot::ShotResult<std::filesystem::path>> saved;
};

// Kept: the user scrolled by hand, ended the run, or the page moved.
bool keeps_image(const Session& session, const screenshot::ScrollResult& outcome) {
  return session.manual || session.ctl->stop.load() || outcome.grew;
}

capture::CaptureRect rect_of(const screenshot::ScrollArea& a) {
  return {double(a.x), double(a.y), double(a.width), double(a.height)};
}

gui::Task<void> start_timer(gui::WeakEntity<View> self, gui::AsyncApp async, bool automatic) {
  auto wait = gui::sleep_for(View::kStartDelay);
  co_await wait;
  (void)async.update(self, [automatic](View& v, Cx& cx) {
    if (automatic) {
      v.start_auto_capture(cx);
      return;
    }
    if (v.mode == ScrollBarMode::Auto) return;
    v.mode = ScrollBarMode::Manual;
    if (!v.status) v.status = std::make_shared<const std::string>(manager::t("shot-scroll-manual-hint"));
    v.start_capture(true, cx);
    cx.notify();
  });
}

// The end of a session on the UI thread. The bar may have gone meanwhile
// (its window closed with the rest of the screenshot UI).
void finish_capture(gui::WeakEntity<View> bar, const windows::StateHandle& s, const Session& session,
                    Finished finished, gui::App& app) {
  if (!session.alive->load()) return;  // cancelled or replaced
  windows::Windows& ops = windows::ops(app);
  const auto reset_bar = [&](const char* message_id) {
    return bar
        .update(app,
                [&](View& v, Cx& cx) {
                  v.reset_with(manager::t(message_id), cx);
                  ops.set_shot_pickers_capturing(s, false, app);
                })
        .has_value();
  };
  if (!finished.result) {
    const auto& error = finished.result.error();
    using Kind = screenshot::ScreenshotError::Kind;
    if (error.kind() == Kind::Cancelled) {
      ops.close_shot_scroller(s, app);
    } else if (error.kind() == Kind::AccessibilityRequired) {
      pickers::picker_system(app).open_accessibility_settings();
      (void)reset_bar("shot-scroll-need-ax");
    } else {
      diag::log("shot scroll: err=" + error.message());
      // Where the desktop's sharing stopped, that is what the user is told.
      const char* said = error.kind() == Kind::SharingEnded ? "shot-scroll-sharing-ended" : "shot-scroll-failed";
      if (!reset_bar(said)) ops.open_shot_toast(s, manager::t(said), app);
    }
    return;
  }
  auto& outcome = *finished.result;
  if (!keeps_image(session, outcome)) {
    // The page did not move under automatic scrolling: the user may scroll it by hand.
    if (reset_bar("shot-scroll-try-manual")) ops.close_shot_scroll_preview(s, app);
    return;
  }
  state::ShotRecord shot;
  if (finished.saved) {
    if (!*finished.saved) {
      diag::log("shot scroll save: err=" + finished.saved->error().message());
      ops.close_shot_scroller(s, app);
      ops.open_shot_toast(s, manager::t("shot-scroll-failed"), app);
      return;
    }
    shot.path = **finished.saved;
  }
  shot.capture_rect = rect_of(session.region);
  shot.width = outcome.width;
  shot.height = outcome.height;
  shot.mode = screenshot::ShotCaptureMode::scrolling;
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(outcome.pixels));
  const bool truncated = outcome.full, lost = outcome.lost;
  ops.close_shot_scroller(s, app);
  ops.present_shot(s, std::move(shot), app);
  if (truncated) ops.open_shot_toast(s, manager::t("shot-scroll-truncated"), app);
  // What the user scrolled to last is not in the image: they are told, and how to get it.
  else if (lost) ops.open_shot_toast(s, manager::t("shot-scroll-lost-end"), app);
}

gui::Task<void> session_task(gui::WeakEntity<View> bar, gui::AsyncApp async, windows::StateHandle s,
                             Session session, shot_scrolling::ScrollCaptureConfig config,
                             shot_scrolling::ScrollCaptureServices services, settings::Settings snapshot) {
  auto run = async.background().run([session, config, services, snapshot] {
    Finished f{shot_scrolling::run_scroll_session(config, services), std::nullopt};
    // Saved here, off the UI thread, when the image will be kept.
    if (f.result && session.alive->load() && keeps_image(session, *f.result) &&
        snapshot.screenshot.auto_save_to_file)
      f.saved = screenshot::ScreenshotPipeline::save(f.result->pixels, f.result->width, f.result->height,
                                                     screenshot::ShotCaptureMode::scrolling, rect_of(session.region),
                                                     snapshot);
    return f;
  });
  Finished finished = co_await run;
  (void)async.update([&](gui::App& app) { finish_capture(bar, s, session, std::move(finished), app); });
}

}  // namespace

ShotScrollBarView::ShotScrollBarView(StateHandle state, screenshot::ScrollArea area, bool start_now, bool automatic,
                                     Cx& cx)
    : app(std::move(state)), region(area) {
  wake_on(cx, session_changed, [](View& v, Cx& c) {
    if (v.mirror_session()) c.notify();
  });
  wake_on(cx, escape_pressed, [](View& v, Cx& c) {
    if (!v.escape_watch) return;  // pressed as the capture ended
    diag::log("shot scroll: escape");
    v.cancel(c);
  });
  if (start_now)
    cx.spawn([automatic](gui::WeakEntity<View> self, gui::AsyncApp async) {
        return start_timer(std::move(self), async, automatic);
      }).detach();
  // A bar closed with the rest of the screenshot UI stops its session.
  cx.on_release([](View& v, gui::App&) { v.retire_session(); });
}

float ShotScrollBarView::height_for(const std::string* message) {
  if (!message) return kBarSize.height;
  gui::ResolvedText style;
  style.size = kMessageSize;
  const float text = gui::TextLayout::create(*message, style, kBarSize.width - 2 * kSide)->size().height;
  return std::max(kBarSize.height, std::ceil(kMessageTop + text + kMessageGap + kButtonsHeight + kButtonsBottom));
}

gui::WindowOptions ShotScrollBarView::window_options(const screenshot::ScrollArea& region,
                                                     const std::vector<gui::DisplayInfo>& displays) {
  gui::WindowOptions o = brand::own_popup_options(kTitle, kBarSize);
  place_popup_at(o, origin_for(region, kBarSize, displays), displays);
  return o;
}

gui::Point ShotScrollBarView::origin_for(const screenshot::ScrollArea& region, gui::Size size,
                                         const std::vector<gui::DisplayInfo>& displays) {
  const gui::Bounds area{{float(region.x), float(region.y)}, {float(region.width), float(region.height)}};
  const auto d = gui::display_of(area, displays);
  return d ? gui::place_beside(area, size, gui::work_area(*d), 8) : gui::Point{area.left(), area.bottom() + 8};
}

screenshot::ScrollArea ShotScrollBarView::read_area(const screenshot::ScrollArea& region,
                                                   const std::vector<gui::DisplayInfo>& displays) {
  // The band of the tallest bar: 48 points and a message of two lines.
  constexpr gui::Size kBand{kBarSize.width, kBarSize.height + 56};
  const auto inside = [&](float top) { return top > float(region.y) && top < float(region.y + region.height); };
  if (!inside(origin_for(region, kBarSize, displays).y)) return region;
  screenshot::ScrollArea read = region;
  read.height = std::int32_t(std::floor(origin_for(region, kBand, displays).y - 8)) - region.y;
  return read.height > 0 ? read : region;
}

void ShotScrollBarView::start_auto_capture(Cx& cx) {
  if (mode != ScrollBarMode::Idle) return;  // a session runs already
  const auto& driver = shot_scrolling::scroll_capture_services(cx.app()).driver;
  if (driver && !driver->offers_automatic()) {
    // Nothing to allow: this desktop lets no application scroll another's page.
    status = std::make_shared<const std::string>(manager::t("shot-scroll-auto-unavailable"));
  } else if (pickers::picker_system(cx.app()).accessibility_trusted() && driver) {
    mode = ScrollBarMode::Auto;
    status.reset();
    start_capture(false, cx);
  } else {
    pickers::picker_system(cx.app()).open_accessibility_settings();
    status = std::make_shared<const std::string>(manager::t("shot-scroll-need-ax"));
  }
  cx.notify();
}

void ShotScrollBarView::start_manual_capture(Cx& cx) {
  if (mode != ScrollBarMode::Idle) return;  // a session runs already
  mode = ScrollBarMode::Manual;
  status.reset();  // the manual mode's own hint
  start_capture(true, cx);
  cx.notify();
}

void ShotScrollBarView::end_escape_watch() {
  if (!escape_watch) return;
  escape_watch.reset();
  x11_win::rewatch_picker_escape();  // the scrolling picker's own watch, which ours stood over
}

void ShotScrollBarView::retire_session() {
  if (session_alive) session_alive->store(false);
  if (ctl) ctl->stop.store(true);
  session_alive.reset();
  ctl.reset();
  end_escape_watch();
  paused = false;
  lost = false;
}

void ShotScrollBarView::start_capture(bool manual, Cx& cx) {
  retire_session();
  Session session{std::make_shared<std::atomic<bool>>(true), std::make_shared<ScrollControl>(session_changed), region,
                  manual};
  session_alive = session.alive;
  ctl = session.ctl;
  auto preview = std::make_shared<screenshot::ScrollPreviewSlot>();
  const state::AppState* st = app.read(cx.app());
  if (!st) return;
  settings::Settings snapshot = st->settings;
  const bool horizontal = snapshot.screenshot.scroll_horizontal;

  gui::App& a = cx.app();
  windows::Windows& ops = windows::ops(a);
  ops.hide_home_for_shot(app, a);
  ops.set_shot_pickers_capturing(app, true, a);
  ops.open_shot_scroll_preview(app, {region.x, region.y, std::uint32_t(region.width), std::uint32_t(region.height)}, preview, horizontal, a);
  ops.hide_home_for_shot(app, a);
  cx.defer([s = app](gui::App& later) { windows::ops(later).hide_home_for_shot(s, later); });
  // What went off the screen is off it before the session reads its first frame.
  x11_win::sync_with_server();
  if (x11_win::compositor_places_windows() && x11_win::sway::available()) {
    escape_watch = x11_win::sway::KeyWatch::start("Escape", [bell = escape_pressed] { bell.ring(); });
    if (!escape_watch) diag::log("shot scroll: Escape is not watched on sway");
  }

  shot_scrolling::ScrollCaptureConfig config{read_area(region, gui::displays()), ctl, preview, 32768, horizontal,
                                             manual};
  cx.spawn([s = app, session, config, services = shot_scrolling::scroll_capture_services(a),
            snapshot = std::move(snapshot)](gui::WeakEntity<View> self, gui::AsyncApp async) {
      return session_task(std::move(self), async, s, session, config, services, snapshot);
    }).detach();
}

void ShotScrollBarView::request_stop(Cx& cx) {
  if (ctl) ctl->stop.store(true);
  cx.notify();
}

void ShotScrollBarView::cancel(Cx& cx) {
  retire_session();
  cx.defer([s = app](gui::App& a) { windows::ops(a).close_shot_scroller(s, a); });
}

void ShotScrollBarView::reset_with(std::string message, Cx& cx) {
  mode = ScrollBarMode::Idle;
  session_alive.reset();
  ctl.reset();
  end_escape_watch();
  paused = false;
  lost = false;
  status = std::make_shared<const std::string>(std::move(message));
  cx.notify();
}

bool ShotScrollBarView::mirror_session() {
  const bool was_paused = paused, was_lost = lost;
  paused = mode == ScrollBarMode::Auto && ctl && ctl->paused.load();
  lost = mode != ScrollBarMode::Idle && ctl && ctl->lost.load();
  return paused != was_paused || lost != was_lost;
}

namespace {

std::string state_label(const View& v) {
  if (v.lost) return manager::t("shot-scroll-lost");
  if (v.status) return **v.status;
  switch (v.mode) {
    case ScrollBarMode::Idle: return manager::t("shot-scroll-ready");
    case ScrollBarMode::Auto: return manager::t(v.paused ? "shot-scroll-paused" : "shot-scroll-running");
    case ScrollBarMode::Manual: return manager::t("shot-scroll-manual-hint");
  }
  return {};
}

}  // namespace

gui::Element ShotScrollBarView::render(gui::Window& window, Cx& cx) {
  if (!configured) {
    configured = true;
    x11_win::set_window_level(window);
    x11_win::raise_window(window);  // over the area picker's overlay
    window.focus(focus);
  }
  x11_win::round_window_corners(window, kPillCorner);
  const pickers::ThemePalette& p = shot_palette(app, cx.app());
  const auto call = [&](void (View::*op)(Cx&)) {
    return cx.listener<gui::ClickEvent>([op](View& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
      w.stop_propagation();
      (v.*op)(c);
      // sway gives the keyboard to a window clicked, the bar: it goes back
      // to the page under the area, whose keys scroll it.
      if (x11_win::compositor_places_windows() && x11_win::sway::available()) {
        const double x = v.region.x + v.region.width / 2.0, y = v.region.y + v.region.height / 2.0;
        c.app().background().post([x, y] {
          if (!x11_win::sway::focus_window_at(x, y)) diag::log("shot scroll: sway kept the keyboard on the bar");
        });
      }
    });
  };
  // A message (the page lost, a status) is read whole over the buttons; the
  // bar is as tall as it needs and placed again for that height, so that it
  // never grows over the area (a bar above it grows upward): on the frames
  // it would stop the page from ever matching again.
  const std::string said = state_label(*this);
  const bool message = status || lost;
  const float wanted = height_for(message ? &said : nullptr);
  if (std::abs(window.viewport_size().height - wanted) >= 1) {
    const gui::Size size{window.viewport_size().width, wanted};
    window.resize_to_content(size);
    if (const gui::Point at = origin_for(region, size, gui::displays()); at != window.native_bounds().origin)
      window.move_to(at);
  }
  auto label = gui::div().id(kLabel).text_size(kMessageSize).text_color(message ? p.text_muted() : p.text());
  auto row = gui::div().id("shot-scroll-buttons").flex_row().items_center().gap(8);
  if (message) {
    row.w_full().h(kButtonsHeight).justify_end();
    label.w_full().child(gui::text(said));
  } else {
    row.size_full();
    label.flex_1().truncate().child(gui::text(said));
    row.child(std::move(label));
  }
  switch (mode) {
    case ScrollBarMode::Idle:
      row.child(shot_button(kStart, manager::t("shot-scroll-start"), true, p, call(&View::start_auto_capture)));
      row.child(shot_button(kManual, manager::t("shot-scroll-manual-start"), false, p, call(&View::start_manual_capture)));
      row.child(shot_button(kCancel, manager::t("common-cancel"), false, p, call(&View::cancel)));
      break;
    case ScrollBarMode::Auto:
      row.child(shot_button(kStop, manager::t("shot-scroll-stop"), true, p, call(&View::request_stop)));
      row.child(shot_button(kCancel, manager::t("common-cancel"), false, p, call(&View::cancel)));
      break;
    case ScrollBarMode::Manual:
      row.child(shot_button(kDone, manager::t("shot-scroll-done"), true, p, call(&View::request_stop)));
      row.child(shot_button(kCancelManual, manager::t("common-cancel"), false, p, call(&View::cancel)));
      break;
  }
  auto pill = gui::div()
                  .id("shot-scroll-pill")
                  .size_full()
                  .px(kSide)
                  .rounded(kPillCorner)
                  .bg(p.panel())
                  .border(1)
                  .border_color(p.border())
                  .flex_col();
  if (message) pill.pt(kMessageTop).pb(kButtonsBottom).gap(kMessageGap).child(std::move(label));
  pill.child(std::move(row));
  return gui::div()
      .id(kRoot)
      .track_focus(focus)
      .size_full()
      .on_key_down(cx.listener<gui::KeyDownEvent>([](View& v, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
        if (e.key != "escape") return;
        w.stop_propagation();
        v.cancel(c);
      }))
      .child(std::move(pill));
}

}  // namespace pivra::shot_windows
