// Saving an area recording: copied as a GIF, saved where the file dialog
// says, or quick-saved into the last folder. The encoding runs off the UI
// thread on a copy of the take, with progress and cancel; the file of the
// last export is used again while nothing that shapes the output changed.
// A file saved over is replaced only once the new one is complete.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "record/region/recording_export.h"
#include "ui/services/clipboard_share.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/x11_win/quit.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Format = settings::RegionRecordFormat;

constexpr auto kProgressPoll = 50ms;

std::string_view extension_of(Format f) {
  switch (f) {
    case Format::gif: return "gif";
    case Format::webp: return "webp";
    case Format::mp4: break;
  }
  return "mp4";
}

// The take as the encoder needs it, owned by the job.
struct ExportJob {
  std::vector<region_record::RegionFrame> frames;
  std::vector<region_record::LayerKeyframe> keyframes;
  std::vector<region_record::RegionCursorSample> cursor;
  std::vector<region_record::RegionClick> clicks;
  std::vector<region_record::RegionKeyPress> keys;
  region_record::RegionComposeOptions options;
  Format format = Format::gif;
  std::uint32_t fps = 10;
  std::uint8_t quality = 75;
  fs::path destination;
  std::optional<fs::path> reuse;  // a finished file made with the same choices
};

RegionExportRecord record_of(const RegionRecordState& s, Format format) {
  RegionExportRecord r;
  r.trim_start_ms = s.trim_start_ms;
  r.trim_end_ms = s.trim_end_ms;
  r.frames = s.frames.size();
  r.keyframes = s.keyframes.size();
  r.fps = settings::clamp_region_record_fps_for(s.prefs.fps, format);
  r.quality = region_record::snap_quality(s.prefs.quality);
  r.format = format;
  r.show_cursor = s.prefs.show_cursor;
  r.show_left_click = s.prefs.show_left_click;
  r.show_right_click = s.prefs.show_right_click;
  r.show_scroll = s.prefs.show_scroll;
  r.show_keys = s.prefs.show_keys;
  r.progress = s.prefs.progress;
  r.key_filter = s.prefs.key_filter;
  return r;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) || a.lexically_normal() == b.lexically_normal();
}

// Copies `from` over `to` through a temporary name beside it, so `to` is
// either the old file or the whole new one.
std::expected<void, std::string> copy_replacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path part = to.parent_path() / ("." + to.filename().string() + ".part");
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    fs::remove(part);
    return std::unexpected(ec.message());
  }
  return {};
}

using ExportResult = std::expected<void, base::CancellableError>;

ExportResult encode(const ExportJob& job, std::shared_ptr<std::atomic<std::uint8_t>> progress,
                                        std::shared_ptr<std::atomic<bool>> cancel) {
  if (job.frames.empty()) return std::unexpected(base::CancellableError{manager::t("shot-region-empty")});
  if (job.reuse) {
    if (!same_file(*job.reuse, job.destination))
      if (auto copied = copy_replacing(*job.reuse, job.destination); !copied)
        return std::unexpected(base::CancellableError{copied.error()});
    progress->store(100, std::memory_order_relaxed);
    return {};
  }
  const region_record::RegionLogs logs{{}, job.keyframes, job.cursor, job.clicks, job.keys};
  const region_record::RegionExport spec{job.frames, job.options, logs, job.fps, job.quality};
  auto done = region_record::encode_region(job.format, job.destination, spec, [&](std::uint32_t percent) {
    progress->store(std::uint8_t(std::min<std::uint32_t>(percent, 100)), std::memory_order_relaxed);
    return !cancel->load(std::memory_order_relaxed);
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

gui::Task<void> poll_progress(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async,
                              std::shared_ptr<std::atomic<std::uint8_t>> progress) {
  for (;;) {
    auto wait = gui::sleep_for(kProgressPoll);
    co_await wait;
    bool going = false;
    (void)async.update(self, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& cx) {
      if (!v.region || !v.region->exporting) return;
      going = true;
      const std::uint8_t p = progress->load(std::memory_order_relaxed);
      if (p != v.region->export_percent) {
        v.region->export_percent = p;
        cx.notify();
      }
    });
    if (!going) co_return;
  }
}

gui::Task<void> run_export(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async, StateHandle app_state,
                           ExportJob job, bool copy, RegionExportRecord made,
                           std::shared_ptr<std::atomic<std::uint8_t>> progress,
                           std::shared_ptr<std::atomic<bool>> cancel) {
  const fs::path destination = job.destination;
  auto work = async.background().run([job = std::move(job), progress, cancel] { return encode(job, progress, cancel); });
  ExportResult result = co_await work;
  (void)async.update([&](gui::App& app) {
    if (result && copy)
      if (auto put = clipboard_share::offer_temporary_gif(destination); !put)
        result = std::unexpected(base::CancellableError{put.error()});
    std::string toast;
    // A failed or cancelled export leaves nothing under the name: the writer
    // only renames its file into place once complete, so a file saved over
    // is still the one that was there.
    if (!result) toast = result.error().cancelled ? manager::t("export-cancelled") : result.error().text;
    else toast = manager::t(copy ? "shot-region-copied" : "shot-region-saved");
    if (auto view = self.upgrade())
      (void)view->update(app, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& cx) {
      if (!v.region) return;
      v.region->exporting = false;
      v.region->export_cancel.reset();
      if (result) {
        v.region->export_percent = 100;
        made.path = destination;
        v.region->last_export = made;
        if (!copy) {
          v.region->prefs.last_dir = destination.parent_path().string();
          v.save_region_export_prefs(cx);
        }
      }
      cx.notify();
    });
    windows::ops(app).open_shot_toast(app_state, std::move(toast), app);
  });
}

}  // namespace

std::optional<fs::path> RegionRecordState::cached_export_path(settings::RegionRecordFormat format) const {
  if (!last_export || last_export->format != format) return std::nullopt;
  RegionExportRecord now = record_of(*this, format);
  now.path = last_export->path;
  std::error_code ec;
  if (!(now == *last_export) || !fs::is_regular_file(last_export->path, ec)) return std::nullopt;
  return last_export->path;
}

std::expected<fs::path, std::string> private_gif_folder() {
  // One folder of our own for the copies' GIFs: 0700 under an unpredictable name.
  static std::optional<fs::path> made;
  std::error_code ec;
  if (made && fs::is_directory(*made, ec)) return *made;
  std::string pattern = (fs::temp_directory_path(ec) / "cobrune-gif-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  ::chmod(pattern.c_str(), 0700);
  made = fs::path(pattern);
  // The folder goes with the application: nothing offers its files then.
  x11_win::add_quit_step([folder = *made] {
    std::error_code gone;
    fs::remove_all(folder, gone);
  });
  return *made;
}

void ShotAreaPickerView::copy_region_recording(gui::Context<ShotAreaPickerView>& cx) {
  if (!region || region->exporting) return;
  if (region->frames.empty())
    return windows::ops(cx.app()).open_shot_toast(app_state, manager::t("shot-region-empty"), cx.app());
  auto folder = private_gif_folder();
  if (!folder) return windows::ops(cx.app()).open_shot_toast(app_state, folder.error(), cx.app());
  export_region_recording(region_record::next_region_record_path(*folder, "gif"), true, cx);
}

void ShotAreaPickerView::save_region_recording(bool quick, gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  if (!region || region->exporting) return;
  if (region->frames.empty())
    return windows::ops(cx.app()).open_shot_toast(app_state, manager::t("shot-region-empty"), cx.app());
  const state::AppState* st = app_state.read(cx);
  if (!st) return;
  std::error_code ec;
  fs::path folder = region->prefs.last_dir && fs::is_directory(*region->prefs.last_dir, ec)
                        ? fs::path(*region->prefs.last_dir)
                        : st->settings.screenshot.screenshot_dir();
  fs::create_directories(folder, ec);
  const fs::path destination = region_record::next_region_record_path(folder, extension_of(region->prefs.format));
  save_region_export_prefs(cx);
  if (quick) return export_region_recording(destination, false, cx);
  // The file dialog comes over the picker: the overlay steps aside meanwhile
  // (the playback panel is a window among others, which the dialog goes over).
  gui::SaveDialogOptions o;
  o.title = manager::t("shot-region-export-title");
  o.directory = folder;
  o.suggested_name = destination.filename().string();
  if (!panel_mode) window.hide_native();
  gui::file_dialogs(cx.app()).save_file(o, [self = cx.weak_entity(), id = window.id()](std::optional<fs::path> chosen,
                                                                                      gui::App& app) {
    (void)gui::WindowHandle<ShotAreaPickerView>(id).update(
        app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
          w.show();
          w.activate();
          if (chosen) v.export_region_recording(*chosen, false, c);
          c.notify();
        });
    (void)self;
  });
}

void ShotAreaPickerView::export_region_recording(fs::path destination, bool copy, gui::Context<ShotAreaPickerView>& cx) {
  if (!region || region->exporting || region->frames.empty()) return;
  RegionRecordState& s = *region;
  const Format format = copy ? Format::gif : s.prefs.format;
  s.save_dialog_open = false;
  s.open_menu = 0;
  ExportJob job;
  job.destination = std::move(destination);
  job.reuse = s.cached_export_path(format);
  if (!job.reuse) {
    job.frames = s.frames;
    job.keyframes = s.keyframes;
    job.cursor = s.cursor;
    job.clicks = s.clicks;
    job.keys = s.keys;
    job.options = s.compose_options();
    job.format = format;
    job.fps = settings::clamp_region_record_fps_for(s.prefs.fps, format);
    job.quality = region_record::snap_quality(s.prefs.quality);
  } else {
    job.frames = {s.frames.front()};  // the file is there already; only the copy runs
  }
  s.playing = false;
  s.exporting = true;
  s.export_percent = 0;
  s.export_cancel = std::make_shared<std::atomic<bool>>(false);
  auto progress = std::make_shared<std::atomic<std::uint8_t>>(0);
  cx.app().foreground().spawn(poll_progress(cx.weak_entity(), cx.app().to_async(), progress)).detach();
  cx.app()
      .foreground()
      .spawn(run_export(cx.weak_entity(), cx.app().to_async(), app_state, std::move(job), copy, record_of(s, format),
                        progress, s.export_cancel))
      .detach();
  cx.notify();
}

}  // namespace pivra::shot_picker
