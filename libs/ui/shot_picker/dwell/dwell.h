#pragma once
// The dwell panel of the screenshot pickers: the small menu that opens
// beside the pointer once it has rested on a selection, and whose rows and
// single-letter keys say what becomes of the capture (overlay, annotate,
// delay, fixed size, scrolling capture, text recognition, QR scan,
// translation, pin). This header holds what needs no view: the rest
// detection, the action words, the key routing and the panel's geometry
// (detect.cpp); the panel's elements are panel.cpp's and what the area
// picker does with each action is actions.cpp's.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/events.h"
#include "gui/geometry.h"

namespace pivra::shot_dwell {

using Clock = std::chrono::steady_clock;

// Where the pointer rests and since when.
struct DwellRestTracker {
  gui::Point anchor;
  Clock::time_point since = Clock::now();
  bool armed = false;
  // The panel was closed (Escape) during this rest: it opens again only
  // once the pointer moves on, so the next Escape cancels the picker.
  bool dismissed = false;
};

enum class DwellPage : std::uint8_t { Main = 0, LanguageList = 1, DelayList = 2, PresetList = 3 };

// The panel while it is shown (absent: closed).
struct DwellPanelState {
  gui::Point anchor;  // where the pointer rested, window points
  DwellPage page = DwellPage::Main;
  bool ocr_flyout_open = false;
  // The selection when the panel opened: the panel keeps off it and off the
  // edit toolbar under it.
  std::optional<gui::Bounds> selection = std::nullopt;
  friend bool operator==(const DwellPanelState&, const DwellPanelState&) = default;
};

// The action codes; 26 is no action.
enum class DwellCode : std::uint8_t {
  SendToOverlay = 0, Annotate = 1, CaptureDelayed = 2, OpenDelayList = 3, SetDelay = 4, ApplyDefaultPreset = 5,
  OpenPresetList = 6, ClearDefaultPreset = 7, ApplyPreset = 8, EditFixedSize = 9, ManagePresets = 10,
  ScrollCapture = 11, ToggleScrollAxis = 12, RecognizeText = 13, RecognizeRemote = 14, RecognizeTable = 15,
  RecognizeMath = 16, RecognizeChemistry = 17, Translate = 18, OpenLanguageList = 19, TranslateInto = 20, Back = 21,
  ScanQr = 23, RecognizeAndCopy = 24, Pin = 25, None = 26,
};

// What a row or a key hands the host: a code and, for three codes, a payload.
struct DwellAction {
  DwellCode code = DwellCode::None;
  std::uint8_t language = 5;   // TranslateInto: 0..4
  std::uint16_t preset = 0;    // ApplyPreset: index into the fixed-size presets
  std::uint32_t seconds = 0;   // SetDelay
  friend bool operator==(const DwellAction&, const DwellAction&) = default;
};
constexpr DwellAction action(DwellCode code) { return {code}; }

// ---- rest detection

// How long the pointer has rested within 6 points of the anchor; a larger
// move re-anchors there at `now` and gives zero.
Clock::duration track_pointer_rest(DwellRestTracker& tracker, gui::Point p, Clock::time_point now);
// The rest delay setting snapped to 0, 500, 1000, 1500 or 2000 ms (ties to the smaller).
std::uint32_t snap_dwell_ms(std::uint32_t ms);

// ---- keys

// The code of a single-letter key (Shift ignored; Ctrl, Alt or Super: none).
DwellCode action_for_key(const gui::KeyDownEvent& e);
// Whether the key is the configured chord; empty, double-tap or unparsable chords never match.
bool key_matches_binding(const gui::KeyDownEvent& e, std::string_view chord);
// What a key does while the panel is open: the flyout's letters, then the
// two dwell chords, then the single letters. None: not a dwell key.
DwellCode route_dwell_key(const DwellPanelState& panel, const gui::KeyDownEvent& e, std::string_view ocr_copy_chord,
                          std::string_view pin_chord);
// Whether a routed code acts on the panel's page (the other pages take only the translation's codes).
bool acts_on_page(DwellPage page, DwellCode code);
// The letters (bit 0 'a' .. bit 25 'z') that route to a code on this panel:
// those the picker monitors take for it.
std::uint32_t dwell_letter_mask(const DwellPanelState& panel);
// The key cap a row shows for its code, 0 for none.
char key_cap_letter(DwellCode code);

// ---- geometry (window points)

inline constexpr float kPanelWidth = 268, kRowHeight = 32, kPanelPadding = 6, kFlyoutWidth = 236,
                       kFlyoutHeight = 172, kOcrRowOffset = 134;
// The page's height; the preset page lists `presets` rows between its back and None rows.
float page_height(DwellPage page, std::size_t presets);
gui::Bounds panel_rect(const DwellPanelState& panel, std::size_t presets, gui::Size window);
gui::Bounds ocr_row_rect(const DwellPanelState& panel, gui::Size window);
gui::Bounds flyout_rect(const DwellPanelState& panel, gui::Size window);
// The corridor from the OCR row into the flyout.
gui::Bounds bridge_rect(const DwellPanelState& panel, gui::Size window);
// On the panel, or (on the main page with the flyout open) on the flyout or the bridge.
bool panel_or_menu_contains_point(const DwellPanelState& panel, std::size_t presets, gui::Point p, gui::Size window);
// On the OCR row, the flyout or the bridge (main page only).
bool panel_contains_point(const DwellPanelState& panel, gui::Point p, gui::Size window);
// During a selection drag the panel closes past this squared distance from where it opened.
inline constexpr float kDragAwaySquared = 28 * 28;

// ---- labels

// At most four characters, then "…".
std::string short_chip_label(std::string_view text);
// The localised name of a language 0..4.
std::string translate_lang_label(std::uint8_t language);

}  // namespace pivra::shot_dwell
