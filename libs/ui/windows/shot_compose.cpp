// A new shot on its way to the after-capture action: composed first with the
// default background preset when that changes it. The plain tests run on the
// UI thread; the composition, its PNG and its history entry on the
// background executor, with a settings snapshot.

#include <memory>

#include "base/diag.h"
#include "gui/task.h"
#include "model/screenshot/bg_preset.h"
#include "render/shot/background.h"
#include "ui/windows/shot_flows.h"

namespace pivra::windows {

namespace {

shot_background::ShotInput input_of(const ShotRecord& shot) {
  return {shot.pixels, shot.width, shot.height, shot.path, shot.mode, shot.capture_rect, shot.baked,
          shot.uncomposed != nullptr};
}

gui::Task<void> compose_task(gui::AsyncApp async, ShotRecord shot, settings::Settings snapshot) {
  auto job = async.background().run([input = input_of(shot), snapshot = std::move(snapshot)] {
    // The preset is read again here: it may have changed since the test above.
    return shot_background::export_composed_shot(input, snapshot, shot_bg_preset::opening_background());
  });
  shot_background::ComposedExport composed = co_await job;
  (void)async.update([&](gui::App& app) {
    if (!composed.changed) {
      present_shot_action(state::app_state(app), std::move(shot), app);
      return;
    }
    ShotRecord out;
    out.pixels = composed.pixels;
    out.width = composed.width;
    out.height = composed.height;
    out.path = composed.path;
    out.capture_rect = composed.capture_rect;
    out.mode = shot.mode;
    out.cursor = shot.cursor;
    out.baked = true;
    out.uncomposed = std::make_shared<const ShotRecord>(std::move(shot));
    present_shot_action(state::app_state(app), std::move(out), app);
  });
}

}  // namespace

void compose_then_present(const StateHandle& s, ShotRecord shot, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || shot.baked || shot.uncomposed) {
    present_shot_action(s, std::move(shot), app);
    return;
  }
  if (shot_background::plain_background(shot_bg_preset::opening_background())) {
    diag::log("present_shot: plain background");
    present_shot_action(s, std::move(shot), app);
    return;
  }
  diag::log("present_shot: composing with the default background");
  app.foreground().spawn(compose_task(app.to_async(), std::move(shot), st->settings)).detach();
}

}  // namespace pivra::windows
