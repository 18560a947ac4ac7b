// The row builder: one frame for every row (label and hint at the left, the
// control at the right), the controls of each kind, and the cards the
// headings open.

#include "ui/settings/rows.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/ascii.h"
#include "capture/hotkey_matcher.h"
#include "i18n/manager.h"
#include "ui/settings/chords.h"
#include "ui/toolkit/selectable.h"
#include "ui/toolkit/textinput.h"

namespace pivra::settings_window {

namespace {

using gui::Element;
using Click = gui::ClickEvent;
using Cx = gui::Context<SettingsView>;

// The box of a one-line field: the text while it is not being edited.
Element field_box(std::string id, bool active, const pickers::ThemePalette& p) {
  return gui::div()
      .id(std::move(id))
      .w(220)
      .h(28)
      .px(8)
      .rounded(6)
      .bg(p.colors[0])
      .border(1)
      .border_color(active ? p.accent() : p.border())
      .flex_row()
      .items_center()
      .overflow_hidden()
      .text_size(12)
      .cursor(gui::CursorStyle::IBeam);
}

// Under a row: why its last change was refused, or a message of its own.
Element row_message(std::string id, std::string text, gui::Rgba color) {
  return gui::div().id(std::move(id)).px(14).pb(10).mt(-4).child(
      gui::text(std::move(text)).text_size(11).text_color(color).whitespace_normal());
}

Element switch_control(const SwitchRow& row, bool on, RowContext& rc) {
  const auto& p = rc.palette;
  gui::Listener<Click> click =
      row.handler ? rc.cx.listener<Click>(row.handler)
                  : rc.cx.listener<Click>([&row](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
                      const state::SettingOption option = row.named ? state::SettingOption(*row.named)
                                                                    : state::SettingOption(state::FlagSwitch{row.flag.get});
                      v.change(option, row.effect, w, c);
                    });
  auto track = gui::div()
                   .id(std::string(row.id))
                   .w(36)
                   .h(20)
                   .p(2)
                   .rounded_full()
                   .bg(on ? p.accent() : p.control())
                   .border(1)
                   .border_color(on ? p.accent() : p.border())
                   .flex_row()
                   .items_center()
                   .cursor_pointer();
  if (on) track.justify_end();
  return std::move(track)
      .child(gui::div().size(14).rounded_full().bg(gui::white()).border(1).border_color(p.border()))
      .on_click(std::move(click));
}

Element choice_control(const ChoiceRow& row, const Settings& s, RowContext& rc) {
  const auto& p = rc.palette;
  const std::vector<std::string> labels = row.choices(s);
  const std::size_t on = row.selected(s);
  auto control = gui::div().flex_row().flex_wrap().justify_end().gap(4).max_w(gui::Length::percent(64));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool chosen = i == on;
    control.child(gui::div()
                      .id(fmt::format("{}-{}", row.id, i))
                      .h(26)
                      .px(10)
                      .rounded(6)
                      .flex_row()
                      .items_center()
                      .bg(chosen ? p.accent() : p.control())
                      .text_color(chosen ? p.inverse() : p.text())
                      .text_size(12)
                      .whitespace_nowrap()
                      .cursor_pointer()
                      .child(gui::text(labels[i]))
                      .on_click(rc.cx.listener<Click>([&row, i](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
                        v.change(row.option(i), row.effect, w, c);
                      })));
  }
  return control;
}

// The field of the row being edited (a credential's drawn as bullets).
Element editing_field(const std::string& id, const FieldEdit& edit, RowContext& rc) {
  auto access = toolkit::textinput::field_of(rc.cx.weak_entity(),
                                             [](SettingsView& v) { return v.editing ? &v.editing->field : nullptr; });
  return field_box(id, true, rc.palette)
      .child(toolkit::textinput::text_field(edit.field, std::move(access), pickers::toolkit_colors(rc.palette))
                 .id(fmt::format("{}-input", id))
                 .w_full());
}

Element field_control(const FieldRow& row, const Settings& s, RowContext& rc) {
  const std::string id(row.id);
  if (rc.view.editing && rc.view.editing->row == id) return editing_field(id, *rc.view.editing, rc);
  std::string value = row.value(s);
  const bool empty = value.empty();
  if (empty && row.placeholder) value = row.placeholder(s);
  return field_box(id, false, rc.palette)
      .child(gui::text(std::move(value))
                 .id(fmt::format("{}-value", id))
                 .truncate()
                 .text_color(empty ? rc.palette.text_faint() : rc.palette.text()))
      .on_click(rc.cx.listener<Click>([&row](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
        const state::AppState* st = v.state.read(c);
        if (st) v.begin_edit(row.id, row.value(st->settings), w, c);
      }));
}

Element key_control(const KeyRow& row, RowContext& rc) {
  const std::string id(row.id);
  if (rc.view.editing && rc.view.editing->row == id) return editing_field(id, *rc.view.editing, rc);
  const bool stored = !rc.state.settings.credential(row.credential).empty();
  const bool in_memory = std::find(rc.state.credentials_in_memory.begin(), rc.state.credentials_in_memory.end(),
                                   row.credential) != rc.state.credentials_in_memory.end();
  const char* status = !stored ? "settings-transcribe-key-empty"
                       : in_memory ? "settings-key-session-only"
                                   : "settings-key-stored";
  auto control = gui::div().flex_row().items_center().gap(8).child(
      gui::text(manager::t(status)).id(fmt::format("{}-status", id)).text_size(12).text_color(
          stored && in_memory ? rc.palette.warning() : rc.palette.text_muted()));
  // Editing starts empty: the key is never shown, only replaced.
  control.child(text_button(fmt::format("{}-edit", id), manager::t("common-edit"),
                            rc.cx.listener<Click>([&row](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
                              v.begin_edit(row.id, "", w, c);
                            }),
                            rc));
  if (stored)
    control.child(text_button(fmt::format("{}-remove", id), manager::t("common-remove"),
                              rc.cx.listener<Click>([&row](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
                                v.set_key(row, "", w, c);
                              }),
                              rc));
  return control;
}

Element folder_control(const FolderRow& row, RowContext& rc) {
  const std::string id(row.id);
  return gui::div()
      .flex_row()
      .items_center()
      .gap(8)
      .max_w(gui::Length::percent(64))
      .child(gui::text(row.folder(rc.state).string())
                 .id(fmt::format("{}-path", id))
                 .truncate()
                 .min_w(0)
                 .text_size(12)
                 .text_color(rc.palette.text_muted()))
      .child(text_button(fmt::format("{}-choose", id), manager::t("settings-choose"),
                         rc.cx.listener<Click>([&row](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
                           v.choose_folder(row, w, c);
                         }),
                         rc));
}

Element shortcut_control(const ShortcutRow& row, const Settings& s, RowContext& rc) {
  const auto& p = rc.palette;
  const bool recording = rc.view.recording && rc.view.recording->row == row.id;
  const std::string& chord = chord_of(row, s);
  std::string text = recording ? manager::t("settings-press-shortcut")
                     : chord.empty() ? manager::t("settings-shortcut-none")
                                     : chord_text(chord);
  return gui::div()
      .id(std::string(row.id))
      .min_w(120)
      .h(26)
      .px(10)
      .rounded(6)
      .flex_row()
      .items_center()
      .justify_center()
      .bg(recording ? p.colors[16] : p.control())
      .border(1)
      .border_color(recording ? p.accent() : p.border())
      .text_size(12)
      .text_color(chord.empty() && !recording ? p.text_muted() : p.text())
      .whitespace_nowrap()
      .cursor_pointer()
      .child(gui::text(std::move(text)))
      .on_click(rc.cx.listener<Click>([&row](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
        v.start_recording(row, w, c);
      }));
}

// What the recording of this row says: why the last chord was refused, or
// which binding holds it, with the two answers.
void add_recording_messages(Element& column, const ShortcutRow& row, RowContext& rc) {
  const auto& recording = rc.view.recording;
  if (!recording || recording->row != row.id) return;
  if (recording->message)
    column.child(row_message(fmt::format("{}-message", row.id), *recording->message, rc.palette.error()));
  if (!recording->conflict) return;
  const ShortcutRow* owner = find_shortcut_row(recording->conflict->owner);
  if (!owner) return;
  const std::string action = manager::t(row.label), holder = manager::t(owner->label);
  const std::string chord = recording->conflict->chord;
  column.child(
      gui::div()
          .id(fmt::format("{}-conflict", row.id))
          .flex_col()
          .gap(8)
          .px(14)
          .pb(10)
          .child(gui::text(manager::translate("settings-shortcut-taken-body",
                                              {{"key", chord_text(chord)}, {"owner", holder}, {"action", action}}))
                     .text_size(11)
                     .text_color(rc.palette.warning())
                     .whitespace_normal())
          .child(gui::div()
                     .flex_row()
                     .justify_end()
                     .gap(8)
                     .child(text_button(fmt::format("{}-keep", row.id),
                                        manager::translate("settings-shortcut-keep-owner", {{"owner", holder}}),
                                        rc.cx.listener<Click>([](SettingsView& v, const Click&, gui::Window&, Cx& c) {
                                          v.stop_recording(c);
                                        }),
                                        rc))
                     .child(text_button(fmt::format("{}-use", row.id),
                                        manager::translate("settings-shortcut-use-here", {{"action", action}}),
                                        rc.cx.listener<Click>(
                                            [&row, chord](SettingsView& v, const Click&, gui::Window& w, Cx& c) {
                                              v.assign_chord(row, chord, w.id(), c);
                                            }),
                                        rc, true))));
}

// A global chord another program holds: it fires there as well as here.
void add_held_elsewhere_message(Element& column, const ShortcutRow& row, const Settings& s, RowContext& rc) {
  if (row.scope != ChordScope::Application) return;
  if (rc.view.recording && rc.view.recording->row == row.id) return;
  const std::string& chord = chord_of(row, s);
  if (chord.empty() || !capture::chord_held_elsewhere(chord)) return;
  column.child(row_message(fmt::format("{}-held", row.id),
                           manager::translate("settings-shortcut-held-elsewhere", {{"key", chord_text(chord)}}),
                           rc.palette.warning()));
}

Element build_row(const Row& row, RowContext& rc) {
  const Settings& s = rc.state.settings;
  struct Visit {
    RowContext& rc;
    const Settings& s;
    Element operator()(const Heading&) const { return gui::div(); }
    Element operator()(const SwitchRow& r) const {
      const std::string_view hint = r.able && !r.able(rc.state) ? r.unable_hint : r.hint;
      return row_frame(r.id, r.label, hint, switch_control(r, flag_value(r.flag, s), rc), rc);
    }
    Element operator()(const ChoiceRow& r) const {
      const std::string_view hint = r.hint_for ? r.hint_for(s) : r.hint;
      return row_frame(r.id, r.label, hint, choice_control(r, s, rc), rc);
    }
    Element operator()(const FieldRow& r) const { return row_frame(r.id, r.label, r.hint, field_control(r, s, rc), rc); }
    Element operator()(const KeyRow& r) const { return row_frame(r.id, r.label, r.hint, key_control(r, rc), rc); }
    Element operator()(const FolderRow& r) const { return row_frame(r.id, r.label, r.hint, folder_control(r, rc), rc); }
    Element operator()(const ShortcutRow& r) const {
      auto column = gui::div().flex_col().child(row_frame(r.id, r.label, r.hint, shortcut_control(r, s, rc), rc));
      add_recording_messages(column, r, rc);
      add_held_elsewhere_message(column, r, s, rc);
      return column;
    }
    Element operator()(const CustomRow& r) const { return r.render(rc); }
  };
  Element built = std::visit(Visit{rc, s}, row);
  // Why the row's last change was refused (a field's value, a folder, the login entry).
  const auto refused = rc.view.refused.find(std::string(row_id(row)));
  if (refused == rc.view.refused.end()) return built;
  return gui::div().flex_col().child(std::move(built)).child(
      row_message(fmt::format("{}-error", row_id(row)), refused->second, rc.palette.error()));
}

Element card(const pickers::ThemePalette& p) {
  return gui::div().flex_col().bg(p.panel()).border(1).border_color(p.hairline()).rounded(10).overflow_hidden();
}

}  // namespace

std::string_view row_id(const Row& row) {
  return std::visit([](const auto& r) -> std::string_view {
    if constexpr (requires { r.id; }) return r.id;
    else return r.label;
  }, row);
}

std::string_view row_key(const Row& row) {
  return std::visit([](const auto& r) -> std::string_view {
    if constexpr (requires { r.flag; }) return r.flag.key;
    else if constexpr (requires { r.key; }) return r.key;
    else return {};
  }, row);
}

bool row_shown(const Row& row, const Settings& s) {
  return std::visit([&](const auto& r) {
    if constexpr (requires { r.shown; }) return !r.shown || r.shown(s);
    else return true;
  }, row);
}

Element row_frame(std::string_view id, std::string_view label, std::string_view hint, Element control,
                  RowContext& rc) {
  const auto& p = rc.palette;
  auto words = gui::div().flex_col().gap(2).flex_1().min_w(0).child(
      toolkit::selectable::selectable_text(manager::t(label)).text_size(13).text_color(p.text()));
  if (!hint.empty())
    words.child(toolkit::selectable::selectable_text(manager::t(hint))
                    .text_size(11)
                    .line_height(15)
                    .text_color(p.text_muted())
                    .whitespace_normal());
  return gui::div()
      .id(fmt::format("{}-row", id))
      .flex_row()
      .items_center()
      .gap(16)
      .px(14)
      .py(10)
      .min_h(48)
      .child(std::move(words))
      .child(std::move(control).flex_shrink_0());
}

Element text_button(std::string id, std::string text, gui::Listener<Click> click, RowContext& rc, bool primary) {
  const auto& p = rc.palette;
  return gui::div()
      .id(std::move(id))
      .h(26)
      .px(10)
      .rounded(6)
      .flex_row()
      .items_center()
      .flex_shrink_0()
      .bg(primary ? p.accent() : p.control())
      .text_color(primary ? p.inverse() : p.text())
      .text_size(12)
      .whitespace_nowrap()
      .cursor_pointer()
      .child(gui::text(std::move(text)))
      .on_click(std::move(click));
}

std::vector<std::string> texts(std::initializer_list<std::string_view> ids) {
  std::vector<std::string> out;
  for (std::string_view id : ids) out.push_back(manager::t(id));
  return out;
}

std::string seconds_text(std::string_view seconds) {
  return manager::t_with_str("shot-autoclose-secs", "secs", seconds);
}

std::string number_refusal(double min, double max) {
  return manager::translate("settings-invalid-number",
                            {{"min", fmt::format("{:g}", min)}, {"max", fmt::format("{:g}", max)}});
}

std::optional<std::string> parse_number(std::string_view text, double min, double max, double& out) {
  const std::string_view t = base::trim_space(text);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v) || v < min || v > max)
    return number_refusal(min, max);
  out = v;
  return std::nullopt;
}

gui::Element build_rows(std::span<const Row> rows, RowContext& rc) {
  const auto& p = rc.palette;
  auto out = gui::div().flex_col().gap(8);
  std::optional<Element> group;
  bool first_in_group = true;
  auto close_group = [&] {
    if (group) out.child(std::move(*group));
    group.reset();
  };
  for (const Row& row : rows) {
    if (!row_shown(row, rc.state.settings)) continue;
    // The shortcuts page shows one group of bindings at a time.
    if (const auto* b = std::get_if<ShortcutRow>(&row); b && b->group != rc.view.shortcut_section) continue;
    if (const auto* h = std::get_if<Heading>(&row)) {
      close_group();
      if (h->label.empty()) continue;  // a card of its own, without a title
      auto title = gui::div().flex_col().gap(2).pt(10).px(4).child(
          toolkit::selectable::selectable_text(manager::t(h->label)).text_size(12).font_weight(600).text_color(
              p.text_muted()));
      if (!h->hint.empty())
        title.child(toolkit::selectable::selectable_text(manager::t(h->hint)).text_size(11).text_color(p.text_faint()));
      out.child(std::move(title));
      continue;
    }
    if (!group) {
      group = card(p);
      first_in_group = true;
    }
    Element built = build_row(row, rc);
    if (!first_in_group) built.border_t(1).border_color(p.hairline());
    first_in_group = false;
    group->child(std::move(built));
  }
  close_group();
  return out;
}

}  // namespace pivra::settings_window
