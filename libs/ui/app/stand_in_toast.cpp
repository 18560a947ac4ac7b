// The stand-ins' short notice: a small dark plate near the top of the
// primary display that says what the user asked for is not built yet (or
// the text a stand-in was given), gone after a few seconds.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>

#include "base/diag.h"
#include "gui/element.h"
#include "gui/text.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/stand_in_windows.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::windows {

namespace {

using namespace std::chrono_literals;

constexpr float kTextSize = 13;
constexpr float kPadX = 18, kPadY = 11;
constexpr float kMaxTextWidth = 520;
constexpr float kTopMargin = 48;
constexpr float kCorner = 10;

gui::ResolvedText toast_text_style() {
  gui::ResolvedText style;
  style.size = kTextSize;
  style.weight = 500;
  return style;
}

struct StandInToastView {
  std::string text;

  gui::Element render(gui::Window& window, gui::Context<StandInToastView>&) {
    x11_win::round_window_corners(window, kCorner);
    return gui::div()
        .id("stand-in-toast")
        .size_full()
        .flex_row()
        .items_center()
        .justify_center()
        .px(kPadX)
        .bg(gui::rgb(0x26262c))
        .border(1)
        .border_color(gui::rgb(0x3a3a42))
        .rounded(kCorner)
        .child(gui::text(text).id("stand-in-toast-text").text_size(kTextSize).font_weight(500).text_color(
            gui::rgb(0xf2f2f5)));
  }
};

// The toast shown now; a newer one replaces it, and its timer closes only its own.
struct ToastSlot {
  gui::WindowHandle<StandInToastView> window;
  std::uint64_t generation = 0;
};

void close_toast(gui::App& app) {
  ToastSlot* slot = app.try_global<ToastSlot>();
  if (!slot) return;
  if (gui::Window* w = slot->window.window(app)) app.close_window(*w);
  slot->window = {};
}

}  // namespace

void show_stand_in_toast(gui::App& app, std::string text) {
  diag::log("windows: toast " + text);
  close_toast(app);
  const auto laid = gui::TextLayout::create(text, toast_text_style(), kMaxTextWidth);
  const gui::Size text_size = laid ? laid->size() : gui::Size{kMaxTextWidth, kTextSize * 1.4f};
  gui::WindowOptions options;
  options.kind = gui::WindowKind::PopUp;
  // The border's two pixels and one of rounding slack keep the line from wrapping.
  options.size = {std::ceil(text_size.width) + 2 * kPadX + 3, std::ceil(text_size.height) + 2 * kPadY};
  options.decorated = false;
  options.transparent = true;
  options.focus = false;  // the user goes on where they were
  options.movable = false;
  options.resizable = false;
  options.minimizable = false;
  options.centered = false;
  for (const gui::DisplayInfo& d : gui::displays())
    if (d.primary) {
      options.display = d.index;
      options.origin = {std::max(0.f, (d.bounds.size.width - options.size.width) / 2), kTopMargin};
    }
  auto opened = gui::open_window<StandInToastView>(app, options, [&](gui::Window&, gui::App& a) {
    return a.new_entity<StandInToastView>([&] { return StandInToastView{text}; });
  });
  if (!opened) {
    diag::log("windows: the toast did not open: " + opened.error().message());
    return;
  }
  if (!app.has_global<ToastSlot>()) app.set_global(ToastSlot{});
  ToastSlot* slot = app.try_global<ToastSlot>();
  slot->window = *opened;
  const std::uint64_t generation = ++slot->generation;
  app.foreground().post_after(kStandInToastShownFor, [&app, generation] {
    ToastSlot* s = app.try_global<ToastSlot>();
    if (s && s->generation == generation) close_toast(app);
  });
}

void not_built_yet(gui::App& app, std::string_view what_id) {
  const std::string what = manager::t(what_id);
  diag::log(fmt::format("windows: {}: no such window yet", what));
  show_stand_in_toast(app, manager::t_with_str("common-not-built-yet", "what", what));
}

}  // namespace pivra::windows
