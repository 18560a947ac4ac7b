#pragma once
// What each target of a compositor was last composed from, and so which of
// a new frame's rectangles must be drawn into it. A frame drawn from the same
// parameters, pictures and opacity as the target's last one draws nothing;
// otherwise the rectangles that show only what stays put from frame to frame
// (the background, the card's shadow and frame) are kept where the frame
// before drew them from the same parameters and background. Shared by the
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

class FrameMemory {
 public:
  struct Plan {
    bool unchanged = false;            // the target holds this very frame already
    std::vector<LayerRegion> regions;  // to draw, in order
   private:
    friend class FrameMemory;
    struct Drawn {
      compositor::Uniforms uniforms;
      std::array<std::uint64_t, 4> pictures{};
      bool screen_opaque = false;
      bool camera_opaque = false;
      StaticParameters parameters{};
      std::uint64_t background = 0;
      std::vector<LayerRegion> still;  // rectangles of static layers only
    } drawn;
  };

  // The rectangles of the frame for `target`, as plan_regions cuts it.
  Plan plan(const Picture& target, const compositor::Uniforms& uniforms, const Compositor::Inputs& inputs) const;
  // Once the plan was drawn into `target`, whose content is new by then.
  void remember(const Picture& target, Plan&& plan);
  // The target is about to be drawn into: what it held is gone.
  void forget(const Picture& target);

 private:
  std::map<std::uint64_t, Plan::Drawn> drawn_;  // by the content number of the target
};

}  // namespace pivra::media
