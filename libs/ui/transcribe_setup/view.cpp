// The set-up window's state: its handlers, the settings they save, and the
// three pieces of work it hands off the UI thread (the tool lookup, the key
// check, the model download with its progress poll).

#include "ui/transcribe_setup/view.h"

#include <thread>

#include "base/ascii.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/transcription/transcribe_job.h"
#include "ui/toolkit/selectable.h"

namespace pivra::transcribe_setup {

using Cx = TranscribeSetupView::Cx;
using Weak = gui::WeakEntity<TranscribeSetupView>;
using settings::TranscriptionProvider;
using settings::WhisperModel;

namespace {

gui::Task<void> look_up_task(Weak self, gui::AsyncApp async, std::optional<std::string> custom, WhisperModel model) {
  auto look = async.background().run([custom, model] {
    return ToolLookup{custom, model, transcribe::find_whisper_cli(custom), transcribe_job::model_ready(model)};
  });
  ToolLookup found = co_await look;
  (void)async.update(self, [&](TranscribeSetupView& v, Cx& cx) { v.take_lookup(std::move(found), cx); });
}

gui::Task<void> check_key_task(Weak self, gui::AsyncApp async, std::string key) {
  auto check = async.background().run([key = std::move(key)] {
    return transcribe_job::validate_elevenlabs_key(key, transcribe_job::ServiceAddresses::from_environment());
  });
  const bool valid = co_await check;
  (void)async.update(self, [&](TranscribeSetupView& v, Cx& cx) {
    v.key_valid = valid;
    cx.notify();
  });
}

// Follows the download every 300 ms while it runs, and takes its outcome in.
gui::Task<void> download_poll_task(Weak self, gui::AsyncApp async, std::shared_ptr<ModelDownload> download) {
  for (;;) {
    auto wait = gui::sleep_for(kProgressInterval);
    co_await wait;
    auto going = async.update(self, [&](TranscribeSetupView& v, Cx& cx) {
      if (v.download != download) return false;
      v.download_percent = std::min<std::uint8_t>(download->percent.load(), 99);
      cx.notify();
      if (!download->done.load(std::memory_order_acquire)) return true;
      v.download.reset();
      if (!download->error) {
        // Ready at once, from 99 %; the lookup that follows confirms it.
        if (v.tools && v.tools->model == download->model) v.tools->model_ready = true;
        // The settings' transcription page looks again too.
        (void)v.app.update(cx, [](state::AppState& st, gui::Context<state::AppState>& scx) {
          ++st.speech_models_added;
          scx.notify();
        });
      } else if (!download->error->cancelled) {
        v.download_error = download->error->text;  // a cancelled one says nothing
      }
      v.look_up_tools(cx, true);
      return false;
    });
    if (!going || !*going) co_return;
  }
}

}  // namespace

std::string key_display(std::string_view saved_key) {
  const std::string_view key = base::trim_unicode_space(saved_key);
  if (key.empty()) return manager::t("settings-transcribe-key-empty");
  return std::string(saved_key.substr(0, base::utf8_offset_of_char(saved_key, 4))) + "\u2026";
}

float progress_fraction(std::uint8_t percent) { return std::max(static_cast<float>(percent) / 100.0f, 0.02f); }

TranscribeSetupView::TranscribeSetupView(StateHandle state, Cx& cx) : app(std::move(state)) {
  key.limit = kKeyLimit;
  key.secret = true;
  // An open set-up window keeps the taskbar entry.
  windows::follow_taskbar_rule(app, cx);
  state::need_credentials(app, cx);  // the stored key shows
  // Engine, model and key come from the settings: every change shows, and a
  // changed tool path or model is looked up again.
  observing_ = cx.observe(app, [](TranscribeSetupView& v, const StateHandle&, Cx& c) {
    v.look_up_tools(c);
    c.notify();
  });
  look_up_tools(cx);
}

void TranscribeSetupView::look_up_tools(Cx& cx, bool again) {
  const state::AppState* st = app.read(cx);
  if (!st) return;
  const auto& t = st->settings.transcription;
  auto wanted = std::pair{t.whisper_bin, t.whisper_model};
  if (!again && looked_up_for_ == wanted) return;
  looked_up_for_ = wanted;
  cx.spawn([custom = t.whisper_bin, model = t.whisper_model](Weak self, gui::AsyncApp async) {
      return look_up_task(std::move(self), std::move(async), custom, model);
    }).detach();
}

void TranscribeSetupView::take_lookup(ToolLookup found, Cx& cx) {
  // An older lookup that ends after a newer one says nothing of the settings now.
  if (looked_up_for_ != std::pair{found.custom_tool, found.model}) return;
  tools = std::move(found);
  cx.notify();
}

template <class F>
void TranscribeSetupView::change_settings(gui::Window& w, Cx& cx, F&& change) {
  (void)app.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    change(st.settings);
    st.persist_settings(scx, w.id());
    scx.notify();
  });
}

void TranscribeSetupView::on_provider_change(std::size_t index, gui::Window& w, Cx& cx) {
  change_settings(w, cx, [&](settings::Settings& s) {
    s.transcription.provider = index == 0 ? TranscriptionProvider::elevenlabs : TranscriptionProvider::whisper;
  });
  cx.notify();
}

void TranscribeSetupView::on_model_change(std::size_t index, gui::Window& w, Cx& cx) {
  change_settings(w, cx, [&](settings::Settings& s) {
    s.transcription.whisper_model = index == 0 ? WhisperModel::tiny : index == 2 ? WhisperModel::small : WhisperModel::base;
  });
  cx.notify();
}

void TranscribeSetupView::on_download(gui::Window&, Cx& cx) {
  if (download) return;  // one at a time
  const state::AppState* st = app.read(cx);
  if (!st) return;
  download = std::make_shared<ModelDownload>();
  download->model = st->settings.transcription.whisper_model;
  download_percent = 0;
  download_error.reset();
  std::thread([d = download, model = download->model, dir = transcribe_job::models_dir(),
               services = transcribe_job::ServiceAddresses::from_environment()] {
    base::set_current_thread_name(kDownloadThread);
    auto fetched = transcribe_job::ensure_model_file(model, dir, services, &d->cancel,
                                                     [&](std::uint8_t percent) { d->percent.store(percent); });
    if (!fetched) d->error = fetched.error();
    d->done.store(true, std::memory_order_release);
  }).detach();
  cx.spawn([d = download](Weak self, gui::AsyncApp async) {
      return download_poll_task(std::move(self), std::move(async), d);
    }).detach();
  cx.notify();
}

void TranscribeSetupView::on_key_field_click(const gui::ClickEvent& e, gui::Window& w, Cx& cx) {
  w.focus(key.focus);
  if (!editing_key) {
    const state::AppState* st = app.read(cx);
    key.text = st ? st->settings.transcription.elevenlabs_api_key : std::string();
    key.sel = {base::utf8_char_count(key.text), base::utf8_char_count(key.text)};
    key.marked.reset();
    key.active = true;
    editing_key = true;
  } else if (e.down.click_count >= 2) {
    key.sel = toolkit::textinput::InputSel::all(key.text);
  }
  cx.notify();
}

void TranscribeSetupView::commit_key(gui::Window& w, Cx& cx) {
  if (!editing_key) return;
  const std::string trimmed(base::trim_unicode_space(key.text));
  change_settings(w, cx, [&](settings::Settings& s) { s.transcription.elevenlabs_api_key = trimmed; });
}

void TranscribeSetupView::stop_editing(gui::Window& w, Cx& cx) {
  editing_key = false;
  key.active = false;
  key.selecting = false;
  key.marked.reset();
  w.focus(focus);
  cx.notify();
}

void TranscribeSetupView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, Cx& cx) {
  // Ctrl+C copies a selected label (the introduction, the hint), editing or
  // not; the key field never copies its key out.
  if (e.modifiers.control && !e.modifiers.alt && !e.modifiers.super && e.key == "c") {
    if (auto label = toolkit::selectable::selected_label(cx)) gui::write_clipboard_text(*label);
    if (editing_key) w.stop_propagation();
    return;
  }
  if (!editing_key) return;
  if (e.key == "enter" || e.key == "return") {
    commit_key(w, cx);
    key_valid.reset();
    stop_editing(w, cx);
  } else if (e.key == "escape") {
    stop_editing(w, cx);  // the typing is dropped: editing starts again from the saved key
  } else {
    return;
  }
  w.stop_propagation();
}

void TranscribeSetupView::on_root_mouse_down(const gui::MouseDownEvent& e, gui::Window& w, Cx& cx) {
  if (e.button != gui::MouseButton::Left || editing_key) return;
  w.focus(focus);
  // Coming back after installing the tool: it shows with the next press.
  look_up_tools(cx, true);
}

void TranscribeSetupView::on_verify(gui::Window& w, Cx& cx) {
  commit_key(w, cx);
  state::wait_for_credentials(app, cx);
  const state::AppState* st = app.read(cx);
  if (!st) return;
  const std::string trimmed(base::trim_unicode_space(st->settings.transcription.elevenlabs_api_key));
  if (trimmed.empty()) {
    key_valid = false;  // nothing to ask the service about
    cx.notify();
    return;
  }
  key_valid.reset();
  cx.spawn([trimmed](Weak self, gui::AsyncApp async) {
      return check_key_task(std::move(self), std::move(async), trimmed);
    }).detach();
  cx.notify();
}

void TranscribeSetupView::on_finish(gui::Window& w, Cx& cx) {
  commit_key(w, cx);
  change_settings(w, cx, [](settings::Settings& s) { s.transcription.guided_setup_done = true; });
  // Closed once this update has ended: closing releases the view.
  cx.defer([id = w.id()](gui::App& a) {
    if (gui::Window* win = a.window(id.index, id.version)) win->close();
  });
}

}  // namespace pivra::transcribe_setup
