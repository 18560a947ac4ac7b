// The annotate windows: the registry of the open ones in the state (kept up
// to date against the windows that exist), opening a shot in a new window
// 48 ms later, cascaded 32 points per open window, bringing them forward,
// hiding and closing one by its serial, and forgetting one that closed
// itself. The last one to go gives the taskbar entry and the bar back.

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/annotation/text_layer.h"
#include "ui/bar_dropdown/shot_files.h"
#include "ui/shot_annotate/ops/ops.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/state/window_titles.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/shot_flows.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/overlays.h"

namespace pivra::windows {

// Opens the window at once, with a package's document when one is given.
bool spawn_window(const StateHandle& s, ShotRecord shot, std::optional<shot_package::LoadedShotPackage> package,
                  gui::App& app);

namespace {

using namespace std::chrono_literals;
using shot_annotate::ShotAnnotateView;
using AnnotateHandle = gui::WindowHandle<ShotAnnotateView>;
using Slots = state::AppState::WindowSlots;

gui::WindowHandleList registry(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  return st ? st->window_slots.shot_annotates : gui::WindowHandleList{};
}

void store_registry(const StateHandle& s, gui::WindowHandleList list, gui::App& app) {
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.window_slots.shot_annotates = std::move(list);
  });
}

bool holds(const gui::WindowHandleList& list, gui::WindowId id) {
  return std::any_of(list.begin(), list.end(), [&](const gui::WindowHandleSlot& slot) { return slot == id; });
}

// What finding a window by its serial gives for one handle.
enum class Found : std::uint8_t { Match, Other, Unreadable };
Found find_serial(const gui::WindowHandleSlot& slot, std::uint64_t serial, gui::App& app) {
  auto handle = slot.as<ShotAnnotateView>();
  if (!handle) return Found::Unreadable;
  std::uint64_t seen = 0;
  auto read = handle->update(app, [&](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>&) { seen = v.serial; });
  if (!read) return Found::Unreadable;
  return seen == serial ? Found::Match : Found::Other;
}

// With no annotate window left, the bar comes back when one of them put it away.
void give_bar_back(const StateHandle& s, gui::App& app) {
  if (!registry(s, app).empty()) return;
  bool took = false;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    took = std::exchange(st.annotate_took_bar, false);
  });
  if (took) reopen_record_bar_if_idle(s, app);
}

// The taskbar entry by its rule, and the bar back when no annotate window is left.
void after_annotate_left(const StateHandle& s, gui::App& app) {
  apply_taskbar_rule(s, app);
  live_shot_annotate_windows(s, app);
  give_bar_back(s, app);
}

gui::Task<void> open_annotate_task(gui::AsyncApp async, StateHandle s, ShotRecord shot,
                                   std::optional<shot_package::LoadedShotPackage> package) {
  auto first = gui::sleep_for(48ms);
  co_await first;
  bool opened = false;
  if (!async.update([&](gui::App& app) { opened = spawn_window(s, std::move(shot), std::move(package), app); }))
    co_return;
  auto second = gui::sleep_for(32ms);
  co_await second;
  (void)async.update([&](gui::App& app) {
    live_shot_annotate_windows(s, app);
    if (opened) apply_taskbar_rule(s, app);
    else give_bar_back(s, app);
  });
}

}  // namespace

void live_shot_annotate_windows(const StateHandle& s, gui::App& app) {
  const auto open = gui::windows_of<ShotAnnotateView>(app);
  gui::WindowHandleList open_slots(open.begin(), open.end());
  gui::WindowHandleList kept;
  for (const auto& slot : registry(s, app)) {
    auto handle = slot.as<ShotAnnotateView>();
    const bool probed =
        handle && handle->update(app, [](ShotAnnotateView&, gui::Window&, gui::Context<ShotAnnotateView>&) {}).has_value();
    if (probed || holds(open_slots, slot.id())) kept.push_back(slot);
  }
  for (const auto& slot : open_slots)
    if (!holds(kept, slot.id())) kept.push_back(slot);
  store_registry(s, std::move(kept), app);
}

gui::WindowHandleList merged_shot_annotate_windows(const StateHandle& s, gui::App& app) {
  gui::WindowHandleList merged = registry(s, app);
  for (const auto& handle : gui::windows_of<ShotAnnotateView>(app))
    if (!holds(merged, handle.id())) merged.push_back(handle);
  return merged;
}

void merge_shot_annotate_windows(const StateHandle& s, gui::App& app) {
  store_registry(s, merged_shot_annotate_windows(s, app), app);
}

// The shot a package's canvas gives the window: its pixels, how it was
// taken and the package as its source file.
ShotRecord package_shot(const shot_package::LoadedShotPackage& package) {
  ShotRecord shot;
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(package.base.pixels);
  shot.width = package.base.width;
  shot.height = package.base.height;
  shot.mode = package.project.meta.mode;
  shot.capture_rect = package.project.meta.capture_rect.value_or(
      capture::CaptureRect{0, 0, double(package.base.width), double(package.base.height)});
  shot.path = package.path;
  return shot;
}

gui::Task<void> load_file_task(gui::AsyncApp async, StateHandle s, std::filesystem::path path) {
  auto job = async.background().run([path = std::move(path)] {
    return bar_dropdown::load_shot_file(path, screenshot::ShotCaptureMode::area, std::nullopt, false);
  });
  bar_dropdown::LoadedShot loaded = co_await job;
  (void)async.update([&](gui::App& app) {
    if (auto* still = std::get_if<bar_dropdown::ShotStill>(&loaded)) {
      ShotRecord shot;
      shot.width = still->image.width;
      shot.height = still->image.height;
      shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(still->image.pixels));
      shot.capture_rect = still->source;
      shot.mode = still->mode;
      shot.baked = still->baked;
      shot.path = still->path;
      open_shot_annotate(s, std::move(shot), app);
    } else if (auto* package = std::get_if<shot_package::LoadedShotPackage>(&loaded)) {
      open_shot_annotate_package(s, std::move(*package), app);
    } else if (auto* failure = std::get_if<bar_dropdown::ShotLoadFailure>(&loaded)) {
      diag::log(fmt::format("shot open {}: {}", failure->path.string(), failure->reason));
      open_shot_toast(s, bar_dropdown::load_failure_text(*failure), app);
    }
  });
}

void open_annotate_window(const StateHandle& s, ShotRecord shot, std::optional<shot_package::LoadedShotPackage> package,
                          gui::App& app) {
  live_shot_annotate_windows(s, app);
  if (shot.height > shot_annotate::kMaxShotHeight) {
    open_shot_toast(s, manager::t("shot-annotate-too-tall"), app);
    return;
  }
  x11_win::hide_shot_overlays(app);
  if (auto settings = read_slot(s, &Slots::settings, app).as<SettingsView>())
    (void)settings->update(app, [](SettingsView&, gui::Window& w, gui::Context<SettingsView>&) { send_window_to_back(w); });
  close_bar_dropdown(s, app);
  // The bar makes room for the window; only a bar that was up comes back after it.
  const bool bar_up = read_slot(s, &Slots::capture_bar, app).is_open(app);
  close_capture_control_bar(s, 2, app);
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.last_shot = state::clone_shot_record(shot);
    if (bar_up) st.annotate_took_bar = true;
  });
  app.foreground().spawn(open_annotate_task(app.to_async(), s, std::move(shot), std::move(package))).detach();
}

bool spawn_window(const StateHandle& s, ShotRecord shot, std::optional<shot_package::LoadedShotPackage> package,
                  gui::App& app) {
  live_shot_annotate_windows(s, app);
  std::uint64_t serial = 0;
  std::size_t open_count = 0;
  std::optional<state::PickerAnnotations> handed;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    if (st.next_annotate_serial < UINT64_MAX) ++st.next_annotate_serial;
    serial = st.next_annotate_serial;
    open_count = st.window_slots.shot_annotates.size();
    handed = std::exchange(st.pending_picker_annotations, std::nullopt);
  });
  const bool existing = handed && !handed->layers.empty();
  auto opened = gui::open_window<ShotAnnotateView>(
      app, ShotAnnotateView::window_options(kAnnotateCascade * float(open_count)), [&](gui::Window& w, gui::App& a) {
        return a.new_entity<ShotAnnotateView>([&](gui::Context<ShotAnnotateView>& cx) {
          // A package brings its own look and is edited as it was saved.
          ShotAnnotateView view(s, std::move(shot), serial, package.has_value(), existing || package, w, cx);
          if (package) view.apply_loaded_document(std::move(*package), cx);
          if (handed) {
            if (!handed->layers.empty()) {
              shot_annotate::LayerList layers = handed->layers;
              shot_annotate::refit_text_layers(layers, float(std::max(view.canvas_size.first, 1u)),
                                               float(std::max(view.canvas_size.second, 1u)));
              view.doc.replace_layers(std::move(layers));
              view.doc.step_start = std::max(handed->step_start, 1u);
              view.doc.step_format = static_cast<overlay::StepNumberFormat>(handed->step_format);
            }
            if (handed->tool)
              if (auto tool = shot_annotate::tool_for_picker_name(*handed->tool))
                view.select_tool(static_cast<std::uint8_t>(*tool), cx);
          }
          return view;
        });
      });
  if (!opened) {
    report_open_failure("打开标注编辑器失败：", opened.error());
    return false;
  }
  state::keep_title_translated(app, opened->id(), "shot-annotate-title");
  if (gui::Window* w = opened->window(app)) {
    accept_focus(*w);
    x11_win::force_window_front(*w);
  }
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.window_slots.shot_annotates.push_back(*opened);
  });
  app.defer([id = opened->id()](gui::App& a) {
    if (gui::Window* w = a.window(id.index, id.version)) w->activate();
  });
  return true;
}

void keep_open_annotations(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const settings::Settings settings = st->settings;
  for (const auto& handle : gui::windows_of<ShotAnnotateView>(app)) {
    std::optional<shot_annotate::PackageSave> save;
    (void)handle.update(app, [&](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
      if (!v.has_edits() || v.closing) return;
      shot_annotate::ops::commit_pending_edits(v, cx);
      save.emplace();
      save->content = v.package_input();
      save->path = shot_package::next_qorm_path(v.default_save_dir(settings));
      save->width = save->content.base.width;
      save->height = save->content.base.height;
      save->mode = v.shot.mode;
      save->capture_rect = v.shot.capture_rect;
      save->settings = settings;
      // Kept here: its release at the exit copies nothing.
      v.closing = true;
    });
    if (!save) continue;
    std::error_code made;
    std::filesystem::create_directories(save->path.parent_path(), made);
    const auto kept = ShotAnnotateView::write_package_job(*save);
    diag::log(kept ? fmt::format("quit: the open annotation is kept in {}", kept->string())
                   : std::string("quit: the open annotation could not be kept"));
  }
}

void open_shot_annotate(const StateHandle& s, ShotRecord shot, gui::App& app) {
  open_annotate_window(s, std::move(shot), std::nullopt, app);
}

void open_shot_annotate_package(const StateHandle& s, shot_package::LoadedShotPackage package, gui::App& app) {
  ShotRecord shot = package_shot(package);
  open_annotate_window(s, std::move(shot), std::move(package), app);
}

void open_shot_annotate_document(const StateHandle& s, ShotRecord shot, shot_package::LoadedShotPackage document,
                                 gui::App& app) {
  open_annotate_window(s, std::move(shot), std::move(document), app);
}

void open_shot_annotate_file(const StateHandle& s, std::filesystem::path path, gui::App& app) {
  app.foreground().spawn(load_file_task(app.to_async(), s, std::move(path))).detach();
}

bool spawn_shot_annotate_window(const StateHandle& s, ShotRecord shot, gui::App& app) {
  return spawn_window(s, std::move(shot), std::nullopt, app);
}

void front_shot_annotate_window(const StateHandle& s, gui::App& app) {
  live_shot_annotate_windows(s, app);
  for (const auto& slot : registry(s, app))
    if (auto handle = slot.as<ShotAnnotateView>())
      (void)handle->update(app, [](ShotAnnotateView&, gui::Window& w, gui::Context<ShotAnnotateView>&) {
        order_window_front(w);
        x11_win::force_window_front(w);
      });
}

void close_shot_annotate_window(const StateHandle& s, std::uint64_t serial, std::uint8_t retries, gui::App& app) {
  gui::WindowHandleList kept;
  bool incomplete = false;
  for (const auto& slot : registry(s, app)) {
    switch (find_serial(slot, serial, app)) {
      case Found::Match:
        if (gui::Window* w = live_window(app, slot.id())) {
          x11_win::hide_native_window(*w);
          app.close_window(*w);
        }
        break;
      case Found::Other: kept.push_back(slot); break;
      case Found::Unreadable:
        // Gone, or busy in its own update: kept for a later try while tries are left.
        if (retries > 0 && live_window(app, slot.id())) {
          kept.push_back(slot);
          incomplete = true;
        }
        break;
    }
  }
  store_registry(s, std::move(kept), app);
  if (incomplete) {
    app.defer([s, serial, retries](gui::App& a) { close_shot_annotate_window(s, serial, std::uint8_t(retries - 1), a); });
    return;
  }
  after_annotate_left(s, app);
}

void unregister_shot_annotate(const StateHandle& s, std::uint64_t serial, gui::App& app) {
  gui::WindowHandleList kept;
  for (const auto& slot : registry(s, app))
    if (find_serial(slot, serial, app) == Found::Other) kept.push_back(slot);
  store_registry(s, std::move(kept), app);
  after_annotate_left(s, app);
}

void hide_shot_annotate_window(const StateHandle& s, std::uint64_t serial, std::uint8_t retries, gui::App& app) {
  merge_shot_annotate_windows(s, app);
  bool hidden = false;
  for (const auto& slot : merged_shot_annotate_windows(s, app))
    if (auto handle = slot.as<ShotAnnotateView>())
      (void)handle->update(app, [&](ShotAnnotateView& v, gui::Window& w, gui::Context<ShotAnnotateView>&) {
        if (v.serial != serial) return;
        x11_win::hide_native_window(w);
        hidden = true;
      });
  if (!hidden && retries > 0)
    app.defer([s, serial, retries](gui::App& a) { hide_shot_annotate_window(s, serial, std::uint8_t(retries - 1), a); });
}

}  // namespace pivra::windows
