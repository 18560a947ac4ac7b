#pragma once
// The pieces the capture control bar's render puts together: the source
// chips, the warning row, the rows under the tray and the click handlers.
// Every handler holds a weak handle of the bar and does nothing once the bar
// is gone.

#include <array>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/capture_bar/palette.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::capture_bar {

// The corners of the two bars.
inline constexpr float kBarCorner = 16;

using WeakBar = gui::WeakEntity<CaptureControlBarView>;
using Click = gui::Listener<gui::ClickEvent>;

// The whole tree: the root, the tray and the rows under it.
// `asking_discard`: the banner's recording whose Discard waits for its answer.
gui::Element render_bar(const state::AppState& st, const BarPalette& p, const WeakBar& bar, bool asking_discard);

// ---- shared element parts

// The hover tip: the label, and the key caps of `chord` unless it is empty.
toolkit::widgets::TooltipBuilder chip_tip(std::string label, std::string_view chord, const BarPalette& p);
// A round 32 × 32 button with its icon, its id and hover tip.
gui::Element pill_button(std::string_view id, gui::Element icon);
// A chip in the text colour: icon only when compact (`compact_width` wide,
// 32 high), icon over label when labeled (the label's estimate wide, 52
// high); a chevron at the right end when asked, which a labeled chip gets
// its 14 px for.
gui::Element icon_chip(std::string_view id, const std::string& label, toolkit::Icon glyph, bool labeled,
                       float compact_width, bool chevron, const BarPalette& p);
// The thin divider between the tray's groups.
gui::Element divider(bool labeled, const BarPalette& p);

// ---- source chips (display, window, area)

struct SourceChord {
  std::string area, fullscreen, window;  // the screenshot shortcuts of the chips
};
gui::Element source_chips(settings::CaptureSourceKind last_source, bool labeled, bool record_mode,
                          const SourceChord& chords, const BarPalette& p, const WeakBar& bar);

// ---- rows under the tray

gui::Element warning_row(std::string_view id, std::string message, const BarPalette& p);
// The crash-recovery banner, the disk and Bluetooth warnings and the last
// error, in that order, each while the state holds it.
void add_rows(gui::Element& root, const state::AppState& st, const BarPalette& p, const WeakBar& bar,
              bool asking_discard);
// The duration of an interrupted recording: "04:07", "1:02:03", or "—" unknown.
std::string crash_duration_text(std::optional<std::uint64_t> ms);

// ---- handlers, keyed by the element they serve

Click on_close(WeakBar bar);
// The mode switch: selects recording (true) or screenshot mode (false).
Click on_mode(WeakBar bar, bool records);
Click on_mic(WeakBar bar);
Click on_shot(WeakBar bar, windows::ShotHotkey action);
Click on_settings(WeakBar bar);
// Restore, or the discard once asked; Discard itself only asks, Keep takes the question back.
Click on_recovery(WeakBar bar, bool restore);
Click on_recovery_ask(WeakBar bar, bool ask);
Click on_record_without_audio(WeakBar bar);
// A source chip: its picker in recording mode, its screenshot otherwise.
Click on_source(WeakBar bar, settings::CaptureSourceKind kind, windows::ShotHotkey shot);
// A chip that opens a dropdown.
Click on_dropdown(WeakBar bar, state::BarDropdownKind kind);

}  // namespace pivra::capture_bar
