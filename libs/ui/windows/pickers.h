#pragma once
// The recording source pickers and the area guide, as the orchestration
// opens, closes and hands them over. Every picker opener stores the chosen
// source kind at once, closes the area guide and any other source picker,
// opens its overlays, and then keeps the application's windows out of the
// capture, raises the overlays over their displays, arms the picker monitors
// and starts the cancel watch (Escape or a right press close every picker).

#include <optional>

#include "gui/app.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"

namespace pivra::windows {

void open_area_picker(const StateHandle& s, gui::App& app);
void open_window_picker(const StateHandle& s, gui::App& app);
void open_display_picker(const StateHandle& s, gui::App& app);
// Disarms the monitors and closes every area, window and display picker.
void close_source_pickers(const StateHandle& s, gui::App& app);
// The display picker's confirm: display `index` stored, its window closed,
// then every picker and the recording start.
void save_picked_display(const StateHandle& s, std::uint32_t index, gui::Window& picker, gui::App& app);
// The guide as the phase and the source want it: kept when it already frames
// the same rectangle, replaced when the rectangle changed, closed otherwise.
void sync_area_guide(const StateHandle& s, gui::App& app);
// Closes the guide of the slot and hides any stray guide window.
void close_area_guide(const StateHandle& s, gui::App& app);
// What a display or an area take records, in global points; none for the
// other sources.
std::optional<settings::CaptureArea> recorded_rect(const state::AppState& st, gui::App& app);
// An iPhone or iPad recording: before a take has begun the source is stored
// and the devices are looked for; the record bar comes up either way, and
// the permissions window too while camera access (through which the devices
// show) is missing. With no device listed (always so on Linux) the source
// stays as it was, and before a take the bar's notice says why, until
// another source is chosen or a take starts.
void start_record_mobile(const StateHandle& s, gui::App& app);

}  // namespace pivra::windows
