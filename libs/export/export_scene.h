#pragma once
// The scene of every frame of one export: the request's edit with its zooms
// in start order and the index of its overlays (built once), and the cursor
// path, clicks and input events of its events database (read once, the key
// presses sorted once), so that each frame's parameter block and keystroke
// HUD are a lookup and a few sums.

#include <cstdint>
#include <vector>

#include "export/export_request.h"
#include "model/project/overlay_segment.h"
#include "render/output_timeline.h"
#include "render/uniforms.h"
#include "store/capture_event.h"
#include "store/keystroke.h"

namespace pivra::render_export {

class ExportScene {
 public:
  struct Options {
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    std::uint32_t output_width = 0;
    std::uint32_t output_height = 0;
    bool camera = false;              // a camera movie is drawn
    bool background_texture = false;  // the background was baked into a picture
  };
  ExportScene(const ExportRequest& request, const Options& options);
  ExportScene(const ExportScene&) = delete;  // the index points into the edit
  ExportScene& operator=(const ExportScene&) = delete;

  // The parameter block of recording time source_ms (no keystroke HUD yet).
  scene::Uniforms at(std::uint64_t source_ms) const;

  const project::EditDecision& edit() const { return edit_; }
  const keystroke::KeyPresses& key_presses() const { return key_presses_; }
  const overlay::OverlayIndex& overlay_index() const { return overlays_; }

 private:
  const ExportRequest& request_;
  Options options_;
  project::EditDecision edit_;
  overlay::OverlayIndex overlays_;
  std::vector<scene::NormalizedSample> cursor_;
  std::vector<scene::NormalizedSample> clicks_;
  std::vector<store::CaptureEvent> events_;
  keystroke::KeyPresses key_presses_{std::span<const store::CaptureEvent>{}};
};

}  // namespace pivra::render_export
