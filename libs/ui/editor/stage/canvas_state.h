#pragma once
// The stage's own state (stage/): whether it fits the window or is zoomed,
// its toolbar's menus, the crop, the annotation bar, its scroll, the
// geometry its paint leaves for the pointer handlers, its composed picture
// and the gestures on it. EditorView holds it as `canvas_state`; the
// stage's sources and the few others that read it (the keys, the palette,
// the toolbar, the reset of the transient state) include this header.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "gui/element.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/view_types.h"

namespace pivra::editor {

struct CanvasState {
  bool fit_canvas = true;
  float canvas_zoom = 1;
  bool canvas_zoom_active = false;
  bool stage_pulse = false;
  bool aspect_menu_open = false;
  bool scale_menu_open = false;
  bool crop_mode = false;
  // The hint of the playback keys under the picture, gone for good once the
  // user has played, scrubbed, stepped a frame or dragged a zoom in this
  // window: by then it has taught what it shows.
  bool hint_hidden = false;
  std::uint8_t crop_handle = 8;  // 8: none
  bool annotate_bar_open = false;
  bool annotate_select = true;
  bool annotate_emoji_open = false;
  gui::Point annotate_bar_offset;  // the annotation bar dragged aside
  std::optional<AnchoredDrag> annotate_bar_drag;
  std::optional<Marquee> canvas_marquee;
  gui::ScrollHandle canvas_scroll;
  // The stage placement last applied: fit flag and zoom percent.
  std::shared_ptr<std::mutex> canvas_scroll_key_lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::pair<bool, std::int32_t>> canvas_scroll_key = std::make_shared<std::pair<bool, std::int32_t>>(true, 100);
  // The stage's keystroke overlay as last drawn (render is const on the view).
  std::shared_ptr<stage::HudPicture> keystroke_hud = std::make_shared<stage::HudPicture>();
  // Written during paint (under the view's `geometry_lock`), read by the handlers.
  std::shared_ptr<gui::Bounds> canvas_bounds = std::make_shared<gui::Bounds>();
  std::shared_ptr<std::optional<stage::CardTilt>> card_tilt = std::make_shared<std::optional<stage::CardTilt>>();
  std::shared_ptr<StageGeometry> stage_geometry = std::make_shared<StageGeometry>();
  // The stage's composed picture and its gestures: the camera picture's,
  // the crop's and the pan's, and an overlay's move or resize.
  std::shared_ptr<stage::State> stage_state = std::make_shared<stage::State>();
  stage::Interaction stage_pointer;
  std::optional<LayerDrag> layer_drag;
};

}  // namespace pivra::editor
