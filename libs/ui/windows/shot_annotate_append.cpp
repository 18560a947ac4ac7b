// One more capture for an open annotate window: the window that asked is
// remembered by its serial and hidden while the area picker is up, the
// picked area is captured (or the picker's frozen pixels taken), and the
// shot goes to that window's canvas. When that window is gone the shot
// opens in a new annotate window; when nobody asked any more it is
// presented like any other screenshot. Nothing picked is ever dropped.

#include <fmt/format.h>

#include <utility>

#include "base/diag.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/pipeline.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/windows/mechanics.h"
#include "ui/windows/shot_flows.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::windows {

namespace {

using shot_annotate::ShotAnnotateView;

std::optional<std::uint64_t> take_append_target(const StateHandle& s, gui::App& app) {
  std::optional<std::uint64_t> target;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    target = std::exchange(st.append_target, std::nullopt);
  });
  return target;
}

// The shot for the window that asked, or, when that window has gone
// meanwhile, in an annotate window of its own (tried once more on the next
// cycle first: the window may just have been busy in its own update).
void deliver_appended_shot(const StateHandle& s, std::uint64_t serial, ShotRecord shot, gui::App& app) {
  if (append_capture_to_annotate(s, serial, state::clone_shot_record(shot), app)) return;
  app.defer([s, serial, shot = std::move(shot)](gui::App& a) mutable {
    if (append_capture_to_annotate(s, serial, state::clone_shot_record(shot), a)) return;
    front_shot_annotate_window(s, a);
    open_shot_annotate(s, std::move(shot), a);
  });
}

struct AppendJob {
  settings::Settings settings;
  std::optional<std::uint64_t> target;
  std::optional<FrozenImage> image;
  capture::AreaSource area;
  // Our windows the capture took off the screen, which it waits to see gone.
  std::vector<x11_win::VacatedWindow> vacated;
};

gui::Task<void> append_capture_task(gui::AsyncApp async, StateHandle s, AppendJob job, ShotServices services) {
  const bool from_image = job.image && job.image->pixels;
  if (!from_image) co_await until_screen_vacated(async, std::exchange(job.vacated, {}), ShotTarget{job.area});
  auto run = async.background().run([job, services] {
    screenshot::ScreenshotPipeline pipeline(*services.capturer, *services.staging, services.settle);
    if (job.image && job.image->pixels) {
      capture::StillImage still{*job.image->pixels,
                                {double(job.area.x), double(job.area.y), double(job.area.width), double(job.area.height)},
                                job.image->width, job.image->height};
      return pipeline.finish_capture(std::move(still), screenshot::ShotCaptureMode::area, job.settings);
    }
    return pipeline.capture(ShotTarget{job.area}, job.settings);
  });
  auto captured = co_await run;
  (void)async.update([&](gui::App& app) {
    note_shot_task_ended(s, app);
    if (!captured) {
      diag::log("shot append capture: err=" + captured.error().message());
      cancel_annotate_append(s, app);
      open_shot_toast(s, manager::t("shot-failed"), app);
      return;
    }
    ShotRecord shot = record_of(std::move(captured->still), captured->cursor, std::nullopt, screenshot::ShotCaptureMode::area);
    std::optional<std::uint64_t> serial = job.target;
    const std::optional<std::uint64_t> now = take_append_target(s, app);
    if (!serial) serial = now;
    if (!serial) {
      front_shot_annotate_window(s, app);
      present_shot(s, std::move(shot), app);
      return;
    }
    deliver_appended_shot(s, *serial, std::move(shot), app);
  });
}

}  // namespace

void start_annotate_append(const StateHandle& s, std::uint64_t serial, gui::App& app) {
  merge_shot_annotate_windows(s, app);
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) { st.append_target = serial; });
  hide_shot_annotate_window(s, serial, 2, app);
  open_shot_area_picker_with(s, ShotPickerMode::AnnotateAppend, std::nullopt, app);
  // The pickers' opening brings windows forward; the asking one stays hidden.
  hide_shot_annotate_window(s, serial, 2, app);
}

void run_append_capture_from(const StateHandle& s, const capture::AreaSource& area, std::optional<FrozenImage> image,
                             gui::App& app) {
  if (!ensure_capture_permission(s, app)) {
    cancel_annotate_append(s, app);
    return;
  }
  // A still read from the screen now is read once our windows have left it
  // (the picker's frozen pixels never had them).
  std::vector<x11_win::VacatedWindow> vacated;
  if (!(image && image->pixels)) vacated = hide_home_for_shot(s, app, ShotHiding::all_own);
  apply_include_pivra(s, app);
  const state::AppState* st = s.read(app);
  const ShotServices& services = shot_services(app);
  if (!st || !services.capturer || !services.staging) {
    cancel_annotate_append(s, app);
    return;
  }
  AppendJob job{st->settings, st->append_target, std::move(image), area, std::move(vacated)};
  note_shot_task_started(app);
  app.foreground().spawn(append_capture_task(app.to_async(), s, std::move(job), services)).detach();
}

void cancel_annotate_append(const StateHandle& s, gui::App& app) {
  if (take_append_target(s, app)) front_shot_annotate_window(s, app);
}

bool append_capture_to_annotate(const StateHandle& s, std::uint64_t serial, ShotRecord shot, gui::App& app) {
  merge_shot_annotate_windows(s, app);
  bool matched = false;
  for (const auto& slot : merged_shot_annotate_windows(s, app))
    if (auto handle = slot.as<ShotAnnotateView>())
      (void)handle->update(app, [&](ShotAnnotateView& v, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
        if (v.serial != serial) return;
        order_window_front(w);
        x11_win::force_window_front(w);
        v.append_capture(state::clone_shot_record(shot), w, cx);
        matched = true;
      });
  return matched;
}

}  // namespace pivra::windows
