#include "ui/app/quit.h"

#include <QCoreApplication>

#include "base/diag.h"
#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tray.h"
#include "ui/entry/quit_signals.h"
#include "ui/services/brand.h"

namespace pivra::lib {

using state::AppState;
using state::RecordingPhase;

namespace {

// Said while the quit waits for the save.
struct QuitWaitView {
  std::string text;

  gui::Element render(gui::Window&, gui::Context<QuitWaitView>&) {
    return gui::div()
        .id("quit-wait")
        .size_full()
        .flex_row()
        .items_center()
        .justify_center()
        .bg(gui::rgb(0x1f1f24))
        .child(gui::text(text).id("quit-wait-text").text_color(gui::white()).text_size(14));
  }
};

// Said when the settings still did not save at the quit: the changes go with
// the process, and the user reads so before it ends (its Quit button, or the
// window closed). The watchdog waits meanwhile.
struct QuitUnsavedView {
  std::string text;
  std::shared_ptr<x11_win::QuitHold> hold;

  gui::Element render(gui::Window&, gui::Context<QuitUnsavedView>& cx) {
    auto quit = cx.listener<gui::ClickEvent>(
        [](QuitUnsavedView&, const gui::ClickEvent&, gui::Window&, gui::Context<QuitUnsavedView>& c) { c.app().quit(); });
    return gui::div()
        .id("quit-unsaved")
        .size_full()
        .flex_col()
        .gap(16)
        .p(20)
        .bg(gui::rgb(0x1f1f24))
        .child(gui::text(text).id("quit-unsaved-text").text_color(gui::white()).text_size(13))
        .child(gui::div().flex_row().justify_end().child(
            gui::div()
                .id("quit-unsaved-quit")
                .px(16)
                .h(28)
                .rounded(6)
                .flex_row()
                .items_center()
                .bg(gui::rgb(0x0a84ff))
                .cursor_pointer()
                .child(gui::text(manager::t("menu-quit")).text_color(gui::white()).text_size(13))
                .on_click(std::move(quit))));
  }
};

void tell_unsaved_then_quit(gui::App& app, std::string text) {
  gui::WindowOptions options;
  options.title = brand::kProductName;
  options.size = {440, 150};
  options.resizable = false;
  options.minimizable = false;
  auto opened = gui::open_window<QuitUnsavedView>(app, options, [&](gui::Window& w, gui::App& a) {
    w.on_closed([](gui::App& closing) { closing.quit(); });
    return a.new_entity<QuitUnsavedView>(
        [&] { return QuitUnsavedView{std::move(text), std::make_shared<x11_win::QuitHold>()}; });
  });
  if (!opened) app.quit();
}

std::optional<gui::WindowHandle<QuitWaitView>> open_wait_window(gui::App& app) {
  gui::WindowOptions options;
  options.title = brand::kProductName;
  options.size = {260, 64};
  options.resizable = false;
  options.minimizable = false;
  options.focus = false;
  auto opened = gui::open_window<QuitWaitView>(app, options, [](gui::Window&, gui::App& a) {
    return a.new_entity<QuitWaitView>([] { return QuitWaitView{manager::t("record-saving")}; });
  });
  if (!opened) return std::nullopt;
  return *opened;
}

void leave_when_saved(gui::App& app, std::optional<gui::WindowHandle<QuitWaitView>> message) {
  const AppState* s = state::app_state(app).read(app);
  if (s && save_in_progress(*s)) {
    app.foreground().post_after(std::chrono::milliseconds(50), [&app, message] {
      leave_when_saved(app, message);
    });
    return;
  }
  if (message)
    if (gui::Window* w = message->window(app)) w->close();
  if (s && s->save_failure) {
    std::string told = manager::t_with_error("error-settings-save-at-quit", s->save_failure->error);
    diag::log("quit: the settings were not saved: " + told);
    tell_unsaved_then_quit(app, std::move(told));
    return;
  }
  diag::log("quit: nothing left to save");
  app.quit();
}

}  // namespace

bool save_in_progress(const AppState& s) {
  return s.phase == RecordingPhase::Saving || s.phase == RecordingPhase::Starting || s.busy || s.settings_saving();
}

void save_recording_now(gui::App& app) {
  auto state = state::app_state(app);
  (void)state.update(app, [](AppState& s, gui::Context<AppState>& cx) {
    switch (s.phase) {
      case RecordingPhase::Recording:
        if (s.segment_anchor) s.fold_running_stretch();
        s.begin_save(cx);
        break;
      case RecordingPhase::Paused: s.begin_save(cx); break;
      // Nothing recorded yet: the start gives up, the countdown ends.
      case RecordingPhase::Starting: s.cancel_requested = true; break;
      case RecordingPhase::Countdown: s.cancel_countdown(cx); break;
      case RecordingPhase::Idle:
      case RecordingPhase::Saving: break;
    }
    cx.notify();
  });
  shut_down_shot_hotkeys(app);
}

void quit_app(gui::App& app) {
  diag::log("quit: begin");
  save_recording_now(app);
  // Settings whose last save failed get one more try before they are lost.
  (void)state::app_state(app).update(app, [](AppState& s, gui::Context<AppState>& cx) {
    if (s.save_failure && !s.settings_saving()) s.persist_settings(cx);
  });
  begin_native_quit(app);
  const AppState* s = state::app_state(app).read(app);
  if (s && save_in_progress(*s)) {
    diag::log("quit: waiting for the recording to be saved");
    leave_when_saved(app, open_wait_window(app));
    return;
  }
  if (s && s->save_failure) {
    leave_when_saved(app, std::nullopt);
    return;
  }
  app.quit();
}

void install_quit_hook(gui::App& app) {
  // A signal the busy UI thread cannot take up is answered without it.
  ui::set_unanswered_quit({&x11_win::quit_begun, &x11_win::quit_without_ui});
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&app] {
    save_recording_now(app);
    begin_native_quit(app);
  });
}

void begin_native_quit(gui::App& app) {
  remove_tray(app);
  auto* slot = app.try_global<NativeQuitSlot>();
  if (!slot || !slot->quit) {
    app.set_global(NativeQuitSlot{std::make_shared<x11_win::OrderlyQuit>()});
    slot = app.try_global<NativeQuitSlot>();
  }
  slot->quit->begin();
}

}  // namespace pivra::lib
