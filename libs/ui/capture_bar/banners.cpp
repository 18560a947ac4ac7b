// The rows under the tray, each shown while the state holds what it reports:
// the interrupted recording offered for recovery, the disk-space warning,
// the Bluetooth-microphone warning and the text of the last failure. Each
// row makes the window taller by a fixed amount (rows_height).

#include "i18n/manager.h"
#include "model/project/project.h"
#include "ui/capture_bar/parts.h"
#include "ui/state/capture_consent.h"

namespace pivra::capture_bar {

using gui::Element;

std::string crash_duration_text(std::optional<std::uint64_t> ms) {
  if (!ms) return "—";
  return state::format_clock(*ms);
}

Element warning_row(std::string_view id, std::string message, const BarPalette& p) {
  return gui::div()
      .id(std::string(id))
      .flex_row()
      .items_start()
      .pr(12)
      .pb(8)
      .pl(12)
      .gap(8)
      .flex_shrink_0()
      .child(toolkit::icon(toolkit::Icon::Warning, p.warning, 14))
      .child(gui::text(std::move(message)).flex_1().text_size(11).text_color(p.warning));
}

namespace {

Element banner_button(std::string_view id, std::string label, gui::Rgba bg, gui::Rgba text, Click click) {
  return gui::div()
      .id(std::string(id))
      .py(6)
      .px(10)
      .rounded(8)
      .bg(bg)
      .cursor_pointer()
      .child(gui::text(std::move(label)).text_size(11).text_color(text))
      .on_click(std::move(click));
}

// Discard asks first: the title becomes the question and the buttons its answers.
Element crash_banner(const recovery::IncompleteRecording& rec, const BarPalette& p,
                     const WeakBar& bar, bool asking) {
  Element buttons = gui::div().flex_row().gap(8).justify_end();
  if (asking) {
    buttons
        .child(banner_button(ids::kRecoveryKeep, manager::t("record-discard-keep"), p.surface,
                               p.text_secondary, on_recovery_ask(bar, false)))
        .child(banner_button(ids::kRecoveryDiscardConfirm, manager::t("common-discard"), p.danger,
                               p.on_accent, on_recovery(bar, false)));
  } else {
    buttons
        .child(banner_button(ids::kRecoveryDiscard, manager::t("common-discard"), p.surface, p.text_secondary,
                               on_recovery_ask(bar, true)))
        .child(banner_button(ids::kRecoveryRestore, manager::t("record-restore"), p.accent, p.on_accent,
                               on_recovery(bar, true))
                   .hover([](gui::StyleRefinement& s) { s.opacity(0.9f); }));
  }
  const std::string body = manager::translate(
      "record-crash-banner", {{"name", project::project_display_stem(rec.path.filename().string())},
                              {"duration", crash_duration_text(rec.duration_ms)},
                              {"size", state::format_bytes(rec.size_bytes)}});
  return gui::div()
      .id(std::string(ids::kCrashRecovery))
      .flex_col()
      .gap(8)
      .ml(10)
      .mr(10)
      .mb(8)
      .p(10)
      .rounded(10)
      .flex_shrink_0()
      .bg(p.hover)
      .border(1)
      .border_color(p.warning)
      .child(gui::text(manager::t(asking ? "record-crash-discard-question" : "record-crash-title"))
                 .id(std::string(ids::kCrashTitle))
                 .text_size(12)
                 .font_weight(600)
                 .text_color(asking ? p.danger : p.text))
      .child(gui::text(body).text_size(11).text_color(p.text_secondary))
      .child(std::move(buttons));
}

// What the sound server cannot give, and the take without it.
Element missing_audio_row(const state::MissingAudio& missing, const BarPalette& p, const WeakBar& bar) {
  return gui::div()
      .id(std::string(ids::kMissingAudio))
      .flex_col()
      .gap(6)
      .flex_shrink_0()
      .child(warning_row(ids::kMissingAudioText, missing.message(), p).pb(0))
      .child(gui::div().flex_row().justify_end().pr(12).pb(8).child(
          banner_button(ids::kRecordWithoutAudio, missing.record_without_label(), p.accent, p.on_accent,
                        on_record_without_audio(bar))));
}

}  // namespace

void add_rows(Element& root, const state::AppState& st, const BarPalette& p, const WeakBar& bar,
              bool asking_discard) {
  if (st.incomplete) root.child(crash_banner(*st.incomplete, p, bar, asking_discard));
  if (st.disk_warning) root.child(warning_row(ids::kDiskWarning, st.disk_warning->message(), p));
  if (st.bluetooth_mic)
    root.child(warning_row(ids::kBluetoothWarning, manager::t("error-bluetooth-mic"), p));
  if (st.missing_audio) root.child(missing_audio_row(*st.missing_audio, p, bar));
  if (state::own_windows_recorded(st))
    root.child(warning_row(ids::kOwnWindowsWarning, manager::t("record-own-windows-shown"), p));
  if (st.notice)
    root.child(gui::div()
                   .id(std::string(ids::kLastError))
                   .pl(12)
                   .pr(12)
                   .pb(8)
                   .flex_shrink_0()
                   .child(gui::text(*st.notice).text_size(11).text_color(p.danger)));
}

float rows_height(const state::AppState& st) {
  float h = 0;
  if (st.incomplete) h += kCrashBannerHeight;
  if (st.disk_warning) h += kWarningRowHeight;
  if (st.bluetooth_mic) h += kWarningRowHeight;
  if (st.missing_audio) h += kMissingAudioHeight;
  if (state::own_windows_recorded(st)) h += kWarningRowHeight;
  if (st.notice) h += kErrorRowHeight;
  return h;
}

}  // namespace pivra::capture_bar
