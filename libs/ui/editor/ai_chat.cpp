// The assistant: its panel (the chat's lines and the input), Enter sending
// a message, the tick taking the reply, and each tool call run on the open
// project as one undo step with the timeline and the preview following. A
// call that copies a file in or starts an export waits for the user's yes.

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "json/record.h"
#include "model/ai/ai_tools.h"
#include "model/commands/command.h"
#include "model/project/names.h"
#include "model/settings/settings_json.h"
#include "model/project/text.h"
#include "ui/editor/dialogs/export_dialog.h"
#include "ui/editor/overlay_layer.h"
#include "ui/state/app_state.h"
#include "ui/state/export_dialog.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

const project::BundleRecordingStore kStore;
constexpr std::size_t kShownLines = 12;
constexpr std::size_t kToolChars = 120;

// Whether the list showed its bottom at the last layout (or the wheel took it
// there since: it stops at that layout's bottom). The first layout counts.
bool shows_bottom(const gui::ScrollHandle& list) {
  return list.offset().y >= list.content().height - list.viewport().height - 0.5f;
}
// The layout clamps the offset to the content's bottom, however tall it has grown.
void scroll_to_bottom(gui::ScrollHandle& list) { list.set_offset({list.offset().x, std::numeric_limits<float>::max()}); }

ai_chat::Workspace workspace(EditorView& v) { return {*v.project, v.assets, kStore}; }

std::optional<settings::ExportFormat> format_named(std::string_view name) {
  using F = settings::ExportFormat;
  for (F f : {F::mp4, F::mov, F::mov_hevc, F::mov_pro_res, F::gif, F::fcp_xml})
    if (project::enum_name(f) == name) return f;
  return std::nullopt;
}

std::string text_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

// What the user is asked before a call reaches outside the project.
std::string consent_text(const EditorView& v, const ai_chat_job::ToolCall& call) {
  if (call.name == "asset_import") return manager::t_with_str("editor-ai-confirm-import", "path", text_arg(call.input, "path"));
  const auto format = format_named(text_arg(call.input, "format")).value_or(v.export_settings().format);
  return manager::t_with_str("editor-ai-confirm-export", "format", export_format_label(format));
}

void install_tool_host(EditorView& v, Cx& cx);

void answer_consent(gui::WeakEntity<EditorView> self, bool yes, gui::App& app) {
  (void)self.update(app, [yes](EditorView& v, Cx& c) {
    if (!v.project) return;
    install_tool_host(v, c);
    v.ai_chat.answer_consent(yes, workspace(v));
    v.ensure_ticker(c);
    c.notify();
  });
}

// The session calls back into the view through this; it is set again at
// every entry (the context lives only for the call).
void install_tool_host(EditorView& v, Cx& cx) {
  ai_chat::ToolHost host;
  host.run = [&v, &cx](const std::string& name, const json::Value& args) { return v.run_ai_call(name, args, cx); };
  host.needs_consent = &ai_chat::tool_needs_consent;
  host.ask = [&v, &cx, self = cx.weak_entity()](const ai_chat_job::ToolCall& call) {
    gui::ConfirmOptions options;
    options.title = manager::t("editor-ai-confirm-title");
    options.text = consent_text(v, call);
    options.accept_label = manager::t("editor-ai-allow");
    options.reject_label = manager::t("common-cancel");
    gui::file_dialogs(cx.app()).confirm(options, [self](bool yes, gui::App& app) { answer_consent(self, yes, app); });
  };
  v.ai_chat.set_tool_host(std::move(host));
}

// "export_start", after the user's yes: the dialog's choices (another
// format when the call names one) into the recordings folder.
std::expected<json::Value, std::string> start_assistant_export(EditorView& v, const json::Value& args, Cx& cx) {
  if (v.exporting()) return std::unexpected(std::string("an export is already running"));
  if (auto format = format_named(text_arg(args, "format"))) v.export_settings().format = *format;
  v.export_settings().normalize_fps();
  const state::AppState* st = v.app_state.read(cx.app());
  const fs::path folder = st ? state::recordings_folder(st->settings) : settings::default_recordings_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  v.start_export(folder, cx);
  if (!v.exporting()) return std::unexpected(manager::t("editor-no-screen-export"));
  json::Object o;
  o.insert_or_assign("ok", json::Value(true));
  o.insert_or_assign("folder", json::Value(base::to_valid_utf8(folder.string())));
  o.insert_or_assign("format", json::Value(std::string(project::enum_name(v.export_settings().format))));
  return json::Value(std::move(o));
}

}  // namespace

// ---------------------------------------------------------------- tool runs

std::string EditorView::run_ai_tool(const std::string& tool, const json::Value& arguments, Cx& cx) {
  return ai_chat::answer_text(run_ai_call(tool, arguments, cx));
}

std::expected<json::Value, std::string> EditorView::run_ai_call(const std::string& tool, const json::Value& arguments,
                                                                Cx& cx) {
  if (tool == "export_start") return start_assistant_export(*this, arguments, cx);
  const bool view_only = tool == "seek" || tool == "playhead_set";
  if (!view_only) {
    commit_undo_snapshot();
    if (project) {
      undo_stack.push_back(project->edit);
      undo_pending = true;
    }
  }
  if (!project) {
    if (!view_only) commit_undo_snapshot();
    return std::unexpected(manager::t("editor-no-open-project"));
  }
  project->edit.view.playhead_ms = playhead_ms;
  auto answer = ai_tools::call_tool(*project, assets, tool, arguments, kStore);
  if (!answer) {
    // The unchanged entry is dropped when it is committed.
    if (!view_only) commit_undo_snapshot();
    return answer;
  }
  if (selected_overlay && *selected_overlay >= project->edit.overlays.size()) {
    selected_overlay.reset();
    selected_overlays.clear();
  }
  if (selected_broll && *selected_broll >= project->edit.brolls.size()) selected_broll.reset();
  // The media keep their length: the playhead stays inside them.
  step_to(project->edit.view.playhead_ms, cx);
  if (!view_only) save_edit();
  return answer;
}

// ---------------------------------------------------------------- the conversation

void EditorView::send_ai_request(Cx& cx) {
  if (ai_chat.busy()) return;
  const std::string text(project::trim_white_space(ai_input));
  if (text.empty()) return;
  if (!project) {
    show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  ai_input.clear();
  text_selection = {};
  marked_range.reset();
  settings::AiChatSettings chat;
  state::wait_for_credentials(app_state, cx.app());
  if (const state::AppState* st = app_state.read(cx.app())) chat = st->settings.ai_chat;
  install_tool_host(*this, cx);
  ai_chat.submit(text, chat, workspace(*this));
  ensure_ticker(cx);
  cx.notify();
}

void EditorView::take_ai_reply(Cx& cx) {
  if (!ai_chat.busy() || ai_chat.awaiting_consent() || !project) return;
  install_tool_host(*this, cx);
  if (ai_chat.poll(workspace(*this))) cx.notify();
}

void EditorView::toggle_ai_panel() {
  const bool open = !ai_input_active;
  if (open) {
    end_pending_text_edits();
    scroll_to_bottom(ai_lines_scroll);  // opens on the newest lines
  }
  ai_input_active = open;
  const std::uint64_t chars = base::utf8_char_count(ai_input);
  text_selection = {chars, chars};
  marked_range.reset();
}

bool EditorView::handle_ai_chat_key(const gui::KeyDownEvent& e, Cx& cx) {
  const std::string& k = e.key;
  if (k == "escape") {
    ai_input_active = false;
    return true;
  }
  if (k == "enter" || k == "return") {
    // Super+Enter, Ctrl+Enter and Enter during a reply send nothing.
    if (!e.modifiers.super && !e.modifiers.control) send_ai_request(cx);
    return true;
  }
  if (k == "backspace" && e.modifiers.control) {
    ai_input.clear();
    marked_range.reset();
    text_selection = {};
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the panel

namespace {

// The word typed after "/" while it is the whole input (no space yet).
std::optional<std::string_view> typed_slash_word(std::string_view input) {
  if (!input.starts_with('/')) return std::nullopt;
  input.remove_prefix(1);
  if (input.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  return input;
}

// Under the input while a "/" word is typed: the commands it may start, each
// filling its word in when clicked.
std::optional<gui::Element> slash_forms(const EditorView& v, const EditorTheme& theme, Cx& cx) {
  const auto word = typed_slash_word(v.ai_input);
  if (!word) return std::nullopt;
  const std::vector<std::string> forms = ai_tools::slash_command_forms(*word);
  if (forms.empty()) return std::nullopt;
  gui::Element list = gui::div().id("ai-slash-forms").flex_col().gap(2);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // "/seek <ms> · /playhead": the first word, with its space.
    const std::string fill = forms[i].substr(0, forms[i].find(' ')) + " ";
    list.child(gui::div()
                   .id("ai-slash-form", i)
                   .px(8)
                   .py(3)
                   .rounded(6)
                   .cursor(gui::CursorStyle::PointingHand)
                   .hover([c = theme.control_bg](gui::StyleRefinement& st) { st.bg(c); })
                   .child(gui::text(forms[i]).text_size(11).font_family("SF Mono").text_color(theme.text_secondary))
                   .on_click(cx.listener<gui::ClickEvent>(
                       [fill](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                         view.ai_input = fill;
                         const std::uint64_t chars = base::utf8_char_count(fill);
                         view.text_selection = {chars, chars};
                         view.marked_range.reset();
                         c.notify();
                       })));
  }
  return list;
}

}  // namespace

std::optional<HostedDialog> assistant_panel(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.ai_input_active) return std::nullopt;
  const EditorTheme& theme = in.theme;
  // A reply, a tool's line and the working line come in below: the list follows
  // them, unless the user has scrolled up to read.
  if (shows_bottom(v.ai_lines_scroll)) scroll_to_bottom(v.ai_lines_scroll);
  gui::Element lines =
      gui::div().id("ai-lines").flex_col().gap(6).max_h(320).overflow_y_scroll().track_scroll(v.ai_lines_scroll);
  // The newest lines; a tool's answer shortened to its start (the model gets it whole).
  const auto& all = v.ai_chat.lines();
  for (std::size_t i = all.size() > kShownLines ? all.size() - kShownLines : 0; i < all.size(); ++i) {
    const ai_chat::ChatLine& line = all[i];
    const bool user = line.who == ai_chat::ChatLine::Who::user;
    const bool tool = line.who == ai_chat::ChatLine::Who::tool;
    std::string shown = line.text;
    if (tool && shown.size() > kToolChars) shown = std::string(shown, 0, project::prefix_bytes(shown, kToolChars)) + "…";
    lines.child(gui::div()
                    .id("ai-line", i)
                    .px(10)
                    .py(6)
                    .rounded(8)
                    .bg(user ? theme.accent_active_bg : theme.control_bg)
                    .child(gui::text(std::move(shown))
                               .text_size(tool ? 11 : 12)
                               .font_family(tool ? "SF Mono" : "")
                               .text_color(tool ? theme.text_secondary : theme.text)));
  }
  if (v.ai_chat.busy())
    lines.child(gui::text(manager::t("editor-ai-working")).id("ai-working").text_size(11).text_color(theme.text_tertiary));

  const std::size_t chars = base::utf8_char_count(v.ai_input);
  gui::Element input = gui::div()
                           .id("ai-input")
                           .min_h(36)
                           .px(10)
                           .rounded(10)
                           .bg(theme.control_bg)
                           .border(1)
                           .border_color(theme.accent)
                           .flex()
                           .items_center()
                           .cursor(gui::CursorStyle::IBeam);
  if (v.ai_input.empty()) {
    input.child(gui::text(manager::t("editor-ai-placeholder")).text_size(12).text_color(theme.text_tertiary));
  } else {
    input.child(toolkit::textinput::input_line(v.ai_input, true, std::min<std::size_t>(v.text_selection.end, chars),
                                               std::min<std::size_t>(v.text_selection.start, chars), theme.tip_colors())
                    .text_size(12)
                    .text_color(theme.text));
  }

  gui::Element panel =
      floating_panel("ai-panel", 14, theme)
          .absolute()
          .left(16)
          .top(46)
          .w(360)
          .p(14)
          .gap(10)
          .child(gui::div()
                     .flex_row()
                     .items_center()
                     .justify_between()
                     .child(gui::text(manager::t("editor-ai-chat")).text_size(15).font_weight(600).text_color(theme.text))
                     .child(dialog_close_button("dlg-close-ai", 28, [](EditorView& view) { view.ai_input_active = false; },
                                                theme, cx)))
          .child(std::move(lines))
          .child(std::move(input));
  if (auto forms = slash_forms(v, theme, cx)) panel.child(std::move(*forms));
  panel.child(gui::text(manager::t("editor-ai-send-hint-local")).text_size(10).text_color(theme.text_tertiary));
  HostedDialog dialog;
  dialog.view = std::move(panel);
  return dialog;
}

}  // namespace pivra::editor
