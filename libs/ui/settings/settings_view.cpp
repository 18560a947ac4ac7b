// The settings window's view: the page column, the page shown, the changes
// its rows make (through the state's option handlers, then saved, then the
// effect), the field being typed into, folders and keys.

#include "ui/settings/settings_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>

#include "base/ascii.h"
#include "gui/clipboard.h"
#include "gui/close_chord.h"
#include "gui/window_keys.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/transcript/speech_tool.h"
#include "model/transcription/transcribe_job.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/settings/effects.h"
#include "ui/settings/pages.h"
#include "ui/state/save_notice.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/selectable.h"

namespace pivra::settings_window {

namespace fs = std::filesystem;
using Cx = gui::Context<SettingsView>;
using Weak = gui::WeakEntity<SettingsView>;

namespace {

// Whether a new file can be made in the folder: a read-only disk, a folder
// of another user or a name that is no folder say no.
std::expected<void, std::string> folder_writable(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected((ec ? ec : std::make_error_code(std::errc::not_a_directory)).message());
  std::string probe = (folder / ".cobrune-write-check-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

// Off the UI thread: whether the local speech tool and its model are there.
gui::Task<void> check_tools_task(Weak self, gui::AsyncApp async, std::optional<std::string> custom,
                                 settings::WhisperModel model) {
  auto look = async.background().run([custom, model] {
    return ToolStatus{transcribe::find_whisper_cli(custom).has_value(), transcribe_job::model_ready(model)};
  });
  const ToolStatus found = co_await look;
  (void)async.update(self, [&](SettingsView& v, Cx& cx) {
    v.tools = found;
    cx.notify();
  });
}

// Off the UI thread: a chosen folder that can be written goes to the row.
gui::Task<void> take_folder_task(Weak self, gui::AsyncApp async, const FolderRow* row, fs::path folder,
                                 gui::WindowId window) {
  auto check = async.background().run([folder] { return folder_writable(folder); });
  const auto writable = co_await check;
  (void)async.update(self, [&](SettingsView& v, Cx& cx) {
    const std::string id(row->id);
    if (!writable) {
      v.refused[id] = manager::t_with_error("settings-folder-not-writable", writable.error());
    } else {
      v.refused.erase(id);
      (void)v.state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
        row->set(st.settings, folder);
        st.persist_settings(scx, window);
        scx.notify();
      });
    }
    cx.notify();
  });
}

const Row* find_row(std::string_view id) {
  for (const Page& page : pages())
    for (const Row& row : page.rows)
      if (row_id(row) == id) return &row;
  return nullptr;
}

gui::Element page_tab(const Page& page, bool on, const pickers::ThemePalette& p, Cx& cx) {
  const SettingsPage id = page.id;
  auto tab = gui::div()
                 .id(fmt::format("settings-tab-{}", page.name))
                 .h(32)
                 .px(10)
                 .rounded(8)
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .text_size(13)
                 .text_color(p.text())
                 .cursor_pointer()
                 .child(toolkit::icon(page.icon, on ? p.accent() : p.text_muted(), 16))
                 .child(gui::text(manager::t(page.title)).truncate())
                 .on_click(cx.listener<gui::ClickEvent>(
                     [id](SettingsView& v, const gui::ClickEvent&, gui::Window&, Cx& c) { v.show_page(id, c); }));
  if (on) tab.bg(p.colors[16]).font_weight(600);
  else tab.hover([hover = p.hover()](gui::StyleRefinement& s) { s.bg(hover); });
  return tab;
}

}  // namespace

SettingsPage settings_page_from_tab(std::string_view tab) {
  struct Name {
    std::string_view name;
    SettingsPage page;
  };
  static constexpr Name kNames[] = {
      {"general", SettingsPage::General},         {"recording", SettingsPage::Recording},
      {"screenshot", SettingsPage::Screenshot},   {"screenshots", SettingsPage::Screenshot},
      {"editing", SettingsPage::Editing},         {"annotate", SettingsPage::Editing},
      {"export", SettingsPage::Export},           {"quickexport", SettingsPage::Export},
      {"quick-export", SettingsPage::Export},     {"quickaccess", SettingsPage::Export},
      {"shortcuts", SettingsPage::Shortcuts},     {"transcript", SettingsPage::Transcription},
      {"transcription", SettingsPage::Transcription}, {"advanced", SettingsPage::Advanced},
  };
  const std::string_view t = base::trim_space(tab);
  for (const Name& n : kNames)
    if (base::ascii_iequals(t, n.name)) return n.page;
  return SettingsPage::None;
}

SettingsView::SettingsView(StateHandle s, Cx& cx) : state(std::move(s)) {
  lib::keep_shot_hotkeys_alive(cx);
  (void)state.update(cx, [](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.refresh_permissions(scx);
    st.need_credentials(scx);  // the key rows say whether one is stored
    scx.notify();
  });
  observing_ = cx.observe(state, [](SettingsView& v, gui::Entity<state::AppState>, Cx& c) {
    v.take_captured_chord(c);
    // A model downloaded elsewhere (the transcription set-up) shows here.
    if (const state::AppState* st = v.state.read(c); st && st->speech_models_added != v.models_seen_) {
      v.models_seen_ = st->speech_models_added;
      if (v.page == SettingsPage::Transcription) v.check_tools(c);
    }
    c.notify();
  });
  // A window closed while it recorded a chord gives the shortcuts back.
  cx.on_release([](SettingsView& v, gui::App& app) {
    if (v.recording) v.end_recording(app);
  });
}

void SettingsView::show_page(SettingsPage p, Cx& cx) {
  stop_recording(cx);
  editing.reset();
  page = p;
  scroll.set_offset({0, 0});
  if (p == SettingsPage::Transcription) check_tools(cx);
  cx.notify();
}

void SettingsView::check_tools(Cx& cx) {
  const state::AppState* st = state.read(cx);
  if (!st) return;
  const auto& t = st->settings.transcription;
  cx.spawn([custom = t.whisper_bin, model = t.whisper_model](Weak self, gui::AsyncApp async) {
      return check_tools_task(std::move(self), std::move(async), custom, model);
    }).detach();
}

void SettingsView::change(const state::SettingOption& option, Effect effect, gui::Window& w, Cx& cx) {
  (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    state::apply_setting_option(st, scx, option, w.id());
  });
  after_change(effect, w.id(), cx);
  cx.notify();
}

void SettingsView::after_change(Effect effect, gui::WindowId window, Cx& cx) {
  // The rest of the application follows once this update has ended.
  cx.defer([effect, s = state, window, self = cx.weak_entity()](gui::App& app) {
    run_effect(effect, s, window, self, app);
  });
  // The speech tool's status follows its path and model.
  if (page == SettingsPage::Transcription) check_tools(cx);
}

void SettingsView::toggle_speaker_notes(const gui::ClickEvent&, gui::Window& w, Cx& cx) {
  change(state::FlagSwitch{[](Settings& s) -> bool& { return s.recording.show_speaker_notes; }}, Effect::SpeakerNotes,
         w, cx);
}

void SettingsView::toggle_shot_auto_save(const gui::ClickEvent&, gui::Window& w, Cx& cx) {
  change(state::FlagSwitch{[](Settings& s) -> bool& { return s.screenshot.auto_save_to_file; }}, Effect::None, w, cx);
}

void SettingsView::begin_edit(std::string_view row, std::string text, gui::Window& w, Cx& cx) {
  stop_recording(cx);
  FieldEdit edit{std::string(row), {}};
  edit.field.sel = toolkit::textinput::InputSel::all(text);
  edit.field.text = std::move(text);
  edit.field.active = true;
  const Row* shown = find_row(row);
  edit.field.secret = shown && std::holds_alternative<KeyRow>(*shown);
  w.focus(edit.field.focus);
  editing = std::move(edit);
  cx.notify();
}

void SettingsView::commit_edit(gui::Window& w, Cx& cx, bool leaving) {
  if (!editing) return;
  const Row* row = find_row(editing->row);
  const std::string text = editing->field.text;
  if (const auto* key = row ? std::get_if<KeyRow>(row) : nullptr) {
    editing.reset();
    // An empty field changes nothing: Remove takes a key away.
    if (!base::trim_space(text).empty()) set_key(*key, text, w, cx);
  } else if (const auto* field = row ? std::get_if<FieldRow>(row) : nullptr) {
    std::optional<std::string> refusal;
    (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
      settings::Settings changed = st.settings;
      refusal = field->apply(changed, text);
      if (refusal || changed == st.settings) return;
      st.settings = std::move(changed);
      st.persist_settings(scx, w.id());
      scx.notify();
    });
    if (refusal) {
      refused[editing->row] = *refusal;
      // Enter keeps the typed text to be mended; leaving the field drops it.
      if (leaving) editing.reset();
      cx.notify();
      return;
    }
    refused.erase(editing->row);
    editing.reset();
    after_change(field->effect, w.id(), cx);
  } else {
    editing.reset();
  }
  w.focus(focus);
  cx.notify();
}

void SettingsView::cancel_edit(Cx& cx) {
  if (!editing) return;
  editing.reset();
  cx.notify();
}

void SettingsView::choose_folder(const FolderRow& row, gui::Window& w, Cx& cx) {
  const state::AppState* st = state.read(cx);
  if (!st) return;
  gui::FolderDialogOptions options{manager::t(row.label), row.folder(*st)};
  gui::file_dialogs(cx).pick_folder(
      options, [self = cx.weak_entity(), row = &row, window = w.id()](std::optional<fs::path> chosen, gui::App& app) {
        if (!chosen) return;
        (void)self.update(app, [&](SettingsView&, Cx& c) {
          c.spawn([row, folder = *chosen, window](Weak s, gui::AsyncApp async) {
              return take_folder_task(std::move(s), std::move(async), row, folder, window);
            }).detach();
        });
      });
}

void SettingsView::set_key(const KeyRow& row, std::string secret, gui::Window& w, Cx& cx) {
  (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.credential(row.credential) = std::string(base::trim_space(secret));
    st.persist_settings(scx, w.id());
    scx.notify();
  });
  cx.notify();
}

void SettingsView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, Cx& cx) {
  if (recording) {
    record_key(e, w, cx);
    w.stop_propagation();
    return;
  }
  if (editing) {
    if (e.key == "enter") commit_edit(w, cx);
    else if (e.key == "escape") cancel_edit(cx);
    else return;
    w.stop_propagation();
    return;
  }
  if (gui::is_close_window_chord(e)) {
    w.stop_propagation();
    cx.defer(gui::closer_of(w));
    return;
  }
  if (e.modifiers.control && !e.modifiers.alt && !e.modifiers.super && e.key == "c")
    if (auto label = toolkit::selectable::selected_label(cx)) gui::write_clipboard_text(*label);
}

gui::Element SettingsView::render(gui::Window& w, Cx& cx) {
  window_ = w.id();
  const state::AppState* st = state.read(cx);
  if (!st) return gui::div().id("settings-root");
  const pickers::ThemePalette& p = pickers::palette_for(st->settings.general.theme, cx);
  if (!focused_once_) {
    focused_once_ = true;
    w.focus(focus);
  }
  // Tab walks the pages, then the rows; Escape closes the window.
  w.set_keys(gui::window_keys(p.accent(), p.colors[0]));
  RowContext rc{*this, *st, w, cx, p};
  const Page& shown = page_of(page);

  auto column = gui::div()
                    .id("settings-pages")
                    .w(200)
                    .flex_shrink_0()
                    .h_full()
                    .flex_col()
                    .gap(2)
                    .p(12)
                    .bg(p.panel())
                    .border_r(1)
                    .border_color(p.hairline());
  for (const Page& page_entry : pages()) column.child(page_tab(page_entry, page_entry.id == shown.id, p, cx));

  auto notice = state::save_failure_notice(state, w, cx, {p.panel(), p.warning(), p.text()});
  auto content = gui::div()
                     .id("settings-content")
                     .flex_1()
                     .min_w(0)
                     .h_full()
                     .flex_col()
                     .gap(12)
                     .px(24)
                     .py(20)
                     .overflow_y_scroll()
                     .track_scroll(scroll)
                     .child(gui::div()
                                .flex_col()
                                .gap(4)
                                .child(gui::text(manager::t(shown.title))
                                           .id("settings-page-title")
                                           .text_size(20)
                                           .font_weight(600)
                                           .text_color(p.text()))
                                .child(toolkit::selectable::selectable_text(manager::t(shown.hint))
                                           .text_size(12)
                                           .text_color(p.text_muted())))
                     .children(std::move(notice))
                     .child(build_rows(shown.rows, rc).id(fmt::format("settings-page-{}", shown.name)));

  return gui::div()
      .id("settings-root")
      .size_full()
      .flex_row()
      .bg(p.colors[0])
      .text_color(p.text())
      .track_focus(focus)
      .on_key_down(cx.listener<gui::KeyDownEvent>(&SettingsView::on_key_down))
      // A press outside the field being typed into ends the typing.
      .capture_any_mouse_down(cx.listener<gui::MouseDownEvent>(
          [](SettingsView& v, const gui::MouseDownEvent& e, gui::Window& win, Cx& c) {
            if (!v.editing) return;
            const gui::Node* field = win.tree().find(v.editing->row);
            if (!field || !field->bounds.contains(e.position)) v.commit_edit(win, c, true);
          }))
      .child(std::move(column))
      .child(std::move(content));
}

}  // namespace pivra::settings_window
