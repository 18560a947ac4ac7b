// The stage: the recording's picture fitted in the stage frame, with the
// stage's status text ("Preparing media…", "Waiting for frames…", an open
// error) over it. Its first paint each frame measures the room it got, which
// the next frame's metrics use instead of their estimate.

#include "i18n/manager.h"
#include "ui/editor/panels.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor {

namespace {

// What the stage says instead of, or over, the picture.
std::optional<std::string> stage_label(const EditorView& v) {
  if (v.stage_message) return v.stage_message;
  if (v.loading) return manager::t("editor-preparing-media");
  if (v.loading_text) return v.loading_text;
  if (!v.screen_frame) return manager::t("editor-waiting-frames");
  return std::nullopt;
}

bool playhead_in_gap(const EditorView& v) {
  if (!v.project) return false;
  const auto at = clip_at(v.project->edit.clips, v.playhead_ms);
  return at && v.project->edit.clips[*at].gap;
}

}  // namespace

gui::Element render_stage(EditorView& v, const FrameInputs& in, Cx&) {
  gui::Element area =
      gui::div()
          .id("editor-stage")
          .relative()
          .size_full()
          .min_h(0)
          .flex()
          .items_center()
          .justify_center()
          .overflow_hidden()
          .rounded(8)
          .bg(in.theme.surface_3)
          .child(gui::canvas([](gui::Bounds, gui::CanvasPainter&) {},
                             [lock = v.geometry_lock, geometry = v.stage_geometry](gui::Bounds b, gui::Window&, gui::App&) {
                               std::lock_guard guard(*lock);
                               *geometry = StageGeometry{b.size.width, b.size.height};
                             })
                     .absolute()
                     .inset(0));
  if (v.screen_frame && !playhead_in_gap(v)) {
    area.child(gui::img(*v.screen_frame).id("editor-stage-frame").size_full().object_fit(gui::ObjectFit::Contain));
  }
  if (auto label = stage_label(v)) {
    area.child(gui::div().absolute().inset(0).flex().items_center().justify_center().child(
        gui::text(*label).id("editor-stage-label").text_size(13).text_color(in.theme.text_secondary)));
  }
  return area;
}

}  // namespace pivra::editor
