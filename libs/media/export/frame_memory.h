#pragma once
// What each target of a compositor was last composed from, and so which of
// a new frame's rectangles must be drawn into it. A frame drawn from the same
// parameters, pictures and opacity as the target's last one draws nothing.
// Otherwise a rectangle is kept where the frame before drew its pixels and
// nothing they show changed: the background, the card's shadow and frame
// while the card stays put; the card's screen (with its overlays) while the
// screen's picture and the zoom stay the same too. The cursor, click ring,
// camera bubble and keystroke HUD are drawn every frame. Shared by the
// compositor's back ends, so that both draw the same rectangles.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "media/export/compositor.h"
#include "media/export/layer_plan.h"

namespace pivra::media {

// The parameters the layers that stay put read (static_parameters in frame_memory.cpp).
using StaticParameters = std::array<float, 29>;

StaticParameters static_parameters(const compositor::Uniforms& u);

// What the card's screen and its overlays read beyond those (screen_parameters).
struct ScreenParameters {
  compositor::Vec4 crop_uv;
  float motion[4] = {0, 0, 0, 0};  // the screen's motion and the zoom's change, the blur flags
  std::int32_t loupe = 0;
  std::int32_t overlay_count = 0;
  compositor::Overlay overlays[compositor::kMaxOverlays];
};

class FrameMemory {
 public:
  struct Plan {
    bool unchanged = false;            // the target holds this very frame already
    std::vector<LayerRegion> regions;  // to draw, in order
   private:
    friend class FrameMemory;
    struct Drawn {
      compositor::Uniforms uniforms;
      std::array<std::uint64_t, 5> pictures{};
      bool screen_opaque = false;
      bool camera_opaque = false;
      StaticParameters parameters{};
      ScreenParameters screen{};
      std::uint64_t background = 0;
      std::vector<LayerRegion> kept;   // rectangles that may be kept by the next frame
      std::vector<LayerRegion> fresh;  // and the others, drawn whatever changed
    } drawn;
  };

  // The rectangles of the frame for `target`, as plan_regions cuts it.
  Plan plan(const Picture& target, const compositor::Uniforms& uniforms, const Compositor::Inputs& inputs) const;
  // Once the plan was drawn into `target`, whose content is new by then.
  void remember(const Picture& target, Plan&& plan);
  // The target is about to be drawn into: what it held is gone.
  void forget(const Picture& target);

 private:
  static constexpr std::size_t kTargetsRemembered = 8;
  std::map<std::uint64_t, Plan::Drawn> drawn_;  // by the content number of the target
};

}  // namespace pivra::media
