#include "ui/shot_windows/countdown_view.h"

#include "gui/appearance.h"
#include "gui/task.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/toolkit/icons.h"
#include "ui/services/brand.h"

namespace pivra::shot_windows {

namespace {

using View = ShotCountdownView;
using Cx = gui::Context<ShotCountdownView>;

constexpr gui::Size kPillSize{360, 44};
constexpr float kIconSize = 16, kGap = 8, kTextSize = 14, kPadding = 16;

gui::Task<void> countdown_task(gui::WeakEntity<View> self, gui::AsyncApp async, StateHandle s) {
  for (;;) {
    std::chrono::milliseconds every{1000};
    (void)async.update([&](gui::App& a) { every = countdown_timing(a).tick; });
    auto wait = gui::sleep_for(every);
    co_await wait;
    View::Tick step = View::Tick::Ended;
    View::Shot shot;
    (void)async.update(self, [&](View& v, Cx& cx) {
      step = v.tick(cx);
      if (step == View::Tick::Finished) shot = v.shot;
    });
    if (step == View::Tick::Ended) co_return;  // called off, replaced, or its window gone
    if (step == View::Tick::Finished) {
      co_await take_timed_shot(async, s, std::move(shot));
      co_return;
    }
  }
}

}  // namespace

CountdownTiming& countdown_timing(gui::App& app) {
  if (auto* t = app.try_global<CountdownTiming>()) return *t;
  app.set_global(CountdownTiming{});
  return *app.try_global<CountdownTiming>();
}

gui::Task<void> take_timed_shot(gui::AsyncApp async, StateHandle s, ShotCountdownView::Shot shot) {
  std::chrono::milliseconds settle{80};
  (void)async.update([&](gui::App& a) {
    windows::ops(a).close_shot_countdown(s, a);
    settle = countdown_timing(a).settle;
  });
  // The closed pill leaves the screen before the still is taken.
  auto wait = gui::sleep_for(settle);
  co_await wait;
  (void)async.update([&](gui::App& a) {
    (void)s.update(a, [&](state::AppState& st, gui::Context<state::AppState>&) { st.pending_shot_action = shot.action; });
    windows::Windows& w = windows::ops(a);
    if (shot.area) w.run_shot_capture_area(s, {shot.area->x, shot.area->y, shot.area->width, shot.area->height}, a);
    else w.capture_fullscreen_on(s, 0, a);
  });
}

ShotCountdownView::ShotCountdownView(StateHandle app, std::uint32_t secs, std::uint64_t gen, Shot what, Cx& cx)
    : seconds(clamp_timed_delay(secs)), generation(gen), shot(std::move(what)), app_(std::move(app)) {
  cx.spawn([s = app_](gui::WeakEntity<View> self, gui::AsyncApp async) {
      return countdown_task(std::move(self), std::move(async), s);
    }).detach();
}

gui::WindowOptions ShotCountdownView::window_options(std::optional<gui::Point> pointer,
                                                     const std::vector<gui::DisplayInfo>& displays) {
  gui::WindowOptions o = ShotToastView::window_options(pointer, displays);
  brand::name_own_window(o, kTitle);
  o.focus = true;
  return o;
}

ShotCountdownView::Tick ShotCountdownView::tick(Cx& cx) {
  const state::AppState* st = app_.read(cx.app());
  if (!st || st->timed_shot_generation != generation) return Tick::Ended;
  if (seconds < 2) return Tick::Finished;
  --seconds;
  cx.notify();
  return Tick::Counting;
}

gui::Element ShotCountdownView::render(gui::Window& window, Cx& cx) {
  const std::string text = manager::t_with_u32("shot-timed-countdown", "secs", seconds);
  if (!placed) {
    placed = true;
    window.focus(focus);
    gui::ResolvedText style;
    style.size = kTextSize;
    style.weight = 500;
    const float text_width = gui::TextLayout::create(text, style, std::nullopt)->size().width;
    raise_pill_window(window, text_width + kIconSize + kGap + 2 * kPadding, kPillSize);
  }
  // The desktop's appearance, not the theme setting.
  const bool dark = gui::window_appearance(cx.app()) == gui::Appearance::Dark;
  const gui::Rgba pill = dark ? gui::rgba(0x2C2C2EE6) : gui::rgba(0x1D1D1FE6);
  return gui::div()
      .id(kRoot)
      .track_focus(focus)
      .size_full()
      .flex_row()
      .items_center()
      .justify_center()
      .on_key_down([s = app_](const gui::KeyDownEvent& e, gui::Window& w, gui::App& a) {
        if (e.key != "escape") return;
        w.stop_propagation();
        a.defer([s](gui::App& app) { windows::ops(app).cancel_timed_shot(s, app); });
      })
      .child(gui::div()
                 .id("shot-countdown-pill")
                 .h_full()
                 .px(kPadding)
                 .rounded(9999)
                 .bg(pill)
                 .flex_row()
                 .items_center()
                 .gap(kGap)
                 .child(toolkit::icon(toolkit::Icon::Clock, gui::rgba(0xFFFFFFCC), kIconSize))
                 .child(gui::text(text).id(kText).text_size(kTextSize).font_weight(500).text_color(gui::rgba(0xFFFFFFE6))));
}

}  // namespace pivra::shot_windows
