#include "export/export_scene.h"

#include "model/project/timeline_order.h"
#include "render/scene.h"
#include "store/events_db.h"

namespace pivra::render_export {
namespace {

// Zooms searched by start need them in that order.
project::EditDecision sorted_edit(const project::EditDecision& edit) {
  project::EditDecision copy = edit;
  project::sort_by_start_then_id(copy.zooms);
  return copy;
}

}  // namespace

ExportScene::ExportScene(const ExportRequest& request, const Options& options)
    : request_(request), options_(options), edit_(sorted_edit(request.edit)), overlays_(edit_.overlays) {
  if (request.project_folder) {
    cursor_ = scene::normalize_cursor(events_db::load_cursor_path(*request.project_folder), request.capture_rect);
    events_ = events_db::load_interactions(*request.project_folder);
    clicks_ = scene::collect_clicks(events_, request.capture_rect);
    key_presses_ = keystroke::KeyPresses(events_);
  }
}

scene::Uniforms ExportScene::at(std::uint64_t source_ms) const {
  const scene::SceneFrame frame{.capture_rect = request_.capture_rect,
                                .cursor_path = cursor_,
                                .clicks = clicks_,
                                .source_width = options_.source_width,
                                .source_height = options_.source_height,
                                .t_ms = source_ms,
                                .edit = edit_,
                                .output_width = options_.output_width,
                                .output_height = options_.output_height,
                                .camera_available = options_.camera,
                                .camera_enabled = request_.camera_enabled,
                                .background_texture_available = options_.background_texture,
                                .overlay_index = &overlays_};
  return scene::evaluate(frame);
}

}  // namespace pivra::render_export
