#include "ui/companion/permissions_view.h"

#include <memory>
#include <thread>

#include "capture/backends/backend.h"
#include "gui/executor.h"
#include "gui/window_keys.h"
#include "i18n/manager.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/pickers/palette.h"
#include "ui/state/capture_consent.h"
#include "ui/state/desktop.h"
#include "ui/companion/view_basics.h"
#include "ui/services/brand.h"
#include "ui/toolkit/icons.h"

namespace pivra::companion {

using capture::PermissionKind;
using capture::PermissionState;
using namespace std::chrono_literals;

const std::array<PermissionRowSpec, 4> kPermissionRows{{
    {PermissionKind::ScreenRecording, "perm-screen-audio-title", "perm-screen-audio-desc", "perm-screen-path",
     "grant-screen", "perm-screen-check"},
    {PermissionKind::Microphone, "common-microphone", "perm-mic-desc", "perm-mic-path", "grant-mic",
     "perm-mic-check"},
    {PermissionKind::Camera, "common-camera", "perm-camera-desc", "perm-camera-path", "grant-cam",
     "perm-camera-check"},
    {PermissionKind::InputMonitoring, "perm-input-monitoring", "perm-input-desc", "perm-input-path", "grant-tap",
     "perm-input-check"},
}};

namespace {

PermissionState state_of(const capture::PermissionRoduzeda& p, PermissionKind kind) {
  switch (kind) {
    case PermissionKind::ScreenRecording: return p.screen_recording;
    case PermissionKind::Microphone: return p.microphone;
    case PermissionKind::Camera: return p.camera;
    case PermissionKind::InputMonitoring: return p.input_monitoring;
  }
  return PermissionState::NotDetermined;
}

// A coroutine of its own, not a capturing lambda: its arguments live in its frame.
gui::Task<void> camera_count_task(gui::WeakEntity<PermissionsView> self, gui::AsyncApp async,
                                  std::shared_ptr<state::Desktop> desktop) {
  auto listing = async.background().run([desktop] { return desktop->camera_devices().size(); });
  const std::size_t count = co_await listing;
  (void)async.update(self, [&](PermissionsView& v, gui::Context<PermissionsView>& c) { v.cameras_counted(count, c); });
}

std::uint8_t bit(PermissionKind kind) { return std::uint8_t(1u << static_cast<unsigned>(kind)); }

// What to check when no settings page could be opened. Screen capture is
// the session's to grant: its back end says why it is not.
std::string check_text(const PermissionRowSpec& row) {
  if (row.kind == PermissionKind::ScreenRecording) {
    if (std::string_view why = capture::backend::current().denied_message(); !why.empty()) return std::string(why);
  }
  return manager::t(row.check_id);
}

// A footer button; `on_click` empty draws it inert: a plain grey button
// with the muted text, which stays readable (a faded accent would not).
gui::Element footer_button(const char* id, const char* label_id, bool primary, const pickers::ThemePalette& p,
                           gui::Listener<gui::ClickEvent> on_click) {
  if (!on_click) primary = false;
  auto button = gui::div()
                    .id(id)
                    .h(36)
                    .px(18)
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .rounded(8)
                    .bg(primary ? p.accent() : p.control())
                    .text_size(13)
                    .font_weight(500)
                    // p.inverse(): readable on either theme's accent
                    .text_color(primary ? p.inverse() : on_click ? p.text() : p.text_muted())
                    .child(gui::text(manager::t(label_id)));
  if (!on_click) return button;
  const gui::Rgba hover = primary ? p.colors[14] /* accent hover */ : p.hover();
  return std::move(button)
      .cursor_pointer()
      .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
      .on_click(std::move(on_click));
}

}  // namespace

PermissionsView::PermissionsView(windows::StateHandle s, bool onboarding_flag, gui::Context<PermissionsView>& cx)
    : state(std::move(s)), onboarding(onboarding_flag) {
  // This window keeps the taskbar entry while it is open.
  windows::follow_taskbar_rule(state, cx);

  const state::AppState* st = state.read(cx);
  const auto consent = st ? state::capture_consent(*st) : nullptr;
  portal_asks = consent && consent->capture_start_asks();
  // Asking for input observation may block on a system prompt: never on the
  // UI thread. A portal desktop has nothing to ask for it.
  if (st && !portal_asks && st->permissions.input_monitoring != PermissionState::Granted)
    std::thread([] { capture::permissions::request(PermissionKind::InputMonitoring); }).detach();

  observing_ = cx.observe(state, [](PermissionsView&, gui::Entity<state::AppState>, gui::Context<PermissionsView>& c) {
    c.notify();
  });
  if (onboarding) {
    cx.on_release([state = state](PermissionsView&, gui::App& app) {
      app.defer([state](gui::App& a) { windows::ops(a).open_record_bar(state, a); });
    });
  }
  count_cameras(cx);
  repeat_every(cx, 1s, [](PermissionsView& v, gui::Context<PermissionsView>& c) { v.poll(c); });
}

gui::WindowOptions PermissionsView::window_options() {
  gui::WindowOptions o =
      fixed_window(manager::t("common-permissions-settings"), gui::WindowKind::Normal, {640, 640}, true);
  o.centered = true;
  o.min_size = gui::Size{360, 360};
  return o;
}

void PermissionsView::poll(gui::Context<PermissionsView>& cx) {
  (void)state.update(cx, [](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.refresh_permissions(scx);
    scx.notify();
  });
  // Hotkeys start working as soon as input observation is allowed.
  lib::keep_shot_hotkeys_alive(cx);
  // A camera plugged in or out shows within about a second.
  count_cameras(cx);
}

void PermissionsView::cameras_counted(std::size_t count, gui::Context<PermissionsView>& cx) {
  counting_cameras_ = false;
  if (cameras_found_ == count) return;
  cameras_found_ = count;
  cx.notify();
}

void PermissionsView::count_cameras(gui::Context<PermissionsView>& cx) {
  const state::AppState* st = state.read(cx);
  if (!st || counting_cameras_) return;
  counting_cameras_ = true;
  cx.spawn([desktop = st->services().desktop](gui::WeakEntity<PermissionsView> self, gui::AsyncApp async) {
      return camera_count_task(std::move(self), std::move(async), desktop);
    }).detach();
}

void PermissionsView::grant(PermissionKind kind, gui::Context<PermissionsView>& cx) {
  if (portal_asks && kind == PermissionKind::ScreenRecording) {
    // The desktop's screen-sharing dialog is the permission: it is asked off
    // the UI thread, and the poll shows its answer.
    if (const state::AppState* st = state.read(cx))
      if (auto consent = state::capture_consent(*st))
        gui::BackgroundExecutor::shared().post([consent] { consent->request_screen_capture(); });
    return;
  }
  capture::permissions::request(kind);
  // Screen capture is the session's to grant, whatever a settings page says.
  const bool opened = capture::permissions::open_privacy_settings(kind);
  if (!opened || kind == PermissionKind::ScreenRecording) explained_ |= bit(kind);
  (void)state.update(cx, [](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.refresh_permissions(scx);
    scx.notify();
  });
  cx.notify();
}

void PermissionsView::finish(gui::Window& window, gui::Context<PermissionsView>& cx) {
  (void)state.update(cx, [](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.general.permissions_prompted = true;
    // The flag stays set in memory; the window closes, so a failure shows on the bar.
    st.persist_settings(scx);
    st.window_slots.permissions.reset();
  });
  windows::ops(cx).open_record_bar(state, cx);
  window.close();
}

gui::Element PermissionsView::permission_row(const PermissionRowSpec& row, PermissionState st, bool last,
                                             const pickers::ThemePalette& p,
                                             gui::Context<PermissionsView>& cx) {
  const std::size_t k = static_cast<std::size_t>(row.kind);
  // No camera is connected: nothing to allow or to ask for.
  const bool absent = row.kind == PermissionKind::Camera && cameras_found_ == std::size_t{0};
  const bool granted = st == PermissionState::Granted && !absent;
  const gui::Rgba status = absent    ? p.text_faint()
                           : granted ? p.success()
                           : st == PermissionState::Denied ? p.error()
                                                           : p.accent();

  auto dot = gui::div().id("perm-dot", k).size(8).rounded_full().bg(status).flex_row().items_center().justify_center();
  if (granted) dot.child(toolkit::icon(toolkit::Icon::Check, p.success(), 8));

  auto texts = gui::div()
                   .flex_col()
                   .flex_1()
                   .gap(2)
                   .child(gui::text(manager::t(row.title_id)).text_size(14).text_color(p.text()))
                   .child(gui::text(manager::t(row.desc_id)).text_size(12).text_color(p.text_muted()));
  // Where it is granted: on a portal desktop its dialog for the screen, and
  // a settings pane only where the desktop has a settings tool to show it.
  const bool screen = row.kind == PermissionKind::ScreenRecording;
  if (portal_asks && screen)
    texts.child(gui::text(manager::t("perm-screen-path-portal")).id("perm-path", k).text_size(11).text_color(p.text_faint()));
  else if (!portal_asks || capture::permissions::privacy_settings_available())
    texts.child(gui::text(manager::t(row.path_id)).id("perm-path", k).text_size(11).text_color(p.text_faint()));
  if (!granted && !absent && (explained_ & bit(row.kind)))
    texts.child(gui::text(check_text(row)).id("perm-check", k).text_size(11).text_color(p.warning()));

  auto side = gui::div().flex_col().items_end().gap(4).flex_shrink_0();
  if (absent) {
    side.child(gui::text(manager::t("perm-camera-none")).id("perm-absent", k).text_size(12).text_color(p.text_muted()));
  } else if (granted) {
    side.child(gui::text(manager::t("perm-allowed")).id("perm-allowed", k).text_size(12).text_color(p.success()));
  } else {
    if (!(portal_asks && screen))
      side.child(gui::text(manager::t_with_str("perm-check-app", "app_name", kPermissionsAppName))
                     .text_size(11)
                     .text_color(p.accent()));
    const char* label = st == PermissionState::Denied ? "perm-not-detected" : "common-grant-access";
    const gui::Rgba hover_text = p.text(), hover_bg = p.hover();
    side.child(gui::div()
                   .id(row.button_id)
                   .h(36)
                   .px(14)
                   .flex_row()
                   .items_center()
                   .rounded(8)
                   .border(1)
                   .border_color(p.hairline())
                   .text_size(13)
                   .text_color(p.text_muted())
                   .cursor_pointer()
                   .hover([hover_bg, hover_text](gui::StyleRefinement& s) { s.bg(hover_bg).text_color(hover_text); })
                   .on_click(cx.listener<gui::ClickEvent>(
                       [kind = row.kind](PermissionsView& v, const gui::ClickEvent&, gui::Window&,
                                         gui::Context<PermissionsView>& c) { v.grant(kind, c); }))
                   .child(gui::text(manager::t(label))));
  }

  auto r = gui::div()
               .id("perm-row", k)
               .flex_row()
               .items_center()
               .gap(12)
               .px(16)
               .py(12)
               .child(std::move(dot))
               .child(std::move(texts))
               .child(std::move(side));
  if (!last) r.border_b(1).border_color(p.hairline());
  return r;
}

gui::Element PermissionsView::render(gui::Window& w, gui::Context<PermissionsView>& cx) {
  const state::AppState* st = state.read(cx);
  const capture::PermissionRoduzeda snapshot = st ? st->permissions : capture::PermissionRoduzeda{};
  const pickers::ThemePalette& p = pickers::palette_for(st ? st->settings.general.theme : settings::Theme::dark, cx);

  auto list = gui::div().id("perm-list").flex_col().border(1).border_color(p.hairline()).rounded(10);
  // A portal desktop never shows applications clicks and keys: no row that
  // could never turn green.
  std::vector<const PermissionRowSpec*> rows;
  for (const PermissionRowSpec& row : kPermissionRows)
    if (!st || state::permission_applies(*st, row.kind)) rows.push_back(&row);
  for (std::size_t i = 0; i < rows.size(); ++i)
    list.child(permission_row(*rows[i], state_of(snapshot, rows[i]->kind), i + 1 == rows.size(), p, cx));

  auto footer = gui::div().id("perm-footer").flex_row().items_center().gap(10).mt(4);
  if (onboarding) {
    auto on_finish = [&] {
      return cx.listener<gui::ClickEvent>([](PermissionsView& v, const gui::ClickEvent&, gui::Window& w,
                                             gui::Context<PermissionsView>& c) { v.finish(w, c); });
    };
    const bool screen = snapshot.screen_recording == PermissionState::Granted;
    if (!screen)
      footer.child(gui::text(manager::t("perm-screen-required"))
                       .id("perm-screen-required")
                       .text_size(12)
                       .text_color(p.warning()));
    footer.child(gui::div().flex_1())
        .child(footer_button("perm-skip", "common-skip", false, p, on_finish()))
        .child(footer_button("perm-start", "perm-get-started", true, p, screen ? on_finish() : nullptr));
  } else {
    footer.child(gui::div().flex_1())
        .child(footer_button("perm-done", "common-done", true, p,
                             [](const gui::ClickEvent&, gui::Window& w, gui::App&) { w.close(); }));
  }

  // Return: Get Started once it may be pressed, else Done.
  w.set_keys(gui::window_keys(p.accent(), p.panel(), onboarding ? "perm-start" : "perm-done"));
  return gui::div()
      .id("permissions")
      .size_full()
      .flex_col()
      .gap(14)
      .p(24)
      .bg(p.panel())
      .text_color(p.text())
      .child(gui::div()
                 .id("perm-header")
                 .flex_row()
                 .items_center()
                 .gap(12)
                 .child(brand::logo(32))
                 .child(gui::div()
                            .flex_col()
                            .flex_1()
                            .gap(4)
                            .child(gui::text(manager::t("common-permissions-settings")).text_size(18).text_color(p.text()))
                            .child(gui::text(manager::t(portal_asks ? "perm-intro-portal" : "perm-intro"))
                                       .text_size(13)
                                       .text_color(p.text_muted()))))
      .child(gui::text(manager::t_with_str(portal_asks ? "perm-grant-hint-portal" : "perm-grant-hint", "app_name",
                                           kPermissionsAppName))
                 .id("perm-grant-hint")
                 .text_size(12)
                 .text_color(p.text_muted()))
      .child(std::move(list))
      .child(std::move(footer));
}

}  // namespace pivra::companion
