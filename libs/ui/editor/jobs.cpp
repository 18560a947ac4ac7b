// Export start: the export dialog's opener, the destination folder, the
// video export and the audio export. Each export copies what it needs out
// of the view and runs on a thread of its own, reporting through the job
// table that the tick polls; one export runs at a time.

#include <malloc.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/saturating.h"
#include "base/thread_name.h"
#include "model/jobs/running_exports.h"
#include "base/utf8.h"
#include "export/export_job.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/text.h"
#include "store/timeline.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/export_jobs.h"
#include "ui/editor/inspector/presets.h"
#include "ui/preview/closer.h"
#include "ui/preview/seek_frames.h"
#include "ui/state/app_state.h"
#include "ui/state/export_dialog.h"

namespace pivra::editor {

namespace fs = std::filesystem;
using project::TrackKind;

namespace {

constexpr std::size_t kStemBytes = 200;

std::optional<fs::path> screen_movie(const EditorView& v) {
  if (!v.project || !v.project->bundle_dir) return std::nullopt;
  return store::session::resolve_track_path(*v.project->bundle_dir, v.project->manifest.tracks, TrackKind::screen);
}

render_export::AudioRole role_of(std::uint8_t role) {
  if (role == kVoiceRole) return render_export::AudioRole::voice;
  if (role == kMusicRole) return render_export::AudioRole::music;
  return render_export::AudioRole::system;
}

// A worker on a named thread; a thread that cannot start fails its job
// instead of leaving the export state set for ever.
template <class Body>
void start_worker(const char* name, const job::JobHandle& handle, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      base::set_current_thread_name(name);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    handle.patch(job::JobState::failed(e.what()), e.what());
  }
}

}  // namespace

void start_export_worker(render_export::ExportRequest request, const job::JobHandle& handle) {
  start_worker("pivra-export", handle, [request = std::move(request), handle]() mutable {
    // The quit lets it finish or cancels it, and waits for it either way.
    const job::RunningExport running(handle);
    let_seek_movies_go();
    render_export::run_export_job(std::move(request), handle);
  });
}

void let_seek_movies_go() {
  preview::close_seek_sources();
  preview::shared_closer()->wait_closed();
  malloc_trim(0);
}

// ---------------------------------------------------------------- snapshots

std::string safe_file_stem(std::string_view typed) {
  const std::string_view trimmed = project::trim_white_space(typed);
  std::string out;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t from = pos;
    const char32_t c = project::next_char(trimmed, pos);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    if (c == '/' || c == '\\' || c == ':') {
      out += '_';
      continue;
    }
    if (c == '.' && !out.empty() && out.back() == '.') continue;  // ".." becomes "."
    out.append(trimmed.substr(from, pos - from));
  }
  const std::size_t lead = out.find_first_not_of("-. ");
  out.erase(0, lead == std::string::npos ? out.size() : lead);
  if (out.size() > kStemBytes) {
    std::size_t cut = kStemBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string export_file_stem(std::string_view typed, std::string_view project_name) {
  if (std::string stem = safe_file_stem(typed); !stem.empty()) return stem;
  if (std::string stem = safe_file_stem(project_name); !stem.empty()) return stem;
  return "Untitled";
}

std::vector<render_export::AudioSource> export_audio_sources(const EditorView& v) {
  const std::uint64_t first_frame = v.timeline.screen.empty() ? 0 : v.timeline.screen.front();
  std::vector<render_export::AudioSource> out;
  // On the export's timeline, which starts at the first frame: a recorded
  // sound begun before it (the streams start together, the screen's first
  // frame comes last) has its head left out, as the stage plays it. The
  // music and the screen movie's own sound (at 0) start with the timeline.
  for (const AudioSource& s : v.audio_sources())
    out.push_back({s.path, base::sub_sat(s.start_ns, first_frame), s.gain, s.duck, role_of(s.role),
                   s.start_ns == 0 ? 0 : base::sub_sat(first_frame, s.start_ns)});
  return out;
}

std::optional<render_export::ExportRequest> export_request(const EditorView& v, fs::path out_dir) {
  const auto screen = screen_movie(v);
  if (!screen) return std::nullopt;
  const project::Project& p = *v.project;
  const fs::path& bundle = *p.bundle_dir;
  render_export::ExportRequest r;
  r.screen_movie = *screen;
  r.camera_enabled = v.export_state->export_keep_pip;
  if (v.export_state->export_keep_pip)
    r.camera_movie = store::session::resolve_track_path(bundle, p.manifest.tracks, TrackKind::camera);
  r.project_folder = bundle;
  r.captions = p.edit.captions.visible;
  r.edit = p.edit;
  for (const broll::BrollSegment& b : p.edit.brolls) {
    const auto file = v.assets.absolute_path(bundle, b.asset_id);
    const asset::Asset* a = v.assets.find(b.asset_id);
    if (!file || !a || a->kind == asset::AssetKind::audio) continue;
    r.brolls.push_back({*file, b.start_ms, b.end_ms, b.asset_in_ms, b.center[0], b.center[1], b.size, b.opacity,
                        b.rotation, b.fit == broll::BrollFit::cover, a->kind == asset::AssetKind::image, a->name});
  }
  r.audio = export_audio_sources(v);
  r.recorded_width = p.manifest.canvas.width;
  r.recorded_height = p.manifest.canvas.height;
  r.capture_rect = p.manifest.capture_rect;
  r.source_duration_ms = std::max<std::uint64_t>(v.duration_ms, 1);
  r.output_folder = std::move(out_dir);
  r.file_stem = export_file_stem(v.export_state->export_file_name, p.name());
  settings::QuickExportSettings choices = v.export_state->export_settings;
  choices.normalize_fps();
  r.fps = choices.fps;
  r.format = choices.format;
  r.resolution = choices.resolution;
  r.compression = choices.compression;
  r.aspect = p.edit.bg.aspect;
  // The space check asks for what the sample measured, where it has.
  r.measured_bytes = measured_export_bytes(v);
  return r;
}

std::optional<render_export::AudioComposition> audio_export_composition(const EditorView& v) {
  if (!v.project) return std::nullopt;
  const project::EditDecision& e = v.project->edit;
  return render_export::AudioComposition{e.clips,
                                         export_audio_sources(v),
                                         e.transitions,
                                         std::max<std::uint64_t>(v.duration_ms, 1),
                                         e.audio.fade_in_ms,
                                         e.audio.fade_out_ms};
}

// ---------------------------------------------------------------- the dialog's opener

void EditorView::toggle_export_dialog() {
  if (export_state->exporting) return;
  // The presets panel goes with a preset's name being typed: the keys are the
  // export dialog's now, and an Enter must not make a preset behind it.
  presets::close(*this);
  export_state->export_dialog_open = !export_state->export_dialog_open;
  export_state->export_name_editing = false;
  export_state->export_res_menu_open = export_state->export_fps_menu_open = export_state->export_fmt_menu_open =
      export_state->export_quality_menu_open = false;
  if (!export_state->export_dialog_open) return;
  settings::QuickExportSettings choices = export_state->export_settings;
  if (app)
    if (const state::AppState* st = app_state.read(*app)) choices = st->settings.quick_export;
  prepare_export_choices(*this, choices);
}

void prepare_export_choices(EditorView& v, const settings::QuickExportSettings& choices) {
  v.export_state->export_settings = choices;
  v.export_state->export_settings.normalize_fps();
  const bool has_camera =
      v.project && v.project->bundle_dir &&
      store::session::resolve_track_path(*v.project->bundle_dir, v.project->manifest.tracks, TrackKind::camera);
  v.export_state->export_keep_pip = has_camera && v.project->edit.camera_enabled;
  // The name typed stays for the project it was typed for.
  if (v.project && (v.export_state->export_file_name.empty() || v.export_state->export_name_of != v.project->bundle_dir)) {
    v.export_state->export_file_name =
        v.project->bundle_dir ? project::project_title(*v.project->bundle_dir) : "Untitled";
    v.export_state->export_name_of = v.project->bundle_dir;
  }
}

// ---------------------------------------------------------------- video export

void EditorView::pick_export_path(Cx& cx) {
  diag::log("export start");
  if (export_state->exporting) return;
  if (!screen_movie(*this)) {
    show_toast_text(manager::t("editor-no-screen-export"), false);
    cx.notify();
    return;
  }
  gui::FolderDialogOptions options;
  options.title = manager::t("common-choose");
  // It opens in the recordings folder, where the other exports go (the
  // dialog's own last places would let a typed path go unconfirmed).
  if (const state::AppState* st = app_state.read(cx.app())) {
    options.directory = state::recordings_folder(st->settings);
    std::error_code ec;
    fs::create_directories(options.directory, ec);
  }
  gui::file_dialogs(cx.app()).pick_folder(options, [self = cx.weak_entity()](std::optional<fs::path> folder, gui::App& app) {
    if (!folder || folder->empty()) return;
    (void)self.update(app, [&](EditorView& v, Cx& c) { v.start_export(std::move(*folder), c); });
  });
}

settings::QuickExportSettings& EditorView::export_settings() { return export_state->export_settings; }
const settings::QuickExportSettings& EditorView::export_settings() const { return export_state->export_settings; }
bool& EditorView::exporting() { return export_state->exporting; }
bool EditorView::exporting() const { return export_state->exporting; }
bool& EditorView::export_dialog_open() { return export_state->export_dialog_open; }
bool EditorView::export_dialog_open() const { return export_state->export_dialog_open; }
std::string& EditorView::export_file_name() { return export_state->export_file_name; }
const std::string& EditorView::export_file_name() const { return export_state->export_file_name; }
bool& EditorView::export_name_editing() { return export_state->export_name_editing; }
bool EditorView::export_name_editing() const { return export_state->export_name_editing; }
std::uint8_t EditorView::export_percent() const { return export_state->export_percent; }

void EditorView::start_export(fs::path out_dir, Cx& cx, bool to_clipboard) {
  if (export_state->exporting) return;
  std::optional<render_export::ExportRequest> request = export_request(*this, std::move(out_dir));
  if (!request) {
    show_toast_text(manager::t("editor-no-screen-export"), false);
    cx.notify();
    return;
  }
  export_state->export_settings.normalize_fps();
  (void)app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>& c) {
    st.settings.quick_export = export_state->export_settings;
    st.persist_settings(c, st.window_slots.editor.id());
    c.notify();
  });

  auto handle = jobs.start(command::job_kind_export());
  if (!handle) {
    show_toast_text(handle.error(), true);
    cx.notify();
    return;
  }
  export_state->export_job = *handle;
  export_state->exporting = true;
  let_play_ready_go();
  export_state->copy_when_done = to_clipboard;
  export_state->export_percent = 0;
  export_state->export_status = manager::t("export-in-progress");
  export_state->export_dialog_open = false;
  export_state->export_res_menu_open = export_state->export_fps_menu_open = export_state->export_fmt_menu_open =
      export_state->export_quality_menu_open = false;
  export_state->export_name_editing = false;
  show_toast_text(manager::t("editor-export-starting"), false);
  diag::log(fmt::format("export: {} into {}", request->file_stem, request->output_folder.string()));
  start_export_worker(std::move(*request), *handle);
  ensure_ticker(cx);
  cx.notify();
}

// ---------------------------------------------------------------- audio export

void EditorView::start_audio_export(bool wav, Cx& cx) {
  if (export_state->exporting) return;
  std::optional<render_export::AudioComposition> mix = audio_export_composition(*this);
  if (!mix) {
    show_toast_text(manager::t("editor-nothing-to-export"), false);
    cx.notify();
    return;
  }
  if (mix->sources.empty()) {
    show_toast_text(manager::t("editor-audio-export-empty"), false);
    cx.notify();
    return;
  }
  gui::SaveDialogOptions options;
  options.title = manager::t(wav ? "editor-audio-export-wav" : "editor-audio-export-m4a");
  options.directory = project->bundle_dir && project->bundle_dir->has_parent_path() ? project->bundle_dir->parent_path()
                                                                                    : fs::path(".");
  options.suggested_name = wav ? "audio.wav" : "audio.m4a";
  options.filters = {{wav ? "WAV" : "M4A", {wav ? "*.wav" : "*.m4a"}}};
  gui::file_dialogs(cx.app()).save_file(
      options, [self = cx.weak_entity(), mix = std::move(*mix), wav](std::optional<fs::path> out, gui::App& app) mutable {
        if (!out || out->empty()) return;
        (void)self.update(app, [&](EditorView& v, Cx& c) {
          // A video export may have started while the dialog was up.
          if (v.export_state->exporting) return;
          auto handle = v.jobs.start("audio_export");
          if (!handle) {
            v.show_toast_text(handle.error(), true);
            c.notify();
            return;
          }
          // Busy like a movie export: the two never write at once.
          v.export_state->exporting = true;
          v.show_toast_text(manager::t("editor-audio-export-starting"), false);
          start_worker("pivra-audio-export", *handle, [out = std::move(*out), mix = std::move(mix), wav, h = *handle] {
            render_export::run_audio_export_job(out, mix, wav, h);
          });
          v.ensure_ticker(c);
          c.notify();
        });
      });
}

}  // namespace pivra::editor
