// The area picker as the dwell panel's host: the pointer-poll that opens
// the panel, what each row and key does with the selection, and the small
// settings changes the rows make.

#include <algorithm>
#include <cmath>

#include "gui/task.h"
#include "model/url_scheme/url_scheme.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/x11_win/monitors.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;
using C = DwellCode;
using state::AppState;

constexpr auto kPollEvery = 16ms;
constexpr float kMinSide = 8;  // points in each direction before a selection can dwell

// Settings changes of the rows: changed in the state, saved, every window told.
template <class F>
void change_settings(const StateHandle& s, gui::Context<ShotAreaPickerView>& cx, F fn) {
  (void)s.update(cx, [&](AppState& st, gui::Context<AppState>& scx) {
    fn(st.settings.screenshot);
    st.persist_settings(scx);
    scx.notify();
  });
}

void set_after_capture(const StateHandle& s, gui::Context<ShotAreaPickerView>& cx,
                       std::optional<url_scheme::UrlShotAction> action) {
  (void)s.update(cx, [&](AppState& st, gui::Context<AppState>&) { st.pending_shot_action = action; });
}

// The picker's timed capture: 0 waits 1 s, and no delay is longer than a minute.
std::uint32_t clamp_delay(std::uint32_t secs) { return std::clamp(secs, 1u, 60u); }

}  // namespace

gui::Task<void> dwell_poll(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async) {
  for (;;) {
    auto tick = gui::sleep_for(kPollEvery);
    co_await tick;
    if (!async.update(self, [](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& cx) { v.poll_dwell(cx); }))
      co_return;
  }
}

std::size_t ShotAreaPickerView::fixed_preset_count(gui::App& app) const {
  const AppState* st = app_state.read(app);
  return st ? st->settings.screenshot.fixed_size_presets.size() : 0;
}

void ShotAreaPickerView::open_dwell(gui::Point at) {
  dwell = DwellPanelState{at, DwellPage::Main, false, selection_bounds()};
  rest = {at, clock(), true};
}

void ShotAreaPickerView::poll_dwell(gui::Context<ShotAreaPickerView>& cx) {
  const AppState* st = app_state.read(cx);
  if (!st || hidden || purpose == PickerPurpose::AnnotateAppend || st->window_slots.fixed_size_name.is_open(cx) ||
      scroll_locked || capturing || region || placed || fixed_editor || fixed_manager_open)
    return;
  const std::uint32_t delay_ms = shot_dwell::snap_dwell_ms(st->settings.screenshot.picker_dwell_ms);
  if (delay_ms == 0) {
    if (dwell) {
      dwell.reset();
      cx.notify();
    }
    return;
  }
  // Resting while an edge is dragged or the selection moved is part of the
  // adjusting: only a drawn or a finished selection dwells.
  if (edge_dragging || (dragging && moving)) return;
  if (dwell || !(dragging || selection_ready) || !pointer || !anchor || !current || annotate.tool != 12) return;
  if (std::fabs(anchor->x - current->x) < kMinSide || std::fabs(anchor->y - current->y) < kMinSide) return;
  const auto rested = shot_dwell::track_pointer_rest(rest, *pointer, clock());
  if (rest.dismissed) return;
  if (std::chrono::duration_cast<std::chrono::milliseconds>(rested).count() < delay_ms) return;
  open_dwell(*pointer);
  selection_ready = annotate.armed = true;
  cx.notify();
}

void ShotAreaPickerView::apply_dwell(DwellAction a, gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  // The capturing codes close the panel and put the chosen edge down first.
  const auto close = [&] {
    dwell.reset();
    active_edge = SelectionEdge::None;
  };
  const auto to_page = [&](DwellPage page) {
    if (dwell) dwell->page = page;
    cx.notify();
  };
  const auto confirm_for = [&](PickerPurpose p) {
    close();
    purpose = p;
    confirm_selection(window, cx);
  };
  const gui::Size size = window.viewport_size();
  switch (a.code) {
    case C::SendToOverlay:
      set_after_capture(app_state, cx, std::nullopt);
      close();
      return confirm_selection(window, cx);
    case C::Annotate:
      set_after_capture(app_state, cx, url_scheme::UrlShotAction::annotate);
      close();
      return confirm_selection(window, cx);
    case C::Pin:
      set_after_capture(app_state, cx, url_scheme::UrlShotAction::pin);
      return confirm_for(PickerPurpose::Area);
    case C::CaptureDelayed: {
      close();
      const auto rect = selection_rect_px(size);
      const AppState* st = app_state.read(cx);
      if (!rect || !st || rect->width < kMinSide || rect->height < kMinSide) return cx.notify();
      const std::uint32_t delay = clamp_delay(st->settings.screenshot.timed_delay_secs);
      remember_selection_area(size, cx);
      hide_window(window, cx);
      const capture::AreaSource area{rect->x, rect->y, rect->width, rect->height};
      cx.defer([s = app_state, area, delay](gui::App& app) {
        windows::ops(app).close_shot_pickers(s, app);
        windows::ops(app).start_timed_shot_target(s, delay, area, app);
      });
      return;
    }
    case C::OpenDelayList: return to_page(DwellPage::DelayList);
    case C::SetDelay:
      change_settings(app_state, cx, [&](settings::ScreenshotSettings& s) { s.timed_delay_secs = clamp_delay(a.seconds); });
      return to_page(DwellPage::Main);
    case C::ApplyDefaultPreset:
      close();
      return apply_default_fixed_preset(window, cx);
    case C::OpenPresetList: return to_page(DwellPage::PresetList);
    case C::ClearDefaultPreset:
      change_settings(app_state, cx, [](settings::ScreenshotSettings& s) { s.set_default_fixed_size_preset(std::nullopt); });
      return to_page(DwellPage::Main);
    case C::ApplyPreset: {
      const AppState* st = app_state.read(cx);
      if (!st || a.preset >= st->settings.screenshot.fixed_size_presets.size()) return;
      const settings::FixedSizePreset preset = st->settings.screenshot.fixed_size_presets[a.preset];
      // The last preset chosen here becomes the default.
      change_settings(app_state, cx, [&](settings::ScreenshotSettings& s) { s.set_default_fixed_size_preset(preset.id); });
      close();
      return apply_fixed_size_preset(preset, window, cx);
    }
    case C::EditFixedSize: {
      const auto rect = selection_rect_px(size);
      if (!rect) return;
      FixedSizeEditor editor;
      if (dwell) editor.dwell_anchor = dwell->anchor;
      dwell.reset();
      editor.x = rect->x;
      editor.y = rect->y;
      editor.width = std::max(rect->width, 1u);
      editor.height = std::max(rect->height, 1u);
      editor.aspect = float(editor.width) / float(editor.height);
      editor.bounds = display_px(size);
      fixed_editor = std::move(editor);
      return cx.notify();
    }
    case C::ManagePresets:
      dwell.reset();
      fixed_manager_open = true;
      return cx.notify();
    case C::ScrollCapture: return confirm_for(PickerPurpose::Scrolling);
    case C::ToggleScrollAxis:
      change_settings(app_state, cx, [](settings::ScreenshotSettings& s) { s.scroll_horizontal = !s.scroll_horizontal; });
      return cx.notify();
    case C::RecognizeText:
    case C::RecognizeRemote:
    case C::RecognizeTable:
    case C::RecognizeMath:
    case C::RecognizeChemistry:
      close();
      return start_selection_ocr(window, cx);
    case C::Translate:
    case C::TranslateInto: {
      const std::uint8_t target = a.code == C::Translate ? 5 : std::uint8_t(std::min<int>(a.language, 4));
      (void)app_state.update(cx, [&](AppState& st, gui::Context<AppState>&) { st.translate_target = target; });
      return confirm_for(PickerPurpose::Translate);
    }
    case C::OpenLanguageList: return to_page(DwellPage::LanguageList);
    case C::Back: return to_page(DwellPage::Main);
    case C::ScanQr: return confirm_for(PickerPurpose::Barcodes);
    case C::RecognizeAndCopy: return confirm_for(PickerPurpose::TextToClipboard);
    case C::None: return;
  }
}

void ShotAreaPickerView::dispatch_dwell(DwellAction a, gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  if (!dwell || a.code == C::None || !shot_dwell::acts_on_page(dwell->page, a.code)) return;
  apply_dwell(a, window, cx);
}

bool ShotAreaPickerView::dwell_key(const gui::KeyDownEvent& e, gui::Window& window,
                                   gui::Context<ShotAreaPickerView>& cx) {
  const AppState* st = app_state.read(cx);
  if (!dwell || !st || annotate.text_edit) return false;
  const auto& chords = st->settings.shortcuts.screenshot;
  const DwellCode code = shot_dwell::route_dwell_key(*dwell, e, chords.dwell_ocr_copy, chords.dwell_pin);
  if (code == C::None) return false;
  window.stop_propagation();
  dispatch_dwell(shot_dwell::action(code), window, cx);
  return true;
}

void ShotAreaPickerView::dwell_monitor_input(char32_t letter, std::uint32_t chord, gui::Window& window,
                                             gui::Context<ShotAreaPickerView>& cx) {
  if (!dwell || hidden) return;
  if (chord == 1 || chord == 2) return dispatch_dwell(shot_dwell::action(chord == 1 ? C::RecognizeAndCopy : C::Pin), window, cx);
  if (letter < U'a' || letter > U'z') return;
  gui::KeyDownEvent e;
  e.key = std::string(1, char(letter));
  // The letter as the panel's own key handling would route it (the chords were matched by the monitor).
  const DwellCode code = shot_dwell::route_dwell_key(*dwell, e, "", "");
  dispatch_dwell(shot_dwell::action(code), window, cx);
}

void ShotAreaPickerView::publish_dwell_letters() {
  // Only a picker whose panel is or was shown speaks for the letters, so
  // that the other displays' pickers leave them alone.
  const bool shown = dwell && !hidden;
  if (!shown && !dwell_letters_published) return;
  x11_win::picker_mailbox().dwell_letters.store(shown ? shot_dwell::dwell_letter_mask(*dwell) : 0,
                                                std::memory_order_release);
  dwell_letters_published = shown;
}

}  // namespace pivra::shot_picker
