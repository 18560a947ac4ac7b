#pragma once
// The area guide: a click-through outline, titled "Pivra Area Guide",
// around what a recording of a display or an area captures, kept out of
// the capture itself. Around a display it draws four corner marks (the
// window is the display) while the countdown runs; around an area a thin
// border 4 points outside it with a size badge above it (below it where
// the display has no room above; none where it has room on neither side).
// Nothing of a guide lies inside what a take records: where the capture
// only covers our windows with what it saw there last (X11), a mark or a
// badge inside would leave its shape in every frame. In timed-target mode
// it frames the area of a timed screenshot instead, heavier and tinted,
// its badge inside (the guide is down before the shot).
//
// A guide watches the state and takes itself down as soon as it is no longer
// wanted: no recording in progress, the area picker open, or a source that
// is neither a display nor an area with a stored area.

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/pickers/picker_common.h"

namespace pivra::pickers {

inline constexpr const char* kGuideTitle = "Pivra Area Guide";

// Where an area guide's size badge goes.
enum class BadgeSide : std::uint8_t { inside, above, below, none };
// The room the badge takes above or below the ring.
inline constexpr float kBadgeRoom = 22;

// The guide window's frame in global points around a rectangle in global
// points (`display_relative`: relative to `primary_origin`, the primary
// display's top-left, which is then added once), `kBadgeRoom` taller for a
// badge above or below.
gui::Bounds guide_frame(settings::CaptureArea rect, bool display_relative, bool corner_marks, gui::Point primary_origin,
                        BadgeSide badge = BadgeSide::inside);

// The side of a guide's badge around the global rectangle `rect` on
// `displays`: above while the display under its top-left has the room, else
// below while it has the room there, else none.
BadgeSide badge_side(settings::CaptureArea rect, const std::vector<gui::DisplayInfo>& displays);

// Where a border-and-badge guide window of `size` draws: its ring and its badge.
struct GuideLayout {
  gui::Bounds ring;
  std::optional<gui::Bounds> badge;
};
GuideLayout guide_layout(gui::Size size, BadgeSide side, float badge_width);

// Whether the state wants a guide (guide mode).
bool guide_wanted(const state::AppState& st);

// Hides every guide window at once and lets the pointer through them.
void hide_guide_windows(gui::App& app);

// Shows a guide window opened hidden: outside the window manager's care, so
// that it gets no frame, sits exactly where asked and never takes the focus.
void show_guide_window(gui::Window& window);

// What a guide window of `size` shows of itself, in window points: the
// eight bars of the corner marks, or the border's ring (`border` wide) and
// the size badge (`badge_width` wide). The rest is cut out of the window, so
// that what lies under the guide shows through it, and is recorded, even
// where no compositing manager blends its transparent inside (an X server
// without one shows it black).
std::vector<gui::Bounds> guide_shape(gui::Size size, bool corner_marks, float border, float badge_width,
                                     BadgeSide side = BadgeSide::inside);

// One L-shaped corner mark opening into the frame.
gui::Element corner_mark(gui::Rgba color, bool top, bool left);

class AreaFrameView {
 public:
  // Guide mode: redraws on every notification of the state.
  AreaFrameView(StateHandle app, bool corner_marks, std::uint32_t width, std::uint32_t height,
                gui::Context<AreaFrameView>& cx, BadgeSide badge = BadgeSide::inside);
  // Timed-target mode: built directly, it never takes itself down.
  AreaFrameView(StateHandle app, std::uint32_t width, std::uint32_t height);

  // Opened hidden: show_guide_window shows it.
  static gui::WindowOptions window_options(gui::App& app, settings::CaptureArea rect, bool display_relative,
                                           bool corner_marks, BadgeSide badge = BadgeSide::inside);
  gui::Element render(gui::Window& window, gui::Context<AreaFrameView>& cx);

  static constexpr const char* kRoot = "area-frame";
  static constexpr const char* kOff = "area-frame-off";
  static constexpr const char* kBadge = "area-frame-badge";
  static constexpr const char* kBadgeText = "area-frame-size";

  StateHandle app;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool hidden = false;
  bool corner_marks = false;
  bool timed_target = false;
  BadgeSide badge = BadgeSide::inside;

 private:
  gui::Subscription watch_;
};

}  // namespace pivra::pickers
