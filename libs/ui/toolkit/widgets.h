#pragma once
// The small building blocks many windows share: shortcut labels, the hover
// tips of chips and icon buttons, toolbar chip parts, entrance animations,
// the root of dialog-style windows, relative times, and images from decoded
// pixel buffers. Everything runs on the main thread inside render functions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/theme.h"

namespace pivra::toolkit::widgets {

// The label of a stored shortcut binding as this desktop names its keys:
// "cmd-shift-4" gives Ctrl+Shift+4 (the stored "cmd" is Ctrl, "ctrl" is
// Super, "alt" Alt), "double-ctrl" gives Super×2. The modifiers in a fixed
// order (Ctrl, Super, Alt, Shift), then the last key; an empty binding gives
// an empty label.
std::string shortcut_label(std::string_view binding);
// The same binding as one name per key cap: the modifiers in that order,
// then the last key ("shift-alt-cmd-4" gives Ctrl, Alt, Shift, 4); none for
// an empty binding.
std::vector<std::string> shortcut_symbols(std::string_view binding);

// A busy spinner `size` square: an open arc in `color`, turned by `phase`
// (in turns) of its owner's animation.
gui::Element busy_spinner(gui::Rgba color, float phase, float size);

// What the framework's tooltip hook asks for.
using TooltipBuilder = std::function<gui::AnyView(gui::Window&, gui::App&)>;

// The hover tip of chips and icon buttons: a label and, when given, the
// shortcut in a key cap.
struct ChipTip {
  std::string label;
  std::optional<std::string> keys;  // already formatted for display
  ThemeColors colors;
  gui::Element render(gui::Window&, gui::Context<ChipTip>&);
};

// A new ChipTip entity, as a view.
gui::AnyView chip_hover_tip_keys(gui::App& app, std::string label, std::optional<std::string> keys,
                                 const ThemeColors& colors);
// The tooltip closures elements attach: with keys, and without.
TooltipBuilder chip_tip(std::string label, std::string keys, const ThemeColors& colors);
TooltipBuilder chip_tip(std::string label, const ThemeColors& colors);

// The small tooltip of the editor and other windows: one translated text.
struct TabTip {
  std::string text;
  ThemeColors colors;
  gui::Element render(gui::Window&, gui::Context<TabTip>&);
  // A new TabTip entity, as a view.
  static gui::AnyView build(gui::App& app, std::string text, const ThemeColors& colors);
};

// A 14 px slot, content centred, with the caret-down icon at 10 px: the
// right end of chips that open a drop-down.
gui::Element chevron_slot(gui::Rgba color);

// A column `width` wide, centred both ways, 2 px apart: the icon, then the
// label spanning the column with 2 px padding at each side.
gui::Element chip_label_stack(Icon kind, std::string label, gui::Rgba color, float width,
                              float icon_size, float text_size);
// The same with the icon in a colour of its own (a dimmed icon over a label
// that stays readable).
gui::Element chip_label_stack(Icon kind, std::string label, gui::Rgba icon_color, gui::Rgba label_color, float width,
                              float icon_size, float text_size);

// Entrance animations: 220 ms ease-out quintic fade, played when the element
// first appears under its identity; sliding ones also come down 8 px.
inline constexpr std::chrono::milliseconds kEntranceDuration{220};
inline constexpr float kEntranceSlide = 8;
gui::Element fade_slide_in(gui::Element element, std::string key);
gui::Element fade_slide_in_id(gui::Element element, std::string_view name, std::size_t index);
gui::Element fade_in_maybe_slide(gui::Element element, std::string key, bool slide);

// The root of dialog-style windows: full size, a column on the window
// background in the text colour; callers add their content.
gui::Element dialog_shell(std::string title, const ThemeColors& colors);

// The localised age of a moment: "Just now", "5 minutes ago", "Yesterday",
// "3 days ago"; from 14 days on the local date (2024-03-05).
struct WallTime {
  std::int64_t seconds = 0;  // since 1970
  std::uint32_t nanos = 0;
};
std::string relative_time_label(WallTime time);
std::string relative_time_label(WallTime time, WallTime now);

}  // namespace pivra::toolkit::widgets

namespace pivra::toolkit::ui_image {

// A render image of width × height 8-bit BGRA pixels.
std::shared_ptr<const gui::RenderImage> render_bgra(int width, int height,
                                                    std::span<const std::uint8_t> pixels);
// The same from RGBA pixels, reordered to BGRA in place first.
std::shared_ptr<const gui::RenderImage> render_rgba(int width, int height,
                                                    std::span<std::uint8_t> pixels);

}  // namespace pivra::toolkit::ui_image
