#include "ui/app/url_handler.h"

#include <functional>
#include <QCursor>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>

#include "base/ascii.h"
#include "base/diag.h"
#include "capture/x11/sources.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/project.h"
#include "model/screenshot/package/shot_package.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/windows.h"
#include "ui/services/brand.h"
#include "ui/state/app_state.h"

namespace pivra::url_scheme {

namespace {

using state::AppState;
using windows::ShotFileUse;
using windows::StateHandle;
namespace fs = std::filesystem;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::vector<DisplayFrame> system_displays() {
  std::vector<DisplayFrame> out;
  auto listed = capture::sources::list_displays();
  if (!listed) return out;
  for (const auto& d : *listed)
    out.push_back({static_cast<std::int32_t>(std::trunc(d.x)), static_cast<std::int32_t>(std::trunc(d.y)), d.width,
                   d.height});
  return out;
}

std::pair<std::int32_t, std::int32_t> system_pointer() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

// A non-modal box; the answer comes back on the UI thread.
void system_confirm(gui::App& app, std::string text, std::function<void(bool, gui::App&)> answer) {
  gui::system_confirm(app,
                      {std::string(brand::kProductName), std::move(text), manager::t("url-confirm-allow"),
                       manager::t("url-confirm-deny")},
                      std::move(answer));
}

// One prompt at a time: a burst of URLs (a single hand-off can carry
// thousands) would otherwise open a window for each. The next few wait for
// the answer; the rest are dropped.
constexpr std::size_t kMaxWaitingPrompts = 8;

struct Prompt {
  UrlAction action;
  std::string described;
};
struct Prompts {
  bool open = false;
  std::deque<Prompt> waiting;
};

Prompts& prompts(gui::App& app) {
  if (Prompts* p = app.try_global<Prompts>()) return *p;
  app.set_global(Prompts{});
  return *app.try_global<Prompts>();
}

UrlSurroundings& surroundings(gui::App& app);

void ask(gui::App& app, Prompt prompt) {
  Prompts& q = prompts(app);
  if (q.open) {
    if (q.waiting.size() < kMaxWaitingPrompts) q.waiting.push_back(std::move(prompt));
    else diag::log("url scheme: dropped " + prompt.described + " (too many URLs wait for an answer)");
    return;
  }
  q.open = true;
  const std::string text = manager::t_with_str("url-confirm-body", "command", prompt.described);
  surroundings(app).confirm(text, [prompt = std::move(prompt)](bool allowed, gui::App& app) {
    if (allowed) carry_out(app, prompt.action);
    else diag::log("url scheme: declined " + prompt.described);
    Prompts& q = prompts(app);
    q.open = false;
    if (q.waiting.empty()) return;
    Prompt next = std::move(q.waiting.front());
    q.waiting.pop_front();
    ask(app, std::move(next));
  });
}

UrlSurroundings& surroundings(gui::App& app) {
  if (UrlSurroundings* s = app.try_global<UrlSurroundings>()) return *s;
  app.set_global(UrlSurroundings{
      &system_displays, &system_pointer,
      [&app](std::string text, std::function<void(bool, gui::App&)> answer) {
        system_confirm(app, std::move(text), std::move(answer));
      }});
  return *app.try_global<UrlSurroundings>();
}

std::int32_t add_sat(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

state::RecordingPhase phase(gui::App& app) { return state::app_state(app).read(app)->phase; }
bool recording_running(gui::App& app) { return phase(app) >= state::RecordingPhase::Starting; }

void update_state(gui::App& app, const std::function<void(AppState&, gui::Context<AppState>&)>& fn) {
  (void)state::app_state(app).update(app, fn);
}

void set_pending_action(gui::App& app, std::optional<UrlShotAction> action) {
  update_state(app, [&](AppState& s, gui::Context<AppState>&) { s.pending_shot_action = action; });
}

// A shot flow with the takeover prompt offered, as the hotkeys offer it:
// opened once the flow's pickers are up or its still is taken, never before
// (the still would show it).
void with_takeover_offer(gui::App& app, const std::function<void()>& flow) {
  const StateHandle s = state::app_state(app);
  if (lib::shot_takeover_to_offer(s, app)) windows::ops(app).offer_shot_takeover_with(s, flow, app);
  else flow();
}

settings::CaptureArea resolve(gui::App& app, const UrlRegion& region, std::optional<std::uint32_t> display) {
  UrlSurroundings& env = surroundings(app);
  return resolve_region(region, display, env.displays(), env.pointer());
}

void capture_region(gui::App& app, const UrlRegion& region, std::optional<std::uint32_t> display,
                    std::optional<UrlShotAction> action) {
  set_pending_action(app, action);
  const settings::CaptureArea area = resolve(app, region, display);
  update_state(app, [&](AppState& s, gui::Context<AppState>& cx) {
    s.settings.screenshot.last_area = area;
    s.persist_settings(cx);
  });
  with_takeover_offer(app, [&] { windows::ops(app).run_shot_capture_area(state::app_state(app), area, app); });
}

void record_region(gui::App& app, const UrlRegion& region, std::optional<std::uint32_t> display) {
  if (recording_running(app)) return;
  const settings::CaptureArea area = resolve(app, region, display);
  update_state(app, [&](AppState& s, gui::Context<AppState>& cx) {
    s.settings.last_source = settings::CaptureSourceKind::area;
    s.settings.last_area = area;
    s.persist_settings(cx);
    s.start_or_countdown(cx);
  });
}

void record_display(gui::App& app, std::optional<std::uint32_t> display) {
  if (recording_running(app)) return;
  if (display && *display != 0) {
    update_state(app, [&](AppState& s, gui::Context<AppState>& cx) {
      s.settings.last_source = settings::CaptureSourceKind::display;
      s.settings.last_display = *display - 1;
      s.persist_settings(cx);
      s.start_or_countdown(cx);
    });
    return;
  }
  const StateHandle s = state::app_state(app);
  windows::ops(app).open_record_bar(s, app);
  if (!recording_running(app)) windows::ops(app).open_display_picker(s, app);
}

void show_capture_bar(gui::App& app, bool recording) {
  if (phase(app) != state::RecordingPhase::Idle) return;
  update_state(app, [&](AppState& s, gui::Context<AppState>&) {
    s.capture_bar_records = recording;
    s.bar_hidden = false;
  });
  windows::ops(app).switch_to_capture_control_bar(state::app_state(app), app);
}

bool has_image_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 7> kImages{"png", "jpg", "jpeg", "gif", "webp", "tif", "tiff"};
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  return std::any_of(kImages.begin(), kImages.end(), [&](std::string_view e) { return base::ascii_iequals(ext, e); });
}

// Only a regular image file is shown as a screenshot: a URL cannot make
// the image loader read a device, a pipe or a folder.
void open_image_file(gui::App& app, ShotFileUse use, const fs::path& path) {
  std::error_code ec;
  const StateHandle s = state::app_state(app);
  if (!fs::is_regular_file(path, ec) || !has_image_extension(path)) {
    diag::log("url scheme: not an image file " + path.string());
    windows::ops(app).open_shot_toast(s, manager::t("shot-failed"), app);
    return;
  }
  windows::ops(app).open_shot_file(s, use, path, app);
}

// A named file at once; else the open panel for one file.
void pick_or_open(gui::App& app, ShotFileUse use, const std::optional<std::string>& filepath) {
  if (filepath) {
    open_image_file(app, use, *filepath);
    return;
  }
  gui::OpenDialogOptions options;
  options.title = manager::t("shot-pick-image");
  gui::file_dialogs(app).open_files(options, [use](std::optional<std::vector<fs::path>> paths, gui::App& app) {
    if (paths && !paths->empty()) open_image_file(app, use, paths->front());
  });
}

void capture_text(gui::App& app, const action::CaptureText& a) {
  update_state(app, [&](AppState& s, gui::Context<AppState>&) { s.keep_line_breaks = a.linebreaks; });
  const StateHandle s = state::app_state(app);
  with_takeover_offer(app, [&] {
    if (a.filepath) open_image_file(app, ShotFileUse::RecognizeText, *a.filepath);
    else if (a.region) windows::ops(app).run_shot_ocr_area(s, resolve(app, *a.region, a.display), app);
    else windows::ops(app).open_shot_area_picker(s, windows::ShotPickerMode::Ocr, app);
  });
}

void open_path(gui::App& app, const fs::path& path) {
  const StateHandle s = state::app_state(app);
  windows::Windows& w = windows::ops(app);
  std::error_code ec;
  const std::string name = path.filename().string();
  const bool no_extension = name.find('.', 1) == std::string::npos;
  if (!fs::exists(path, ec)) {
    // Nothing there to open: said, not passed over in silence.
    w.open_shot_toast(s, manager::t_with_str("shot-open-missing", "path", path.string()), app);
  } else if (project::is_project_bundle_name(name) || (no_extension && fs::is_directory(path, ec))) {
    w.open_project_path(s, path, app);
  } else if (shot_package::is_shot_package_path(path)) {
    if (fs::is_regular_file(path, ec)) w.open_shot_file(s, ShotFileUse::Package, path, app);
    else w.open_shot_toast(s, manager::t("shot-package-open-failed"), app);
  } else if (has_image_extension(path)) {
    open_image_file(app, ShotFileUse::Annotate, path);
  } else if (fs::is_directory(path, ec)) {
    w.open_project_path(s, path, app);
  }
}

}  // namespace

void set_surroundings(gui::App& app, UrlSurroundings surroundings) { app.set_global(std::move(surroundings)); }

settings::CaptureArea resolve_region(const UrlRegion& region, std::optional<std::uint32_t> display,
                                     const std::vector<DisplayFrame>& displays,
                                     std::pair<std::int32_t, std::int32_t> pointer) {
  const DisplayFrame* chosen = nullptr;
  if (display) {
    const std::uint32_t index = std::max<std::uint32_t>(*display, 1) - 1;
    if (index < displays.size()) chosen = &displays[index];
  } else {
    for (const DisplayFrame& d : displays) {
      const std::int64_t px = pointer.first, py = pointer.second;
      if (px >= d.x && py >= d.y && px < static_cast<std::int64_t>(d.x) + d.width &&
          py < static_cast<std::int64_t>(d.y) + d.height) {
        chosen = &d;
        break;
      }
    }
    if (!chosen && !displays.empty()) chosen = &displays.front();
  }
  const std::int32_t ox = chosen ? chosen->x : 0;
  const std::int32_t oy = chosen ? chosen->y : 0;
  return {add_sat(ox, region.x), add_sat(oy, region.y), region.width, region.height};
}

bool needs_confirmation(const UrlAction& a) {
  return std::visit(
      Overloaded{
          [](const action::Capture& v) { return v.region.has_value(); },
          [](const action::CaptureArea& v) { return v.region.has_value(); },
          [](const action::CapturePreviousArea&) { return true; },
          [](const action::CaptureFullscreen&) { return true; },
          [](const action::SelfTimer&) { return true; },
          [](const action::ScrollingCapture& v) { return v.region.has_value(); },
          [](const action::Pin& v) { return v.filepath.has_value(); },
          [](const action::RecordScreen& v) { return v.region || (v.display && *v.display != 0); },
          [](const action::RecordFullscreen& v) { return v.display && *v.display != 0; },
          [](const action::RecordArea& v) { return v.region.has_value(); },
          [](const action::CaptureText& v) { return v.filepath || v.region; },
          [](const action::OpenAnnotate& v) { return v.filepath.has_value(); },
          [](const action::AddQuickAccessOverlay&) { return true; },
          [](const action::OpenFile&) { return true; },
          // They change the desktop, as the commands that record change what is kept.
          [](const action::ToggleDesktopIcons&) { return true; },
          [](const action::HideDesktopIcons&) { return true; },
          [](const action::ShowDesktopIcons&) { return true; },
          // The rest open a window or a picker where the user acts.
          [](const auto&) { return false; },
      },
      a);
}

void handle(gui::App& app, std::string_view url) {
  if (url.starts_with('/')) {
    // A path the command line named (this copy's, or a later copy's handed
    // over): the user opening a file, not a link another program passed on.
    const UrlAction open = action::OpenFile{std::string(url)};
    diag::log("url scheme: " + describe(open) + " (named on the command line)");
    carry_out(app, open);
    return;
  }
  const std::optional<UrlAction> parsed = parse(url);
  if (!parsed) {
    diag::log("url scheme: ignore " + std::string(url));
    return;
  }
  const std::string described = describe(*parsed);
  diag::log("url scheme: " + described);
  if (!needs_confirmation(*parsed)) {
    carry_out(app, *parsed);
    return;
  }
  ask(app, {*parsed, described});
}

void carry_out(gui::App& app, const UrlAction& a) {
  update_state(app, [](AppState& s, gui::Context<AppState>&) {
    s.pending_shot_action.reset();
    s.keep_line_breaks = true;
  });
  const StateHandle s = state::app_state(app);
  windows::Windows& w = windows::ops(app);
  using windows::ShotHotkey;
  using windows::ShotPickerMode;
  const bool idle_or_counting = [&] { return phase(app) <= state::RecordingPhase::Countdown; }();
  std::visit(
      Overloaded{
          [&](const action::Capture& v) {
            if (v.region) capture_region(app, *v.region, v.display, std::nullopt);
            else show_capture_bar(app, false);
          },
          [&](const action::CaptureArea& v) {
            if (v.region) {
              capture_region(app, *v.region, v.display, v.action);
              return;
            }
            set_pending_action(app, v.action);
            with_takeover_offer(app, [&] { w.open_shot_area_picker(s, ShotPickerMode::Area, app); });
          },
          [&](const action::CapturePreviousArea& v) {
            set_pending_action(app, v.action);
            with_takeover_offer(app, [&] { w.dispatch_shot_hotkey(s, ShotHotkey::PreviousArea, app); });
          },
          [&](const action::CaptureFullscreen& v) {
            set_pending_action(app, v.action);
            with_takeover_offer(app, [&] { w.capture_fullscreen_on(s, v.display, app); });
          },
          [&](const action::CaptureWindow& v) {
            set_pending_action(app, v.action);
            with_takeover_offer(app, [&] { w.dispatch_shot_hotkey(s, ShotHotkey::Window, app); });
          },
          [&](const action::SelfTimer& v) {
            set_pending_action(app, v.action);
            with_takeover_offer(app, [&] { w.start_timed_shot(s, v.delay, app); });
          },
          [&](const action::ScrollingCapture& v) {
            with_takeover_offer(app, [&] {
              if (v.region) w.open_shot_scroller(s, resolve(app, *v.region, v.display), v.start, v.autoscroll, app);
              else w.open_shot_area_picker(s, ShotPickerMode::Scrolling, app);
            });
          },
          [&](const action::Pin& v) { pick_or_open(app, ShotFileUse::Pin, v.filepath); },
          [&](const action::RecordScreen& v) {
            if (v.region) record_region(app, *v.region, v.display);
            else if (v.display) record_display(app, v.display);
            else show_capture_bar(app, true);
          },
          [&](const action::RecordFullscreen& v) { record_display(app, v.display); },
          [&](const action::RecordWindow&) {
            if (idle_or_counting) w.open_window_picker(s, app);
          },
          [&](const action::RecordArea& v) {
            if (v.region) record_region(app, *v.region, v.display);
            else if (idle_or_counting) w.open_area_picker(s, app);
          },
          [&](const action::RecordMobile&) {
            if (idle_or_counting) w.start_record_mobile(s, app);
          },
          [&](const action::CaptureText& v) { capture_text(app, v); },
          [&](const action::OpenAnnotate& v) { pick_or_open(app, ShotFileUse::Annotate, v.filepath); },
          [&](const action::OpenFromClipboard&) { w.open_clipboard_image(s, app); },
          [&](const action::ToggleDesktopIcons&) { s.read(app)->services().desktop->set_desktop_icons(std::nullopt); },
          [&](const action::HideDesktopIcons&) { s.read(app)->services().desktop->set_desktop_icons(false); },
          [&](const action::ShowDesktopIcons&) { s.read(app)->services().desktop->set_desktop_icons(true); },
          [&](const action::AddQuickAccessOverlay& v) { open_image_file(app, ShotFileUse::Present, v.filepath); },
          [&](const action::OpenHistory&) { w.open_shot_history(s, app); },
          [&](const action::RestoreRecentlyClosed&) { w.restore_latest_shot(s, app); },
          [&](const action::OpenSettings& v) { w.open_settings_tab(s, v.tab, app); },
          [&](const action::OpenHome&) { w.open_home(s, app); },
          [&](const action::OpenFile& v) { open_path(app, v.path); },
      },
      a);
}

}  // namespace pivra::url_scheme
