// The lists of the dropdown, loaded once per view on the background
// executor and written back on the UI thread. A failed listing is an empty
// list; a result that comes back after the view has gone is dropped.

#include <unistd.h>

#include <chrono>

#include "capture/audio/pulse_capture.h"
#include "model/project/session_manifest.h"
#include "model/screenshot/library.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/bar_dropdown/loading.h"
#include "ui/bar_dropdown/shot_files.h"

namespace pivra::bar_dropdown {

namespace {

using Apps = std::vector<capture::sources::AppInfo>;

template <class T>
using Field = std::optional<T> BarDropdownView::*;

// Runs `list` off the UI thread and stores its result in `field`.
template <class T, class F>
gui::Task<void> load_list(WeakView view, gui::AsyncApp async, Field<T> field, F list) {
  auto work = async.background().run(std::move(list));
  T result = co_await work;
  (void)async.update(view, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) {
    v.*field = std::move(result);
    cx.notify();
  });
}

template <class T, class F>
void start(gui::Context<BarDropdownView>& cx, Field<T> field, F list) {
  cx.spawn([field, list = std::move(list)](WeakView v, gui::AsyncApp a) {
      return load_list<T>(std::move(v), std::move(a), field, list);
    })
      .detach();
}

gui::Task<void> load_shots(WeakView view, gui::AsyncApp async, std::filesystem::path folder, std::uint32_t days,
                           std::uint64_t generation, ShotLister lister) {
  auto read = async.background().run([folder, days, lister] { return lister(folder, days); });
  std::vector<screenshot::ShotEntry> entries = co_await read;
  std::vector<std::filesystem::path> paths;
  const auto applied = async.update(view, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) {
    if (v.shots_generation != generation) return false;
    std::vector<ShotQuickRow> rows;
    for (auto& e : entries) {
      paths.push_back(e.path);
      rows.push_back({std::move(e), nullptr, nullptr});
    }
    v.shots = std::move(rows);
    cx.notify();
    return true;
  });
  if (!applied || !*applied) co_return;
  // All thumbnails decode at once; they are applied in row order.
  std::vector<gui::Task<Image>> loads;
  for (const auto& path : paths)
    loads.push_back(async.background().spawn([](std::filesystem::path p) -> gui::Task<Image> {
      co_return load_thumbnail(p, 96, 60);
    }(path)));
  for (std::size_t i = 0; i < loads.size(); ++i) {
    gui::Task<Image>& load = loads[i];
    Image image = co_await std::move(load);
    (void)async.update(view, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) {
      if (v.shots_generation != generation || !v.shots) return;
      auto it = std::ranges::find_if(*v.shots, [&](const ShotQuickRow& r) {
        return screenshot::same_path(r.entry.path, paths[i]);
      });
      if (it == v.shots->end()) return;
      it->thumbnail = std::move(image);
      cx.notify();
    });
  }
}

}  // namespace

Apps list_playing_apps() {
  auto playing = capture::audio::list_playback_apps(std::nullopt, std::chrono::seconds(2));
  if (!playing) return {};
  // The same rules as every application list: not this process, not the program's own, one per id, by name.
  std::vector<capture::screen::ContentApp> apps;
  for (auto& a : *playing) apps.push_back({a.pid, std::move(a.name), std::move(a.id)});
  return capture::sources::filter_applications(apps, ::getpid());
}

std::vector<library::RecordingSummary> list_recent_recordings(const std::filesystem::path& folder) {
  static const project::BundleRecordingStore store;
  auto list = library::list_recordings_in(folder, store);
  if (list.size() > 5) list.resize(5);
  return list;
}

std::vector<screenshot::ShotEntry> list_recent_shots(const std::filesystem::path& folder, std::uint32_t days) {
  return screenshot::ScreenshotLibrary::read(folder, days).list_head_existing(5);
}

DropdownSources& dropdown_sources(gui::App& app) {
  if (auto* s = app.try_global<DropdownSources>()) return *s;
  app.set_global(DropdownSources{});
  return *app.try_global<DropdownSources>();
}

void BarDropdownView::load_data(gui::Context<BarDropdownView>& cx) {
  const state::AppState* st = app_state.read(cx.app());
  if (!st) return;
  const DropdownSources& sources = dropdown_sources(cx.app());
  switch (kind) {
    case BarDropdownKind::Camera:
      start(cx, &BarDropdownView::cameras, [desktop = st->services().desktop] { return desktop->camera_devices(); });
      break;
    case BarDropdownKind::SysAudio: start(cx, &BarDropdownView::apps, sources.apps); break;
    case BarDropdownKind::Home:
      if (st->capture_bar_records) {
        start(cx, &BarDropdownView::recent_recordings,
              [folder = st->recordings_folder(), lister = sources.recordings] { return lister(folder); });
      } else {
        const auto& shot = st->settings.screenshot;
        const std::uint64_t generation = ++shots_generation;
        cx.spawn([folder = shot.screenshot_dir(), days = std::max<std::uint32_t>(shot.history_retention_days, 1),
                  generation, lister = sources.shots](WeakView v, gui::AsyncApp a) {
            return load_shots(std::move(v), std::move(a), folder, days, generation, lister);
          })
            .detach();
      }
      break;
    case BarDropdownKind::CleanDesktop:
    case BarDropdownKind::None: break;
  }
}

}  // namespace pivra::bar_dropdown
