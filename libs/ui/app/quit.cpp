#include "ui/app/quit.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "base/part_file.h"
#include "model/jobs/running_exports.h"
#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tray.h"
#include "ui/app/windows.h"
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

// A button of a quit notice, and what it does.
struct QuitChoice {
  std::string id;
  std::string label;
  void (*chosen)(gui::App&);
  bool main = false;    // the blue one
  bool closes = true;   // false where the choice ends the application itself
};

// Said before or at the end of a quit, with its buttons: the settings that
// still did not save (the changes go with the process, and the user reads
// so before it ends), an export still running (finish it, or cancel it and
// remove what it wrote). The watchdog waits meanwhile.
struct QuitNoticeView {
  std::string text;
  std::vector<QuitChoice> choices;
  std::shared_ptr<x11_win::QuitHold> hold;

  gui::Element render(gui::Window&, gui::Context<QuitNoticeView>& cx) {
    auto row = gui::div().flex_row().justify_end().gap(8);
    for (const QuitChoice& choice : choices) {
      auto chosen = cx.listener<gui::ClickEvent>(
          [f = choice.chosen, closes = choice.closes](QuitNoticeView&, const gui::ClickEvent&, gui::Window& w,
                                                       gui::Context<QuitNoticeView>& c) {
            // The choice is made before the window goes, so that its closing
            // is not taken for a notice dismissed.
            f(c.app());
            if (closes) w.close();
          });
      row = std::move(row).child(gui::div()
                                     .id(choice.id)
                                     .px(16)
                                     .h(28)
                                     .rounded(6)
                                     .flex_row()
                                     .items_center()
                                     .bg(gui::rgb(choice.main ? 0x0a84ff : 0x3a3a40))
                                     .cursor_pointer()
                                     .child(gui::text(choice.label).text_color(gui::white()).text_size(13))
                                     .on_click(std::move(chosen)));
    }
    return gui::div()
        .id("quit-notice")
        .size_full()
        .flex_col()
        .gap(16)
        .p(20)
        .bg(gui::rgb(0x1f1f24))
        .child(gui::text(text).id("quit-notice-text").text_color(gui::white()).text_size(13))
        .child(std::move(row));
  }
};

// `on_closed` runs when the window goes without a choice.
bool open_quit_notice(gui::App& app, std::string text, std::vector<QuitChoice> choices, void (*on_closed)(gui::App&),
                      bool hold) {
  gui::WindowOptions options;
  options.title = brand::kProductName;
  options.size = {460, 150};
  options.resizable = false;
  options.minimizable = false;
  auto opened = gui::open_window<QuitNoticeView>(app, options, [&](gui::Window& w, gui::App& a) {
    w.on_closed([on_closed](gui::App& closing) {
      if (on_closed) on_closed(closing);
    });
    return a.new_entity<QuitNoticeView>([&] {
      return QuitNoticeView{std::move(text), std::move(choices),
                            hold ? std::make_shared<x11_win::QuitHold>() : nullptr};
    });
  });
  return opened.has_value();
}

void just_quit(gui::App& app) { app.quit(); }

void tell_unsaved_then_quit(gui::App& app, std::string text) {
  if (!open_quit_notice(app, std::move(text), {{"quit-unsaved-quit", manager::t("menu-quit"), &just_quit, true, false}},
                        &just_quit, true))
    app.quit();
}

// What the user chose for the exports still running when they quit.
struct ExportsAtQuit {
  bool asking = false;
  bool answered = false;
  bool cancelled = false;
};

ExportsAtQuit& exports_at_quit(gui::App& app) {
  if (!app.has_global<ExportsAtQuit>()) app.set_global(ExportsAtQuit{});
  return *app.try_global<ExportsAtQuit>();
}

void quit_finishing_exports(gui::App& app) {
  exports_at_quit(app) = {false, true, false};
  diag::log("quit: the running exports finish first");
  quit_app(app);
}

void quit_cancelling_exports(gui::App& app) {
  exports_at_quit(app) = {false, true, true};
  diag::log("quit: cancelling the running exports");
  job::cancel_running_exports();
  quit_app(app);
}

void stay_with_exports(gui::App& app) {
  if (exports_at_quit(app).asking) diag::log("quit: declined while an export runs");
  exports_at_quit(app).asking = false;
}

// Quit while an export runs: finish it first, or cancel it (what it wrote
// removed); closing the notice keeps the application running.
void ask_about_exports(gui::App& app) {
  if (exports_at_quit(app).asking) return;
  exports_at_quit(app).asking = true;
  diag::log("quit: asking about the running exports");
  const bool opened = open_quit_notice(
      app, manager::t("quit-export-running"),
      {{"quit-export-cancel", manager::t("quit-export-cancel-quit"), &quit_cancelling_exports},
       {"quit-export-finish", manager::t("quit-export-finish-quit"), &quit_finishing_exports, true}},
      &stay_with_exports, false);
  if (!opened) quit_cancelling_exports(app);
}

std::optional<gui::WindowHandle<QuitWaitView>> open_wait_window(gui::App& app, const char* text_id) {
  gui::WindowOptions options;
  options.title = brand::kProductName;
  options.size = {300, 64};
  options.resizable = false;
  options.minimizable = false;
  options.focus = false;
  auto opened = gui::open_window<QuitWaitView>(app, options, [&](gui::Window&, gui::App& a) {
    return a.new_entity<QuitWaitView>([&] { return QuitWaitView{manager::t(text_id)}; });
  });
  if (!opened) return std::nullopt;
  return *opened;
}

// How long a logout waits for cancelled exports to end before it removes
// their files itself.
constexpr auto kCancelledExportsWait = std::chrono::seconds(5);

struct QuitWait {
  std::optional<gui::WindowHandle<QuitWaitView>> message;
  std::shared_ptr<x11_win::QuitHold> exports_hold;
  std::chrono::steady_clock::time_point exports_deadline = std::chrono::steady_clock::time_point::max();
};

void leave_when_saved(gui::App& app, QuitWait wait) {
  const AppState* s = state::app_state(app).read(app);
  bool exporting = job::running_exports() > 0;
  if (exporting && std::chrono::steady_clock::now() >= wait.exports_deadline) {
    diag::log("quit: the cancelled exports did not end in time; their files are removed");
    base::remove_held_parts();
    exporting = false;
  }
  if ((s && save_in_progress(*s)) || exporting) {
    app.foreground().post_after(std::chrono::milliseconds(50), [&app, wait] { leave_when_saved(app, wait); });
    return;
  }
  if (wait.exports_hold) {
    diag::log("quit: the exports have ended");
    wait.exports_hold->release();
  }
  if (wait.message)
    if (gui::Window* w = wait.message->window(app)) w->close();
  if (s && s->save_failure) {
    std::string told = manager::t_with_error("error-settings-save-at-quit", s->save_failure->error);
    diag::log("quit: the settings were not saved: " + told);
    tell_unsaved_then_quit(app, std::move(told));
    return;
  }
  diag::log("quit: nothing left to save");
  app.quit();
}

// Held while the quit waits for exports; when the UI thread cannot answer a
// signal, the quit without it cancels them and waits a while for their
// files to go.
std::shared_ptr<x11_win::QuitHold> hold_for_exports() {
  auto hold = std::make_shared<x11_win::QuitHold>();
  hold->set_wind_up([] {
    job::cancel_running_exports();
    const auto deadline = std::chrono::steady_clock::now() + kCancelledExportsWait;
    while (job::running_exports() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    base::remove_held_parts();
  });
  return hold;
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
  const bool exporting = job::running_exports() > 0;
  // A logout waits for no answer: the exports are cancelled.
  const bool signalled = ui::quit_signal() != 0;
  if (exporting && !signalled && !exports_at_quit(app).answered) {
    ask_about_exports(app);
    return;
  }
  diag::log("quit: begin");
  if (exporting && signalled) {
    exports_at_quit(app) = {false, true, true};
    diag::log("quit: cancelling the running exports");
    job::cancel_running_exports();
  }
  save_recording_now(app);
  // Settings whose last save failed get one more try before they are lost.
  (void)state::app_state(app).update(app, [](AppState& s, gui::Context<AppState>& cx) {
    if (s.save_failure && !s.settings_saving()) s.persist_settings(cx);
  });
  QuitWait wait;
  const char* waiting_for = "record-saving";
  if (exporting) {
    wait.exports_hold = hold_for_exports();
    waiting_for = "quit-export-finishing";
    if (exports_at_quit(app).cancelled) {
      wait.exports_deadline = std::chrono::steady_clock::now() + kCancelledExportsWait;
      waiting_for = "quit-export-cancelling";
    }
  }
  begin_native_quit(app);
  const AppState* s = state::app_state(app).read(app);
  if ((s && save_in_progress(*s)) || exporting) {
    if (s && save_in_progress(*s)) diag::log("quit: waiting for the recording to be saved");
    if (exporting) diag::log("quit: waiting for the exports to end");
    wait.message = open_wait_window(app, s && save_in_progress(*s) ? "record-saving" : waiting_for);
    leave_when_saved(app, std::move(wait));
    return;
  }
  if (s && s->save_failure) {
    leave_when_saved(app, std::move(wait));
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
    // Whatever still writes a part file now goes with the process: its file too.
    base::remove_held_parts();
  });
}

void begin_native_quit(gui::App& app) {
  remove_tray(app);
  // Before the windows go: nothing drawn in one is lost with it.
  if (auto state = state::app_state(app); state.read(app)) windows::ops(app).keep_open_annotations(state, app);
  auto* slot = app.try_global<NativeQuitSlot>();
  if (!slot || !slot->quit) {
    app.set_global(NativeQuitSlot{std::make_shared<x11_win::OrderlyQuit>()});
    slot = app.try_global<NativeQuitSlot>();
  }
  slot->quit->begin();
}

}  // namespace pivra::lib
