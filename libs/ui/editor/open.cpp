// Opening a project bundle in the editor: the opening screen, the bundle
// the application state names, and the open itself. Everything that reads
// the disk (the project and its history, captions, transcript and assets,
// the first opening's defaults, the events database, probes and waveform
// peaks) runs on the background executor; the result is installed on the
// UI thread in one step, unless a newer open has overtaken it.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/parallel_invoke.h>

#include "analysis/auto_zoom.h"
#include "base/diag.h"
#include "base/bundle_files.h"
#include "base/file_name.h"
#include "base/folder_state.h"
#include "base/utf8.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/presets/preset.h"
#include "model/project/clip_ops.h"
#include "model/project/edit_ranges.h"
#include "model/project/edit_recovery.h"
#include "render/output_timeline.h"
#include "ui/editor/blockers.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/toast_state.h"
#include "ui/preview/probe.h"
#include "ui/state/app_state.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

using project::TrackKind;

constexpr std::uint64_t kNsPerMs = 1'000'000;

std::string path_text(const fs::path& p) { return base::to_valid_utf8(p.native()); }

bool near(float a, float b, float within) { return std::fabs(a - b) <= within; }

// The look of a device recording: its frame by the screen's shape.
project::DeviceFrame device_frame_for(const project::CanvasSize& canvas) {
  const float w = static_cast<float>(canvas.width);
  const float h = canvas.height < 2 ? 1.0f : static_cast<float>(canvas.height);
  const float r = w / h;
  const bool phone = (w > h && r > 1.6f) || (w <= h && r < 0.62f);
  return phone ? project::DeviceFrame::iphone : project::DeviceFrame::ipad;
}

// What a project opened for the first time (no edit.json yet) starts from:
// the editing settings, the default style preset, and for a device
// recording its frame. A device recording's edit.json is written at once.
// The settings window takes the cursor size the inspector offers.
static_assert(settings::EditingSettings::kCursorScaleMin == project::edit_range::kCursorSliderScale.min &&
              settings::EditingSettings::kCursorScaleMax == project::edit_range::kCursorSliderScale.max);

void apply_first_opening(project::Project& p, const settings::EditingSettings& editing) {
  project::EditDecision& e = p.edit;
  e.cursor.scale = float(project::edit_range::kCursorSliderScale.fit(editing.cursor_scale, 1.5));
  e.cursor.click_zoom = editing.click_ripple ? 0.35f : 0.0f;
  e.cursor.click_ripple = editing.click_ripple;
  e.cursor.visible = editing.show_cursor;
  e.cursor.smooth = editing.smooth_cursor;
  e.keystroke.visible = editing.show_keystrokes;
  e.auto_zoom = editing.auto_zoom;
  // How far automatic zoom goes in; the zooms placed by hand take it too.
  e.auto_zoom_style.zoom = editing.zoom_factor();
  if (auto preset = preset::default_preset()) preset::apply_style(preset->style, e);
  if (p.manifest.source != project::SessionSource::ios_device) return;
  e.bg.apply_frame(device_frame_for(p.manifest.canvas));
  if (e.bg.fill == project::BackgroundFill::solid) e.bg.fill = project::BackgroundFill::gradient;
  e.auto_zoom = false;
  e.cursor.visible = false;
  e.cursor.smooth = false;
  (void)p.save_edit();  // a failure leaves the defaults in memory
}

// Bundles saved with the old default frame look (rounded 12, padding 0.08,
// shadow 0.4) lose it: the frame is the user's choice now.
void drop_legacy_look(project::Project& p) {
  project::BackgroundStyle& bg = p.edit.bg;
  if (near(bg.radius, 12, 0.51f) && near(bg.padding, 0.08f, 0.005f) && near(bg.shadow, 0.4f, 0.02f) &&
      near(bg.inset, 0, 0.001f)) {
    bg.radius = 0;
    bg.shadow = 0;
    bg.padding = 0;
    (void)p.save_edit();
  }
}

bool cancelled(const OpenRequest& r) { return r.cancelled && r.cancelled->load(); }

std::optional<std::uint64_t> file_bytes(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

std::vector<float> peaks_of(const fs::path& wav) {
  return preview::wav_peaks(wav, kPeakBuckets).value_or(std::vector<float>{});
}

// Every k-th entry from the first when there are more than `limit`, at most `limit`.
template <class T>
void thin_to(std::vector<T>& list, std::size_t limit) {
  if (list.size() <= limit) return;
  const std::size_t step = list.size() / limit;
  std::vector<T> kept;
  kept.reserve(limit);
  for (std::size_t i = 0; i < list.size() && kept.size() < limit; i += step) kept.push_back(std::move(list[i]));
  list = std::move(kept);
}

gui::Task<void> open_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, OpenRequest request,
                          std::optional<std::uint64_t> hint, std::uint64_t generation,
                          std::function<OpenLoad(const OpenRequest&)> loader) {
  diag::log("begin_open: background start");
  auto work = async.background().run([request, loader] { return loader(request); });
  OpenLoad loaded = co_await work;
  diag::log(fmt::format("begin_open: background done events={} cursor={} native={} bytes={}",
                        loaded.recording.interactions.size(), loaded.recording.cursor_path.size(),
                        loaded.recording.screen_size.has_value(), loaded.recording.screen_bytes));
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    if (v.open_generation != generation) {
      diag::log("begin_open: overtaken by a newer open, dropped " + path_text(request.bundle));
      return;
    }
    v.install_project(std::move(loaded.project), request.bundle, hint, cx);
    if (v.project) v.install_recording(std::move(loaded.recording), cx);
    cx.notify();
  });
}

gui::Task<void> deferred_preview_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
  auto wait = gui::sleep_for(kFirstPreviewDelay);
  co_await wait;
  (void)async.update(self, [](EditorView& v, Cx& cx) {
    v.start_preview(false, cx);
    cx.notify();
  });
}

// Whether the take names a screen movie of its own (a take of sound only does not).
bool names_screen_track(const project::SessionManifest& manifest) {
  return std::any_of(manifest.tracks.begin(), manifest.tracks.end(),
                     [](const project::Track& t) { return t.kind == TrackKind::screen; });
}

}  // namespace

std::uint32_t preview_width_cap(project::PreviewQuality quality) {
  switch (quality) {
    case project::PreviewQuality::medium: return 1152;
    case project::PreviewQuality::low: return 672;
    case project::PreviewQuality::high: break;
  }
  return 1920;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_size_for(std::uint32_t w, std::uint32_t h,
                                                                         project::PreviewQuality quality) {
  if (w == 0 || h == 0) return std::nullopt;
  const auto even = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 2) & ~1ull); };
  const std::uint32_t width = even(std::min(w, preview_width_cap(quality)));
  const std::uint32_t height = even(static_cast<std::uint64_t>(h) * width / w);
  return std::pair{width, height};
}

std::pair<std::uint32_t, std::uint32_t> played_screen_size(gui::Size drawn, std::pair<std::uint32_t, std::uint32_t> cap) {
  constexpr int kSteps = 8;
  const auto [cw, ch] = cap;
  if (cw == 0 || ch == 0 || !(drawn.width > 0) || !(drawn.height > 0)) return cap;
  const double need = std::max(static_cast<double>(drawn.width) / cw, static_cast<double>(drawn.height) / ch);
  const int step = std::clamp(static_cast<int>(std::ceil(need * kSteps - 1e-6)), 1, kSteps);
  const auto even = [&](std::uint32_t side) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{side} * step / kSteps) & ~1u, 2);
  };
  return step == kSteps ? cap : std::pair{even(cw), even(ch)};
}

// ---------------------------------------------------------------- the slow half

LoadedRecording load_recording_data(const fs::path& bundle) {
  LoadedRecording r;
  const fs::path screen = store::session::resolve_track_path(bundle, {}, TrackKind::screen)
                              .value_or(bundle / base::bundle::kScreen);
  // The database reads, the probes and the waveform scans do not wait for
  // each other.
  tbb::parallel_invoke(
      [&] { r.timeline = store::TimelineIndex::load(bundle); },
      [&] { r.interactions = events_db::load_interactions(bundle); },
      [&] { r.cursor_path = events_db::load_cursor_path(bundle); },
      [&] {
        r.probed_screen_duration_ms = preview::probe_duration_ms(screen);
        r.screen_bytes = file_bytes(screen).value_or(0);
      },
      [&] {
        if (auto camera = store::session::resolve_track_path(bundle, {}, TrackKind::camera)) {
          if (auto size = preview::probe_size(*camera)) r.camera_size = *size;
        }
      },
      [&] {
        r.mic_peaks = peaks_of(bundle / base::bundle::kMicAudio);
        r.sys_peaks = peaks_of(bundle / base::bundle::kSystemAudio);
      });
  const std::uint64_t index_ns = r.timeline.duration_ns();
  r.events_duration_ms = index_ns != 0 ? std::optional(index_ns / kNsPerMs)
                                       : project::peek_event_duration_ms(bundle, project::BundleRecordingStore{});
  if (!r.timeline.screen.empty()) {
    if (index_ns / kNsPerMs != 0) r.screen_duration_ms = index_ns / kNsPerMs;
  } else {
    // Without frame times the movie itself says how long and how large it is.
    r.screen_duration_ms = r.probed_screen_duration_ms;
    if (auto size = preview::probe_size(screen)) r.screen_size = *size;
  }
  if (index_ns == 0) {
    for (std::string_view wav : {base::bundle::kMicAudio, base::bundle::kSystemAudio}) {
      if (auto d = preview::probe_duration_ms(bundle / wav)) r.audio_duration_ms = std::max(r.audio_duration_ms.value_or(0), *d);
    }
  }
  return r;
}

namespace {

// What of a take is lost, said at the open: the tracks the take names whose
// files are gone or empty, and an events database that does not read (the
// clicks, keys and pointer path, and the zooms drawn from them).
std::vector<std::string> lost_parts(const fs::path& bundle, const project::SessionManifest& manifest,
                                    const TrackPresence& tracks) {
  const auto names = [&](TrackKind kind) {
    return std::any_of(manifest.tracks.begin(), manifest.tracks.end(),
                       [&](const project::Track& t) { return t.kind == kind; });
  };
  const struct {
    TrackKind kind;
    bool present;
    const char* said;
  } kTracks[] = {{TrackKind::camera, tracks.camera, "editor-lost-camera"},
                 {TrackKind::mic_audio, tracks.mic_audio, "editor-lost-mic"},
                 {TrackKind::system_audio, tracks.system_audio, "editor-lost-system-audio"}};
  std::vector<std::string> lost;
  for (const auto& t : kTracks)
    if (names(t.kind) && !t.present) lost.push_back(manager::t(t.said));
  // SQLite's own mark opens every database file.
  std::ifstream events(bundle / base::bundle::kEventsDb, std::ios::binary);
  char mark[16] = {};
  constexpr std::string_view kSqliteMark("SQLite format 3\0", 16);
  if (events && (!events.read(mark, sizeof mark) || std::string_view(mark, sizeof mark) != kSqliteMark))
    lost.push_back(manager::t("editor-lost-events"));
  return lost;
}

// A session of the bundle's screen movie alone, for a take whose
// session.json does not read: the movie's own size, its picture whole.
std::optional<project::SessionManifest> movie_alone_session(const fs::path& bundle) {
  const auto movie = store::session::resolve_track_path(bundle, {}, TrackKind::screen);
  if (!movie) return std::nullopt;
  const auto size = preview::probe_size(*movie);
  if (!size) return std::nullopt;
  project::SessionManifest manifest;
  manifest.canvas = {size->first, size->second};
  manifest.capture_rect = {0, 0, double(size->first), double(size->second)};
  manifest.tracks = {{TrackKind::screen, base::to_valid_utf8(movie->filename().native())}};
  return manifest;
}

LoadedProject load_project(const OpenRequest& request) {
  LoadedProject lp;
  const fs::path& bundle = request.bundle;
  lp.project = project::Project::open(bundle);
  if (!lp.project && !cancelled(request)) {
    lp.edit_unreadable = project::unreadable_edit(bundle);
    if (lp.edit_unreadable) {
      // The copy of the edit as last saved; a bundle of an older version has
      // only its history's newest step (the edit before the last change).
      lp.last_good_edit = project::last_good_edit(bundle);
      if (!lp.last_good_edit) {
        project::History history = project::Project::load_history(bundle);
        if (!history.undo.empty()) lp.last_good_edit = std::move(history.undo.back());
      }
    }
  }
  if (!lp.project && !cancelled(request) && !lp.edit_unreadable) {
    lp.session_unreadable = project::unreadable_session(bundle);
    if (lp.session_unreadable) lp.movie_alone = movie_alone_session(bundle);
  }
  if (!lp.project || cancelled(request)) return lp;
  project::Project& p = *lp.project;
  if (const base::FolderState folder = base::folder_state(bundle); folder.read_only())
    lp.read_only = folder.refusal().message();
  std::error_code ec;
  if (fs::exists(bundle / base::bundle::kEdit, ec)) drop_legacy_look(p);
  else apply_first_opening(p, request.editing);

  const project::BundleRecordingStore store;
  const auto screen = store.resolve_track_path(bundle, p.manifest.tracks, TrackKind::screen);
  lp.screen_track = screen.has_value();
  lp.tracks.camera = store.resolve_track_path(bundle, p.manifest.tracks, TrackKind::camera).has_value();
  lp.tracks.system_audio = p.has_track_file(TrackKind::system_audio, store);
  lp.tracks.mic_audio = p.has_track_file(TrackKind::mic_audio, store);
  // Judged from the tracks' files found above.
  lp.lost = lost_parts(bundle, p.manifest, lp.tracks);
  lp.any_track = lp.screen_track || lp.tracks.mic_audio || lp.tracks.system_audio ||
                 std::any_of(p.manifest.tracks.begin(), p.manifest.tracks.end(),
                             [](const project::Track& t) { return t.kind == TrackKind::camera; });
  tbb::parallel_invoke(
      [&] { lp.screen_has_audio = screen && preview::probe_has_audio(*screen); },
      [&] { lp.assets = asset::AssetLibrary::load(bundle).value_or(asset::AssetLibrary{}); },
      [&] {
        lp.caption_cues = captions::load_srt(bundle);
        lp.cue_styles = captions::load_cue_styles(bundle, lp.caption_cues.size());
        lp.transcript = transcribe::load_transcript(bundle);
      },
      [&] { lp.history = project::Project::load_history(bundle); });
  return lp;
}

}  // namespace

MediaSpan media_span(const LoadedRecording& r, std::uint64_t stored_epoch_ms, std::uint64_t before_ms) {
  const std::optional<std::uint64_t> first_screen_ms =
      r.timeline.screen.empty() ? std::nullopt : std::optional(r.timeline.screen.front() / kNsPerMs);
  std::uint64_t length = 1;
  if (r.events_duration_ms && first_screen_ms) length = std::max(*r.events_duration_ms, r.screen_duration_ms.value_or(0));
  else if (r.screen_duration_ms) length = *r.screen_duration_ms;
  else if (r.audio_duration_ms) length = *r.audio_duration_ms;
  else {
    for (const auto& e : r.interactions) length = std::max(length, e.t_ms);
  }
  MediaSpan span;
  span.epoch_ms = stored_epoch_ms != 0 ? stored_epoch_ms : first_screen_ms.value_or(0);
  std::uint64_t fresh = length > span.epoch_ms ? length - span.epoch_ms : 0;
  const std::uint64_t index_ns = r.timeline.duration_ns();
  if (index_ns != 0 && first_screen_ms) {
    const std::uint64_t first_ns = r.timeline.screen.front();
    fresh = std::max(fresh, (index_ns > first_ns ? index_ns - first_ns : 0) / kNsPerMs);
  }
  fresh = std::max<std::uint64_t>(fresh, 1);
  span.unfloored_ms = fresh;
  const std::uint64_t floor = std::max(before_ms, r.probed_screen_duration_ms.value_or(0));
  span.floored = floor >= 1001 && fresh * 2 < floor;
  span.duration_ms = span.floored ? floor : fresh;
  return span;
}

namespace {

// A screen movie that ends well before the frames its take lists (a kill in
// the middle of a fragment keeps only the whole fragments before it), said
// with what still plays. The movie's stated length is the one the open
// already probes: a cut fragmented movie states its whole fragments only.
std::optional<std::string> cut_screen(const LoadedRecording& r) {
  constexpr std::uint64_t kSlackMs = 500;
  if (r.timeline.screen.size() < 2 || !r.probed_screen_duration_ms) return std::nullopt;
  const std::uint64_t listed_ms = (r.timeline.screen.back() - r.timeline.screen.front()) / kNsPerMs;
  const std::uint64_t plays_ms = *r.probed_screen_duration_ms;
  if (plays_ms + kSlackMs >= listed_ms) return std::nullopt;
  const auto seconds = [](std::uint64_t ms) { return fmt::format("{:.1f}", static_cast<double>(ms) / 1000.0); };
  return manager::translate("editor-lost-screen-end", {{"plays", seconds(plays_ms)}, {"listed", seconds(listed_ms)}});
}

}  // namespace

OpenLoad load_open(const OpenRequest& request) {
  OpenLoad out;
  // The bundle's own files and the recording's media facts are independent.
  tbb::parallel_invoke([&] { out.project = load_project(request); },
                       [&] {
                         if (!cancelled(request)) out.recording = load_recording_data(request.bundle);
                       });
  if (!out.project.project || cancelled(request)) return out;
  if (auto cut = cut_screen(out.recording)) out.project.lost.push_back(std::move(*cut));
  // What installing would do first with the loaded data, done here: the
  // edit moved to the media epoch, and a first set of automatic zooms.
  project::Project& p = *out.project.project;
  const LoadedRecording& r = out.recording;
  bool changed = p.edit.rebase_to_media_epoch(r.timeline.screen.empty() ? 0 : r.timeline.screen.front() / kNsPerMs);
  if (p.edit.zooms.empty()) {
    const MediaSpan span = media_span(r, p.edit.view.media_epoch_ms, std::max<std::uint64_t>(request.duration_hint.value_or(1), 1));
    p.edit.zooms = derive_zooms(p, r.interactions, r.cursor_path, span.epoch_ms, span.duration_ms).segments;
    changed = changed || !p.edit.zooms.empty();
  }
  if (changed) (void)p.save_edit();  // a failure leaves the edit in memory
  return out;
}

// ---------------------------------------------------------------- the opening screen

void EditorView::prepare_opening(Cx& cx) {
  ui_ready = true;
  loading = true;
  stage_message.reset();
  playing = false;
  play_started_at.reset();
  for (auto* image : {&playback_state->screen_frame, &playback_state->camera_frame, &playback_state->blur_backdrop}) image->reset();
  loading_text = manager::t("editor-opening");
  ensure_ticker(cx);
  cx.notify();
}

std::optional<PendingOpen> EditorView::pending_from_state(const state::AppState& st) {
  if (!st.last_project_path) return std::nullopt;
  PendingOpen p{*st.last_project_path, std::nullopt};
  if (st.last_take && st.last_take->bundle == p.bundle) p.duration_hint = st.last_take->duration_ms;
  return p;
}

namespace {

// The ways on when the edit open now cannot be saved and another project
// is to replace it.
void save_before_replacing(EditorView& v, Cx& cx) {
  v.replace_waits = true;
  v.save_edit_elsewhere(cx);
}
void discard_and_replace(EditorView& v, Cx& cx) {
  diag::log("load_from_state: the unsaved edit discarded for the next project");
  v.blocker.reset();
  v.replace_waits = false;
  v.open_from_state(cx);
}
void keep_editing(EditorView& v, Cx& cx) {
  v.blocker.reset();
  v.replace_waits = false;
  cx.notify();
}

}  // namespace

void EditorView::load_from_state(Cx& cx) {
  kill_preview();
  if (project) {
    save_edit();
    // The edit would be lost with the project: asked first.
    const state::AppState* st = app_state.read(cx.app());
    const std::optional<PendingOpen> next = st ? pending_from_state(*st) : std::nullopt;
    if (edit_save_error && !(next && project->bundle_dir == next->bundle)) {
      // Why it cannot be saved is the toast's, which stays up beside the question.
      diag::log("load_from_state: the edit could not be saved; asked before another project replaces it");
      playing = false;
      blocker = Blocker{manager::translate("editor-replace-unsaved",
                                           {{"name", project->name()},
                                            {"next", next ? base::to_valid_utf8(next->bundle.filename().native())
                                                          : std::string()}}),
                        {{"editor-replace-save-elsewhere", "editor-save-edit-elsewhere", &save_before_replacing},
                         {"editor-replace-discard", "editor-replace-discard", &discard_and_replace},
                         {"editor-replace-cancel", "common-cancel", &keep_editing}}};
      cx.notify();
      return;
    }
  }
  open_from_state(cx);
}

void EditorView::open_from_state(Cx& cx) {
  playing = false;
  play_started_at.reset();
  selected_zoom.reset();
  selected_clip.reset();
  pointer_state->clip_drag.reset();
  selected_camera_layout.reset();
  selected_transform3d.reset();
  const state::AppState* st = app_state.read(cx.app());
  const std::optional<PendingOpen> next = st ? pending_from_state(*st) : std::nullopt;
  ui_ready = true;
  reload_presets();
  if (!next) {
    diag::log("load_from_state: no bundle");
    loading = false;
    stage_message = manager::t("editor-no-recording");
  } else {
    diag::log("load_from_state: " + path_text(next->bundle));
    begin_open(next->bundle, next->duration_hint, cx);
  }
  cx.notify();
}

void EditorView::begin_open(fs::path bundle, std::optional<std::uint64_t> duration_hint, Cx& cx) {
  diag::log("begin_open: " + path_text(bundle));
  // A toast speaks of the project it came up over, and its way on acts on that project.
  if (project && project->bundle_dir != bundle) {
    toast_text().reset();
    toast_state->toast_action.reset();
    toast_state->save_notice_at.reset();
    edit_save_error.reset();  // the trouble of the edit left behind
  }
  loading = true;
  stage_message.reset();
  blocker.reset();
  loading_text = manager::t("editor-opening");
  // The streams of what was open go with its pictures: one that ends now,
  // its frame shown already, is no word of the project that opens.
  kill_preview();
  for (auto* image : {&playback_state->screen_frame, &playback_state->camera_frame, &playback_state->blur_backdrop}) image->reset();
  ensure_ticker(cx);
  cx.notify();

  // A newer open overtakes the one in flight: it stops early and its result
  // is never installed.
  if (open_cancelled) open_cancelled->store(true);
  open_cancelled = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t generation = ++open_generation;
  open_bundle = bundle;
  OpenRequest request{std::move(bundle), duration_hint, {}, open_cancelled};
  if (const state::AppState* st = app_state.read(cx.app())) request.editing = st->settings.editing;
  diag::log("begin_open: spawn background load");
  cx.spawn([request = std::move(request), duration_hint, generation, loader = open_loader](
               gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return open_task(std::move(self), std::move(async), request, duration_hint, generation, loader);
    }).detach();
}

// ---------------------------------------------------------------- installing

void EditorView::install_project(LoadedProject loaded, const fs::path& bundle, std::optional<std::uint64_t> hint,
                                 Cx& cx) {
  // The panels of a project show and send keys (the chat, the captions'
  // transcription, the photo search): the keyring is asked now, off the UI thread.
  state::need_credentials(app_state, cx.app());
  if (!loaded.project) {
    diag::log("begin_open: Project::open err=" + loaded.project.error());
    loading = false;
    loading_text.reset();
    stage_message = loaded.project.error();
    project.reset();
    if (loaded.edit_unreadable) {
      last_good_edit = std::move(loaded.last_good_edit);
      offer_edit_recovery(*this, *loaded.edit_unreadable);
    } else if (loaded.session_unreadable && loaded.movie_alone) {
      movie_alone = std::move(loaded.movie_alone);
      offer_movie_alone(*this, *loaded.session_unreadable);
    }
    return;
  }
  diag::log("begin_open: Project::open ok");
  project::Project& p = *loaded.project;
  if (loaded.screen_track || loaded.any_track || names_screen_track(p.manifest)) {
    // A screen movie the take names and lacks is told on the stage, with the ways on.
    stage_message.reset();
  } else {
    stage_message = manager::t("editor-missing-screen-preview");
    show_toast_text(*stage_message, true);
  }
  show_take_notice(bundle, cx);
  // Said at the open, not by the first edit that fails or a part that never
  // plays; in one notice, which a second would replace.
  std::string told;
  if (!loaded.lost.empty())
    told = manager::translate("editor-take-damaged", {{"lost", fmt::format("{}", fmt::join(loaded.lost, "; "))}});
  // Music the project names and lacks plays nowhere: the user is told, as of a missing screen movie.
  if (const auto& music = p.edit.audio.background_music; music && !asset::stored_file(bundle, *music))
    told += (told.empty() ? "" : " ") +
            manager::translate("editor-music-missing", {{"name", fs::path(*music).filename().string()}});
  if (loaded.read_only)
    told += (told.empty() ? "" : " ") + manager::t_with_error("editor-project-read-only", *loaded.read_only);
  if (!told.empty()) show_toast_text(std::move(told), true);
  if (!p.changed_on_open.empty())
    show_toast_text(manager::translate("editor-values-fitted", {{"keys", fmt::format("{}", fmt::join(p.changed_on_open, ", "))}}),
                    false);
  duration_ms = std::max<std::uint64_t>(hint.value_or(1), 1);
  const project::ViewState& vs = p.edit.view;
  playhead_ms = std::min(duration_ms, vs.playhead_ms);
  timeline_zoom = static_cast<float>(project::edit_range::kTimelineZoom.fit(vs.timeline_zoom, 0.0));
  qorm_enabled = vs.qorm_enabled;
  loop_enabled = vs.loop_enabled;
  const float rate = vs.playback_rate;
  playback_rate = (rate == 0.5f || rate == 1.0f || rate == 1.5f || rate == 2.0f) ? rate : 1.0f;
  show_overlays = vs.show_overlays;
  show_brolls = vs.show_brolls;
  show_markers = vs.show_markers;
  preview_quality = vs.preview_quality;
  timeline_well_h = vs.timeline_well_h > 0 ? vs.timeline_well_h : 0;

  assets = std::move(loaded.assets);
  image_cache.clear();
  image_cache_pending.clear();
  stop_scrub();
  caption_cues = std::move(loaded.caption_cues);
  cue_styles = std::move(loaded.cue_styles);
  selected_cue.reset();
  cue_text_input.reset();
  transcript = std::move(loaded.transcript);
  if (transcription_job) jobs.request_cancel(*transcription_job);
  transcription_job.reset();
  transcribing = false;
  undo_stack = std::move(loaded.history.undo);
  redo_stack = std::move(loaded.history.redo);
  undo_pending = false;
  // The opened edit is the first one changes are undone to (settled when its recording is in).
  undo_base.reset();
  step_gesture = 0;
  told_undo_not_kept = told_undo_fewer_steps = false;  // said once per project
  // Each step read holds lists of its own: within undo's memory as an edit
  // keeps it, the oldest undo steps going first, then the farthest redo
  // steps, said once as for an edit. They go now, before the project's own.
  if (trim_to_budget(undo_stack, redo_stack, undo_budget, false, false) > 0) {
    told_undo_fewer_steps = true;
    show_toast_text(
        manager::t_with_size("editor-undo-fewer-steps", "count", undo_stack.size() + redo_stack.size()), false);
  }
  (void)undo_stack.take_dropped();
  (void)redo_stack.take_dropped();
  saved_elsewhere.reset();
  project = std::move(p);
  // The edit as edit.json holds it: saved again only once it changes.
  saved_edit = std::make_shared<const project::EditDecision>(project->edit);
  screen_has_audio = loaded.screen_has_audio;
  tracks_present = loaded.tracks;
  open_bundle = project->bundle_dir.value_or(bundle);
  show_wallpaper_pack(project->edit.bg.wallpaper_pack);

  const project::CanvasSize canvas = project->manifest.canvas;
  if (auto size = preview_size_for(canvas.width, canvas.height, preview_quality)) playback_state->preview_size = *size;
  if (duration_ms != 0 && project->edit.clips.empty()) {
    project->edit.clips.push_back(project::TimelineClip{1, 0, duration_ms, 1.0f, 1.0f, {}, {}, false});
  }
  loading = true;
  loading_text = manager::t("editor-decoding-preview");
}

void EditorView::show_take_notice(const fs::path& bundle, Cx& cx) {
  std::optional<std::string> text;
  (void)app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>&) {
    if (st.take_notice && st.take_notice->bundle == bundle) text = std::exchange(st.take_notice, std::nullopt)->text;
  });
  if (text) show_toast_text(std::move(*text), true);
}

void EditorView::install_recording(LoadedRecording r, Cx& cx) {
  mic_peaks = std::make_shared<const std::vector<float>>(std::move(r.mic_peaks));
  sys_peaks = std::make_shared<const std::vector<float>>(std::move(r.sys_peaks));
  // What opening fits to the recording (its length, the automatic zooms) is no step to undo.
  undo_base.reset();
  // Already done off the UI thread by the loader; a project loaded otherwise still gets it.
  const std::uint64_t first_screen_ms = r.timeline.screen.empty() ? 0 : r.timeline.screen.front() / kNsPerMs;
  if (project && project->edit.rebase_to_media_epoch(first_screen_ms)) (void)project->save_edit();
  const MediaSpan span = media_span(r, project ? project->edit.view.media_epoch_ms : 0, duration_ms);
  timeline = std::move(r.timeline);
  if (span.floored) {
    diag::log(fmt::format("begin_open: duration floor {}ms → {}ms (index too short)", span.unfloored_ms, span.duration_ms));
  }
  const std::uint64_t epoch = span.epoch_ms;
  const std::uint64_t fresh = span.duration_ms;
  const std::uint64_t before = duration_ms;
  duration_ms = fresh;
  if (project) project::sync_clips_duration(project->edit.clips.edit(), before, duration_ms);
  // The saved playhead comes back within the recording's real length (the
  // length known when the project was installed may have been a guess of 1 ms).
  playhead_ms = std::min(project ? project->edit.view.playhead_ms : playhead_ms, duration_ms);

  event_markers.clear();
  for (const store::CaptureEvent& e : r.interactions) {
    if (e.kind == store::CaptureEvent::Kind::Click) event_markers.push_back({e.t_ms, kClickMarker});
    else if (e.kind == store::CaptureEvent::Kind::KeyPress) event_markers.push_back({e.t_ms, kKeyMarker});
  }
  thin_to(event_markers, kEventMarkerLimit);
  std::erase_if(event_markers, [epoch](const EventMarker& m) { return m.t_ms < epoch; });
  for (EventMarker& m : event_markers) m.t_ms -= epoch;
  interactions = std::move(r.interactions);
  cursor_path = std::move(r.cursor_path);
  // Every sample, as the export reads them: a thinned path would put the
  // stage's cursor elsewhere than the file's wherever the pointer moves fast.
  cursor_path_norm = project ? scene::normalize_cursor(cursor_path, project->manifest.capture_rect)
                             : std::vector<scene::NormalizedSample>{};

  if (project && project->edit.zooms.empty()) rederive_auto_zooms(false);
  settle_undo_base();
  loading = false;
  if (r.screen_size) {
    const auto [w, h] = *r.screen_size;
    const std::uint32_t cap = preview_width_cap(preview_quality);
    playback_state->preview_size = preview_size_for(w, h, preview_quality).value_or(std::pair{cap, (cap * 9 / 16) & ~1u});
  }
  playback_state->camera_source_size = r.camera_size;
  transition_handles(cx);

  const bool screen = project && project->bundle_dir &&
                      store::session::resolve_track_path(*project->bundle_dir, project->manifest.tracks, TrackKind::screen);
  if (project && playback_state->preview_size.first != 0 && screen) {
    cx.spawn([](gui::WeakEntity<EditorView> s, gui::AsyncApp a) { return deferred_preview_task(std::move(s), std::move(a)); })
        .detach();
  } else if (project && !screen && names_screen_track(project->manifest)) {
    // The take names a screen movie that is not there: said, with the ways on.
    loading_text.reset();
    offer_screen_relink(*this);
  } else if (project && screen) {
    loading_text = r.screen_bytes == 0 ? manager::t("editor-empty-screen-track")
                                       : manager::t_with_u64("editor-probe-failed", "kb", r.screen_bytes / 1024);
    show_toast_text(*loading_text, true);
  }
  cx.notify();
}

std::optional<fs::path> EditorView::bundle_path() const {
  if (project && project->bundle_dir) return project->bundle_dir;
  return open_bundle;
}

void EditorView::bundle_moved(const fs::path& to) {
  if (project && project->bundle_dir) project->bundle_dir = to;
  open_bundle = to;
}

}  // namespace pivra::editor
