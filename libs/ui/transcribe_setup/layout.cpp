// What the set-up window draws: the introduction, the engine switch, then
// either the local model (the tool's line, the model switch and its state)
// or the cloud key (the field, Verify, the check's answer, where the key is
// kept), and Skip and Done. Everything is read from the settings and the
// view's state at every redraw.

#include <fmt/format.h>

#include <algorithm>

#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/pickers/picker_common.h"
#include "ui/state/save_notice.h"
#include "ui/toolkit/selectable.h"
#include "ui/toolkit/widgets.h"
#include "ui/transcribe_setup/view.h"

namespace pivra::transcribe_setup {

namespace {

using gui::Element;
using Cx = TranscribeSetupView::Cx;
using Palette = pickers::ThemePalette;

// The palette's roles as this window names them.
struct Colors {
  gui::Rgba text, secondary, tertiary, field, raised, field_border, accent, accent_hover, on_accent, danger;
  explicit Colors(const Palette& p)
      : text(p.text()), secondary(p.text_muted()), tertiary(p.text_faint()), field(p.hover()),
        raised(p.control()), field_border(p.hairline()), accent(p.accent()), accent_hover(p.colors[14]),
        on_accent(p.inverse()), danger(p.error()) {}
};

// A segmented control `width` wide: one equal segment per label, ids
// "<name>-<index>"; a click on one calls `choose` with its index.
Element segmented(std::string_view name, std::initializer_list<std::string> labels, std::size_t selected, float width,
                  void (TranscribeSetupView::*choose)(std::size_t, gui::Window&, Cx&), const Colors& c, Cx& cx) {
  auto row = gui::div().id(std::string(name)).flex_row().w(width).p(2).rounded(8).bg(c.field);
  std::size_t i = 0;
  for (const std::string& label : labels) {
    const bool on = i == selected;
    auto segment = gui::div()
                       .id(fmt::format("{}-{}", name, i))
                       .flex_1()
                       .h(28)
                       .px(12)
                       .rounded(6)
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .text_size(12)
                       .whitespace_nowrap()
                       .text_color(on ? c.text : c.secondary)
                       .cursor_pointer()
                       .child(gui::text(label))
                       .on_click(cx.listener<gui::ClickEvent>(
                           [choose, i](TranscribeSetupView& v, const gui::ClickEvent&, gui::Window& w, Cx& vcx) {
                             (v.*choose)(i, w, vcx);
                           }));
    if (on) segment.bg(c.raised);
    row.child(std::move(segment));
    ++i;
  }
  return row;
}

// The four buttons' shape: Done on the accent, the others plain until hovered.
Element button(std::string id, std::string_view label_id, bool primary, void (TranscribeSetupView::*press)(gui::Window&, Cx&),
               const Colors& c, Cx& cx) {
  auto b = gui::div()
               .id(std::move(id))
               .h(36)
               .px(16)
               .rounded(8)
               .flex_row()
               .items_center()
               .justify_center()
               .flex_shrink_0()
               .text_size(13)
               .font_weight(500)
               .whitespace_nowrap()
               .cursor_pointer()
               .text_color(primary ? c.on_accent : c.secondary)
               .child(gui::text(manager::t(label_id)))
               .on_click(cx.listener<gui::ClickEvent>(
                   [press](TranscribeSetupView& v, const gui::ClickEvent&, gui::Window& w, Cx& vcx) { (v.*press)(w, vcx); }));
  if (primary) {
    b.bg(c.accent).hover([h = c.accent_hover](gui::StyleRefinement& s) { s.bg(h); });
  } else {
    b.hover([f = c.field, t = c.text](gui::StyleRefinement& s) { s.bg(f).text_color(t); });
  }
  return b;
}

Element small_text(std::string id, std::string text, float size, gui::Rgba color) {
  return gui::text(std::move(text)).id(std::move(id)).text_size(size).text_color(color).whitespace_normal();
}

Element whisper_section(TranscribeSetupView& v, const settings::TranscriptionSettings& t, const Colors& c, Cx& cx) {
  auto section = gui::div().id("setup-whisper").flex_col().gap(16);
  const bool known = v.tools && v.tools->custom_tool == t.whisper_bin && v.tools->model == t.whisper_model;
  auto tool = gui::div().id("setup-tool").flex_row().items_center().gap(8).text_size(12).child(
      gui::text("whisper-cli \u00b7").text_color(c.secondary));
  if (!known) tool.child(gui::text(manager::t("common-loading")).id("setup-tool-path").text_color(c.tertiary));
  else if (v.tools->tool) tool.child(gui::text(*v.tools->tool).id("setup-tool-path").truncate().min_w(0).text_color(c.accent));
  else tool.child(small_text("setup-tool-hint", manager::t("settings-transcribe-cli-install-hint"), 12, c.danger).min_w(0));
  section.child(std::move(tool));

  // As tall as the download button whatever status shows: the footer stays put.
  auto models = gui::div().id("setup-model-row").flex_row().items_center().gap(10).min_h(36).child(
      segmented("setup-model", {"Tiny", "Base", "Small"}, static_cast<std::size_t>(t.whisper_model), 220,
                &TranscribeSetupView::on_model_change, c, cx));
  if (known && v.tools->model_ready) {
    models.child(small_text("setup-model-ready", manager::t("settings-transcribe-model-ready"), 12, c.accent));
  } else if (v.download) {
    const float track = 120;
    models.child(gui::div()
                     .id("setup-progress")
                     .flex_row()
                     .items_center()
                     .gap(8)
                     .child(gui::div()
                                .id("setup-progress-track")
                                .w(track)
                                .h(6)
                                .rounded_full()
                                .bg(c.field)
                                .child(gui::div()
                                           .id("setup-progress-fill")
                                           .w(track * progress_fraction(v.download_percent))
                                           .h_full()
                                           .rounded_full()
                                           .bg(c.accent)))
                     .child(gui::text(fmt::format("{}%", v.download_percent))
                                .id("setup-progress-percent")
                                .font_family(pickers::kMonoFamily)
                                .text_size(11)
                                .text_color(c.text)));
  } else if (known) {
    models.child(button("setup-download", "setup-download-model", false, &TranscribeSetupView::on_download, c, cx));
  }
  section.child(std::move(models));
  if (v.download_error) section.child(small_text("setup-download-error", *v.download_error, 11, c.danger));
  return section;
}

Element key_section(TranscribeSetupView& v, const settings::TranscriptionSettings& t, bool in_session_only,
                    const Palette& p, const Colors& c, Cx& cx) {
  Element line = v.editing_key
                     ? toolkit::textinput::text_field(
                           v.key,
                           toolkit::textinput::field_of(cx.weak_entity(), [](TranscribeSetupView& view) { return &view.key; }),
                           pickers::toolkit_colors(p))
                           .id("setup-api-key-input")
                     : gui::text(key_display(t.elevenlabs_api_key)).id("setup-api-key-text").truncate();
  auto field = gui::div()
                   .id("setup-api-key")
                   .flex_1()
                   .min_w(0)
                   .h(36)
                   .px(12)
                   .rounded(10)
                   .flex_row()
                   .items_center()
                   .bg(c.field)
                   .border(1)
                   .border_color(v.editing_key ? c.accent : c.field_border)
                   .cursor(gui::CursorStyle::IBeam)
                   // One line: a key longer than the field keeps its end (where typing
                   // goes) in view; a shorter one starts at the left.
                   .child(gui::div()
                              .flex_1()
                              .flex_basis(0)
                              .min_w(0)
                              .flex_row()
                              .justify_end()
                              .overflow_hidden()
                              .font_family(pickers::kMonoFamily)
                              .text_size(13)
                              .text_color(c.text)
                              .whitespace_nowrap()
                              .child(gui::div()
                                         .flex_row()
                                         .items_center()
                                         .flex_shrink_0()
                                         .min_w(gui::Length::percent(100))
                                         .text_size(11)
                                         .child(std::move(line).flex_shrink_0())))
                   .on_click(cx.listener<gui::ClickEvent>(&TranscribeSetupView::on_key_field_click));
  auto section = gui::div().id("setup-cloud").flex_col().gap(16).child(
      gui::div().id("setup-key-row").flex_row().items_center().gap(10).child(std::move(field)).child(
          button("setup-verify", "setup-verify-key", false, &TranscribeSetupView::on_verify, c, cx)));
  if (v.key_valid)
    section.child(small_text("setup-key-result", manager::t(*v.key_valid ? "setup-key-valid" : "setup-key-invalid"), 12,
                             *v.key_valid ? c.accent : c.danger));
  // Where the key is kept, as the settings window says it: without a
  // keyring, for this session only.
  const bool in_memory = in_session_only && !t.elevenlabs_api_key.empty();
  section.child(toolkit::selectable::selectable_text(
                    manager::t(in_memory ? "settings-key-session-only" : "settings-transcribe-key-hint"))
                    .id("setup-key-hint")
                    .text_size(11)
                    .text_color(in_memory ? c.danger : c.tertiary)
                    .whitespace_normal());
  return section;
}

}  // namespace

gui::Element TranscribeSetupView::render(gui::Window& w, Cx& cx) {
  const state::AppState* st = app.read(cx);
  if (!st) return gui::div().id("transcribe-setup-root");
  const Palette& p = pickers::palette_for(st->settings.general.theme, cx);
  const Colors c(p);
  const auto& t = st->settings.transcription;
  const bool key_in_memory = std::ranges::find(st->credentials_in_memory, settings::Credential::elevenlabs_api_key) !=
                             st->credentials_in_memory.end();
  const bool local = t.provider == settings::TranscriptionProvider::whisper;

  auto body = gui::div()
                  .id("setup-body")
                  .flex_col()
                  .gap(16)
                  .px(28)
                  .pb(24)
                  .children(state::save_failure_notice(app, w, cx, {p.panel(), p.warning(), p.text()}))
                  .child(toolkit::selectable::selectable_text(manager::t("setup-transcribe-intro"))
                             .id("setup-intro")
                             .text_size(13)
                             .text_color(c.secondary)
                             .whitespace_normal())
                  .child(segmented("setup-provider", {"ElevenLabs", "Whisper"}, local ? 1 : 0, 280,
                                   &TranscribeSetupView::on_provider_change, c, cx))
                  .child(local ? whisper_section(*this, t, c, cx) : key_section(*this, t, key_in_memory, p, c, cx))
                  .child(gui::div()
                             .id("setup-footer")
                             .flex_row()
                             .justify_end()
                             .gap(10)
                             .child(button("setup-skip", "setup-skip", false, &TranscribeSetupView::on_finish, c, cx))
                             .child(button("setup-done", "common-done", true, &TranscribeSetupView::on_finish, c, cx)));

  // The desktop's title bar names the window: the body starts a little below it.
  return toolkit::widgets::dialog_shell("transcribe-setup-root", pickers::toolkit_colors(p))
      .pt(24)
      .overflow_y_scroll()
      .track_focus(focus)
      .on_key_down(cx.listener<gui::KeyDownEvent>(&TranscribeSetupView::on_key_down))
      .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(&TranscribeSetupView::on_root_mouse_down))
      .child(std::move(body));
}

}  // namespace pivra::transcribe_setup
