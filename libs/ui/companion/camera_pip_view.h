#pragma once
// The camera bubble: a small floating window at a corner of the main display
// that shows the live camera while a recording with the camera runs. About
// thirty times a second it takes the newest frame out of the live session's
// preview slot (the capture side refills the slot only once it is empty, so
// a slow window lowers the preview rate instead of queueing frames).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "record/live/sinks.h"
#include "ui/app/windows.h"

namespace pivra::companion {

// The live session's latest-frame slot: BGRA rows of `width` pixels.
using CameraPreviewSlot = live::PreviewSlot;

inline constexpr const char* kCameraWindowTitle = "Pivra Camera";
inline constexpr gui::Size kCameraWindowSize{200, 150};

// The window's top-left in the virtual desktop for a corner of an area (the
// main display's work area, clear of the desktop's panels: where it first
// shows and where it is kept): 24 px from the sides and the top, 80 px from
// the bottom. Without one, as on a 1920 x 1080 display at (0, 0).
gui::Point camera_pip_origin(settings::PipCorner corner, std::optional<gui::Bounds> area);

// The corner of `area` nearest a bubble at `bubble` (global points): the
// one it settles in when the user lets it go. Without an area, as for
// camera_pip_origin.
settings::PipCorner nearest_pip_corner(gui::Bounds bubble, std::optional<gui::Bounds> area);
// Whether a frame holds at least width x 4 x height bytes (a product that
// overflows never does) and has pixels at all.
bool camera_frame_complete(const live::CameraPreview& frame);

class CameraPipView {
 public:
  CameraPipView(windows::StateHandle state, std::shared_ptr<CameraPreviewSlot> frame_slot,
                gui::Context<CameraPipView>& cx);

  // A transparent pop-up at the corner, not focused.
  static gui::WindowOptions window_options(gui::App& app, settings::PipCorner corner);

  gui::Element render(gui::Window& window, gui::Context<CameraPipView>& cx);

  // One pass of the frame task: takes a waiting frame, keeps it as the image
  // when it is complete. Exposed for the tests.
  void pull_frame();

  windows::StateHandle state;
  std::shared_ptr<CameraPreviewSlot> frame_slot;
  std::shared_ptr<const gui::RenderImage> image;

 private:
  // Puts the window at its corner until the X server and Qt's geometry both
  // have it there on a few renders in a row: a window manager may map it at
  // a place of its own first (a loaded openbox puts it at 0,0) after Qt's
  // geometry said the corner, and Qt's geometry may keep a place the manager
  // has since left. After that, or after kPlaceTries renders once shown, it stays
  // where it is; a drag by the user settles it at another corner (press, drag, release).
  void keep_at_corner(gui::Window& window, settings::PipCorner corner);
  // A drag by the user: the bubble follows the pointer anywhere, and let go
  // it settles in the nearest corner, which the recording settings keep.
  void press(gui::Window& window);
  void drag(gui::Window& window);
  void release(gui::Window& window, gui::Context<CameraPipView>& cx);
  // The handlers of a move and of the release, on the bubble and past its edges.
  static gui::Listener<gui::MouseMoveEvent> dragged(gui::Context<CameraPipView>& cx);
  static gui::Listener<gui::MouseUpEvent> released(gui::Context<CameraPipView>& cx);

  gui::Subscription observing_;
  struct Drag {
    gui::Point pointer_at_press, origin_at_press;  // global points
    std::optional<gui::Point> origin;             // where the moves have taken it; none before the first
  };
  std::optional<Drag> drag_;
  bool placed_ = false;
  int place_tries_ = 0;
  int sightings_ = 0;
};

}  // namespace pivra::companion
