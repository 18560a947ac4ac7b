#pragma once
// The bars of an area recording, built on every frame from the view's
// state; every control hands its action to the view.

#include <functional>
#include <string>

#include "gui/element.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/theme.h"

namespace pivra::shot_picker {

// What a bar control does when pressed or clicked.
using BarAct = std::function<void(ShotAreaPickerView&, gui::Window&, gui::Context<ShotAreaPickerView>&)>;
BarAct record_act(PickerAction action);
BarAct play_act(RegionPlayAction action);

enum class BarLook : std::uint8_t { Icon, Text };
// One button of a bar: the rounded square (or oblong, for a text) with its
// tip, its letter badge, and its look when active or dimmed.
struct BarButton {
  std::string id;
  float width = 32;
  BarLook look = BarLook::Icon;
  toolkit::Icon icon = toolkit::Icon::X;
  std::string tip;     // message id
  std::string letter;  // badge and tip key; none when empty
  bool enabled = true, active = false, on_press = false;
  BarAct act;
  std::string text{};  // a text button's
};
gui::Element bar_button(const BarButton& b, const PickerPalette& p,
                        const toolkit::ThemeColors& tips, gui::Context<ShotAreaPickerView>& cx);
// The drawing colour's chip: a dot of the colour; it opens the colour row.
gui::Element annotation_colour_chip(const shot_picker_annotate::PickerAnnotateState& a, const PickerPalette& p,
                                    const toolkit::ThemeColors& tips, gui::Context<ShotAreaPickerView>& cx);
// A choice of a menu row.
gui::Element bar_choice(std::string id, std::string label, bool selected, BarAct act, const PickerPalette& p,
                        gui::Context<ShotAreaPickerView>& cx);
// The control acts on its click, or on the press itself; the event stops there.
gui::Element acting(gui::Element el, BarAct act, bool on_press, gui::Context<ShotAreaPickerView>& cx);

// The playback bar: the timeline with its trim handles over the bar with
// play, speed, overlays, format, save, quick save, copy, move, record again
// and minimise.
gui::Element playback_bar(const ShotAreaPickerView& view, gui::Bounds selection, gui::Size window,
                          const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx);
// The playback bar's open menu (speed, mouse, keys, format).
gui::Element playback_popover(const RegionRecordState& s, const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx);
// The save dialog: format, frame rate and picture, Cancel and Save.
gui::Element region_export_dialog(const RegionRecordState& s, const PickerPalette& p,
                                  gui::Context<ShotAreaPickerView>& cx);
// The format's name on the bar, its menu and the dialog: GIF, WEBP, MP4.
std::string_view format_label(settings::RegionRecordFormat f);
// "00:02/00:10": the playhead in the kept range, and its length.
std::string playback_clock_text(const RegionRecordState& s);
// The timeline position under a point (0..1), and what a press there takes:
// 1 the trim start, 2 the trim end (within 8 points of the handle), 0 the playhead.
float playback_fraction(gui::Point p, gui::Bounds sel, gui::Size window);
std::uint8_t playback_grab(const RegionRecordState& s, float px, gui::Bounds sel, gui::Size window);
// The card over the picker while an export runs.
gui::Element region_export_progress(const RegionRecordState& s, const PickerPalette& p,
                                    gui::Context<ShotAreaPickerView>& cx);

// The record bar with the row above it, placed for the selection.
gui::Element record_bar(const ShotAreaPickerView& view, gui::Bounds selection, gui::Size window,
                        const PickerPalette& p, gui::Context<ShotAreaPickerView>& cx);
// The drawing tools' property row above the record bar, pushed under the
// button that opened it.
gui::Element region_props_panel(const ShotAreaPickerView& view, const PickerPalette& p,
                                gui::Context<ShotAreaPickerView>& cx);
// That push: the left edge of the opening button inside the bar.
float region_panel_offset(std::uint8_t flyout);

}  // namespace pivra::shot_picker
