// The editor's heartbeat: one foreground task that ticks every 16 ms while
// playing and every 50 ms otherwise, as long as anything is in motion, and
// ends itself when the editor is idle. A tick follows the colour panel,
// moves the playhead, applies the job table's news, the assistant's reply
// and the toast's expiry, and takes the newest preview frames.

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/reveal.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "export/export_job.h"
#include "gui/doorbell.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/project/camera_layout.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/markers.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/preview_image.h"
#include "ui/editor/stage/blend.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline_math.h"
#include "ui/editor/toast_state.h"
#include "ui/services/clipboard_share.h"
#include "ui/x11_win/display_sync.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

gui::Task<void> ticker_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
  // When the display server has handled each frame handed over, learnt off
  // the UI thread: its next frame does not wait behind a busy server.
  x11_win::DisplayHandled display;
  for (;;) {
    std::chrono::milliseconds interval = kTickIdle;
    auto read = async.update(self, [&](EditorView& v, Cx&) { interval = v.next_tick_in(); });
    if (!read && read.error() != gui::UpdateError::Unreadable) co_return;  // the view or the app is gone
    auto wait = gui::sleep_for(interval);
    co_await wait;
    bool go_on = true;
    std::optional<Instant> handed;
    auto ticked = async.update(self, [&](EditorView& v, Cx& cx) {
      for (const auto& [from, at] : display.take()) v.frame_presented(from, at);
      v.on_tick(cx);
      const float x = v.anim_phase + static_cast<float>(interval.count()) / 700.0f;
      v.anim_phase = x - std::trunc(x);
      go_on = v.tick_keeps_running();
      if (!go_on) v.ticker_running = false;
      handed = std::exchange(v.playback_state->frame_handed_at, std::nullopt);
    });
    if (!ticked && ticked.error() != gui::UpdateError::Unreadable) co_return;
    if (handed) {
      // Posted behind the window's frame that the tick asked for: this
      // runs once that frame is built, painted and sent to the display
      // server; the server's answer to what is asked now comes once it has
      // handled the frame (drawn it into the window; a compositor puts it
      // on the screen later still).
      auto painted = gui::sleep_for(std::chrono::milliseconds(0));
      co_await painted;
      (void)display.ask(*handed);
    }
    if (!go_on) co_return;
  }
}

std::string display_name(const std::optional<fs::path>& path, std::string_view fallback_id) {
  if (path && !path->filename().empty()) return path->filename().string();
  return manager::t(fallback_id);
}

bool is_gif(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "gif";
}

std::optional<fs::path> result_path(const job::JobRow& row) {
  if (!row.detail) return std::nullopt;
  const json::Value* p = row.detail->get("path");
  const std::string* text = p ? p->as_string() : nullptr;
  if (!text) return std::nullopt;
  return fs::path(*text);
}

void reveal(const fs::path& path) {
  if (auto r = base::reveal_in_file_manager(path); !r) diag::log("reveal: " + r.error().message());
}

QImage qimage_of(const preview::PreviewFrame& f) {
  return QImage(f.pixels.data(), static_cast<int>(f.width), static_cast<int>(f.height), static_cast<int>(f.width) * 4,
                QImage::Format_ARGB32)
      .copy();
}

// A separable Gaussian blur of a small image (the backdrop is 80 pixels wide).
QImage gaussian_blur(const QImage& in, float sigma) {
  const int radius = static_cast<int>(std::ceil(sigma * 3));
  std::vector<float> kernel(2 * radius + 1);
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (float& k : kernel) k /= sum;
  QImage src = in.convertToFormat(QImage::Format_ARGB32);
  QImage tmp(src.size(), QImage::Format_ARGB32), out(src.size(), QImage::Format_ARGB32);
  const int w = src.width(), h = src.height();
  auto pass = [&](const QImage& from, QImage& to, bool horizontal) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<QRgb*>(to.scanLine(y));
      for (int x = 0; x < w; ++x) {
        float c[4] = {0, 0, 0, 0};
        for (int k = -radius; k <= radius; ++k) {
          const int sx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + k, 0, h - 1);
          const QRgb p = reinterpret_cast<const QRgb*>(from.constScanLine(sy))[sx];
          const float weight = kernel[k + radius];
          c[0] += qRed(p) * weight, c[1] += qGreen(p) * weight, c[2] += qBlue(p) * weight, c[3] += qAlpha(p) * weight;
        }
        row[x] = qRgba(qRound(c[0]), qRound(c[1]), qRound(c[2]), qRound(c[3]));
      }
    }
  };
  pass(src, tmp, true);
  pass(tmp, out, false);
  return out;
}

// The picture's aspect at the playhead: its own shape while it is a bubble,
// the canvas's while it fills much of the frame.
struct CameraShape {
  float ratio = 4.0f / 3.0f;
  bool remove_bg = false;
};

float pip_ratio(project::PipAppearance a) {
  switch (a) {
    case project::PipAppearance::widescreen: return 16.0f / 9.0f;
    case project::PipAppearance::classic: return 4.0f / 3.0f;
    case project::PipAppearance::portrait: return 3.0f / 4.0f;
    case project::PipAppearance::square:
    case project::PipAppearance::circle: return 1.0f;
    case project::PipAppearance::free: break;
  }
  return 4.0f / 3.0f;
}

CameraShape camera_shape(const EditorView& v) {
  CameraShape s;
  if (!v.project) return s;
  const project::EditDecision& e = v.project->edit;
  project::PipAppearance appearance = e.camera_pip.appearance;
  if (appearance == project::PipAppearance::free && e.camera_pip.round) appearance = project::PipAppearance::circle;
  const float mix = camera_layout::camera_mix_at_with(e.camera_layouts, v.playhead_ms, e.camera_stage);
  if (mix <= 0.55f) {
    s.ratio = pip_ratio(appearance);
  } else if (auto r = project::canvas_aspect_ratio(e.bg.aspect)) {
    s.ratio = *r;
  } else {
    const auto& c = v.project->manifest.canvas;
    s.ratio = static_cast<float>(std::max<std::uint32_t>(c.width, 1)) / static_cast<float>(std::max<std::uint32_t>(c.height, 1));
  }
  s.remove_bg = e.camera_pip.remove_bg;
  return s;
}

// Centred crop of w × h to `ratio`.
QImage crop_to(const QImage& in, float ratio) {
  const QRect part = centred_crop(in.width(), in.height(), ratio);
  return part == in.rect() ? in : in.copy(part);
}

// The camera's background keyed out against the average of its corners.
void key_out_locally(QImage& img) {
  const int w = img.width(), h = img.height();
  if (w <= 7 || h <= 7) return;
  const QRgb corners[] = {img.pixel(4, 4), img.pixel(w - 5, 4), img.pixel(4, h - 5), img.pixel(w - 5, h - 5)};
  int r = 0, g = 0, b = 0;
  for (QRgb c : corners) r += qRed(c), g += qGreen(c), b += qBlue(c);
  r /= 4, g /= 4, b /= 4;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb p = row[x];
      const float d = std::hypot(std::hypot(float(qRed(p) - r), float(qGreen(p) - g)), float(qBlue(p) - b));
      const float keep = std::clamp((d - 48) / 36, 0.0f, 1.0f);
      row[x] = qRgba(qRed(p), qGreen(p), qBlue(p), std::min(static_cast<int>(std::lround(keep * qAlpha(p))), 255));
    }
  }
}

}  // namespace

void EditorView::ensure_ticker(Cx& cx) {
  if (ticker_running) return;
  ticker_running = true;
  cx.spawn([](gui::WeakEntity<EditorView> s, gui::AsyncApp a) { return ticker_task(std::move(s), std::move(a)); })
      .detach();
}

bool EditorView::tick_keeps_running() const {
  const bool scrub_live = playback_state->scrub && (playback_state->scrub->active || playback_state->scrub->frames);
  return playing || playback_state->screen_frames || playback_state->camera_frames || pip_cutout_busy || scrub_live || loading ||
         (!project && !stage_message) || export_state->exporting || transcribing || ai_chat.busy() ||
         canvas_zoom_active() || (toast_state->toast_text && !toast_state->toast_action) ||
         color_panel_target();  // a toast with an action waits for the user
}

namespace {

// The time played since the clock's anchor, in ms of output: what the sound
// device has played of the preview's sound while one plays, so that the
// picture keeps to the sound; the wall clock without sound. A sound not yet
// started holds the picture at its start until the screen's first frame is
// in (start_picture_before_sound; for a sound kept ready, a little longer)
// or for a while; then the picture goes on by the wall clock and the sound,
// told how far, leaves that much out when it starts and is followed again;
// one that ended or failed hands over to the wall clock from where it stopped.
double played_since_anchor(EditorView& v, Instant now) {
  const auto wall = std::max(now - *v.play_started_at, Clock::duration::zero());
  const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
  if (v.playback_state->audio_clock) {
    const preview::AudioReading sound = v.playback_state->audio_clock->read();
    if (sound.played_ms && *sound.played_ms > 0) {
      v.playback_state->sound_overdue = false;
      return std::max(*sound.played_ms - v.playback_state->anchor_sound_ms, 0.0);
    }
    if (!sound.ended && v.playback_state->sound_overdue) {
      // The player counts from its stream's start, before any cut crossed.
      v.playback_state->audio_clock->skip_to(v.playback_state->anchor_sound_ms + wall_ms);
      return wall_ms;
    }
    if (!sound.ended && wall < kSoundStartGrace) return 0;  // nothing heard yet
    if (sound.ended) v.playback_state->audio_clock.reset();
    v.playback_state->anchor_sound_ms = 0;
    v.playback_state->sound_overdue = !sound.ended;
    v.play_started_at = now;
    v.play_start_ms = v.playhead_ms;
    return 0;
  }
  return wall_ms;
}

// A sound mixed afresh (Play after a seek or an edit, a jump, a loop to the
// start: nothing kept ready) comes after the decoders' first frames, and a
// loaded machine starts the mix last. Once the screen's first frame of this
// playback is in, the picture goes on without it: on the wall clock from
// now, the sound told to leave out what the picture has played by the time
// it is heard. A sound kept ready is heard within a few milliseconds of
// Play where the sink takes it at once: the picture keeps to it from its
// start, but waits for it no longer than kKeptSoundGrace.
void start_picture_before_sound(EditorView& v) {
  PlaybackState& p = *v.playback_state;
  if (!v.playing || !p.audio_clock || p.sound_overdue) return;
  if (p.sound_kept_ready && (!v.play_started_at || v.now() - *v.play_started_at < kKeptSoundGrace)) return;
  const auto current = [&](const auto& f) { return f && f->generation == v.preview_generation; };
  const bool first_in = p.screen_shown_at || current(p.screen_next) || (p.screen_frames && current(p.screen_frames->held));
  if (!first_in) return;
  const preview::AudioReading sound = p.audio_clock->read();
  if (sound.ended || (sound.played_ms && *sound.played_ms > 0)) return;
  diag::log(fmt::format("start_preview: the picture starts from its first frame at {} ms, the sound not heard yet",
                        v.playhead_ms));
  p.sound_overdue = true;
  p.anchor_sound_ms = 0;
  v.play_started_at = v.now();
  v.play_start_ms = v.playhead_ms;
}

// Moves the playhead by the time played since the clock's anchor, across
// clip boundaries, and stops or starts over at the end.
void advance_playback(EditorView& v, Cx& cx) {
  const Instant now = v.now();
  if (!v.play_started_at) {
    v.play_started_at = now;
    v.play_start_ms = v.playhead_ms;
  }
  const double elapsed = played_since_anchor(v, now);
  const std::uint64_t base_ms = v.play_start_ms;
  float speed = 1;
  const Clips* clips = v.project ? &v.project->edit.clips.items() : nullptr;
  if (clips) {
    if (auto i = clip_at(*clips, base_ms)) speed = project::clip_rate((*clips)[*i].speed);
  }
  const float rate = v.playback_rate * speed;  // single precision, as the preview counts
  const double step = std::round(elapsed * static_cast<double>(rate));
  const std::uint64_t target =
      step >= static_cast<double>(UINT64_MAX - base_ms) ? UINT64_MAX : base_ms + static_cast<std::uint64_t>(std::max(step, 0.0));
  // The step rounds the time played to the millisecond: the playhead stood
  // at the target that much before or after now. None while the picture
  // holds for the sound to start, or where the playhead jumped.
  v.playback_state->position_at.reset();
  const auto at_target = [&] {
    if (!(elapsed > 0) || !(rate > 0)) return;
    PlaybackState& p = *v.playback_state;
    const auto ms = [](double d) {
      return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(d));
    };
    const double off_ms = (step - elapsed * static_cast<double>(rate)) / static_cast<double>(rate);
    p.position_at = now + ms(off_ms);
    const Instant origin = *p.position_at - ms(static_cast<double>(v.source_position_ms()) / static_cast<double>(rate));
    // Another clock (a jump, a cut, another rate) starts the line again.
    constexpr auto kSameLine = std::chrono::milliseconds(8);
    if (!p.frames_origin || p.frames_origin_rate != rate || origin - *p.frames_origin > kSameLine ||
        *p.frames_origin - origin > kSameLine) {
      p.frames_origin = origin;
      p.frames_origin_rate = rate;
    } else {
      *p.frames_origin += (origin - *p.frames_origin) / 16;
    }
  };

  const auto jump = [&](std::uint64_t p) {
    v.playhead_ms = p;
    v.play_started_at = now;
    v.play_start_ms = p;
    v.start_preview(true, cx);  // the running processes stop at their clip's end
  };
  const auto end = [&] {
    if (v.loop_enabled) {
      jump(clips && !clips->empty() ? loop_start(*clips) : 0);
      return;
    }
    v.playing = false;
    v.play_started_at.reset();
    v.start_preview(false, cx);  // the still at the final playhead
  };

  if (!clips || clips->empty()) {
    v.playhead_ms = std::min(target, v.duration_ms);
    at_target();
    if (v.playhead_ms >= std::max<std::uint64_t>(v.duration_ms, 1)) end();
    return;
  }
  const auto holding = clip_at(*clips, base_ms);
  if (holding && !(*clips)[*holding].gap) {
    // Into the clips that carry on the same stretch of the source on the
    // same clock: the streams run on across those cuts.
    const auto& transitions = v.project->edit.transitions;
    if (v.playback_state->streams_run && *v.playback_state->streams_run != played_run(*clips, transitions, *holding)) {
      // An edit moved the end of the clips playing, or their speed or volume.
      diag::log("start_preview: an edit changed the clip playing");
      jump(v.playhead_ms);
      return;
    }
    const std::size_t last = flows_to(*clips, transitions, *holding);
    const auto& clip = (*clips)[last];
    // Looping, the end of the last clip is a cut to the first one.
    auto next = next_playable(*clips, last);
    if (!next && v.loop_enabled) next = loop_clip(*clips);
    if (target < clip.end_ms) {
      v.playhead_ms = target;
      at_target();
      // Nearing a cut, the next clip's streams open and decode ahead of it;
      // ones opened for a clip no longer next are let go.
      const bool near = next && !(*clips)[*next].gap &&
                        static_cast<double>(clip.end_ms - target) <= static_cast<double>(kOpenBeforeCut.count()) * rate;
      if (near ? !v.open_next_run(*next, clip.end_ms, cx) : !v.drop_next_run()) jump(v.playhead_ms);
    } else if (next) {
      if (v.enter_next_run(*next, clip.end_ms, cx)) {
        if (*next <= last) diag::log(fmt::format("op: editor play loops to {}ms", v.playhead_ms));
        // On the clock carried across the cut, in the next clip.
        const double after = played_since_anchor(v, now) * static_cast<double>(v.effective_rate_at(v.play_start_ms));
        const std::uint64_t into = static_cast<std::uint64_t>(std::max(std::round(after), 0.0));
        v.playhead_ms = std::min(base::add_sat(v.play_start_ms, into), (*clips)[*next].end_ms > 0 ? (*clips)[*next].end_ms - 1 : 0);
        stage::refresh_blend_feed(v, true, cx);
      } else {
        jump((*clips)[*next].start_ms);
      }
    } else {
      v.playhead_ms = clip.end_ms > 0 ? clip.end_ms - 1 : 0;
      end();
    }
    return;
  }
  // A gap plays as the export writes it, black and silent for its length,
  // on the wall clock (start_preview opens no stream there).
  if (holding) {
    const auto& gap = (*clips)[*holding];
    if (target < gap.end_ms) {
      v.playhead_ms = target;
      return;
    }
    auto next = next_playable(*clips, *holding);
    if (!next && v.loop_enabled) next = loop_clip(*clips);
    if (!next) {
      v.playhead_ms = gap.end_ms - 1;
      end();
    } else {
      jump((*clips)[*next].start_ms);
    }
    return;
  }
  // The anchor lies in no clip.
  if (auto at = clip_at(*clips, target)) {
    if ((*clips)[*at].gap) {
      jump(target);
    } else {
      v.playhead_ms = target;
      at_target();
    }
  } else if (auto next = next_clip_start(*clips, target)) {
    jump(*next);
  } else {
    end();
  }
}

// The sound mixed again from the playhead, the streams opened ahead of the
// next cut let go with the sound queued behind the old one: the picture
// goes on by the wall clock and the new sound joins it as a late sound does.
void mix_sound_again(EditorView& v, Cx& cx) {
  (void)v.drop_next_run();
  preview::kill_audio(v.playback_state->audio_preview);
  v.start_preview_audio(v.source_position_ms(), v.effective_rate(), cx, true);
}

// A sound lost while playing (its mix killed or stopped, the sound server
// gone) stood the picture still with it, or left the rest of the play
// silent. It is let go, the picture goes on by the wall clock, and the
// sound is mixed again, at once the first time and kSoundAgainAfter after
// a later loss; past kMostSoundsLost the play goes on without sound and the
// user is told.
void keep_sound_up(EditorView& v, Cx& cx) {
  if (!v.playing) return;  // the end of the play reached this tick
  PlaybackState& p = *v.playback_state;
  const Instant now = v.now();
  if (p.audio_preview) {
    const std::optional<std::string> why = preview::sound_lost(*p.audio_preview);
    if (!why) return;
    ++p.sounds_lost;
    diag::log(fmt::format("start_preview: the sound was lost at {} ms ({}), {} lost", v.playhead_ms, *why, p.sounds_lost));
    (void)v.drop_next_run();  // its sound was queued behind the lost one
    preview::kill_audio(p.audio_preview);
    p.audio_clock.reset();
    p.anchor_sound_ms = 0;
    p.sound_overdue = false;
    v.play_started_at = now;
    v.play_start_ms = v.playhead_ms;
    if (p.sounds_lost > kMostSoundsLost) {
      v.show_toast_text(manager::t("editor-sound-lost"), true);
      return;
    }
    p.sound_again_at = p.sounds_lost == 1 ? now : now + kSoundAgainAfter;
  }
  if (!p.sound_again_at || now < *p.sound_again_at) return;
  diag::log(fmt::format("start_preview: the sound mixed again from {} ms", v.playhead_ms));
  mix_sound_again(v, cx);
}

// The sound follows a change of the project's mix while playing (a volume
// slider, a fade, the music, Undo or Redo of one): the mix playing was made
// for the mix as it was. While a slider is dragged, no more often than
// kSoundMixFollowEvery.
void follow_sound_mix(EditorView& v, Cx& cx) {
  PlaybackState& p = *v.playback_state;
  if (!v.playing || !v.project || !p.sound_mixed_with || *p.sound_mixed_with == v.project->edit.audio) return;
  if (p.sound_mixed_at && v.now() - *p.sound_mixed_at < kSoundMixFollowEvery) return;
  diag::log(fmt::format("start_preview: the mix changed, the sound mixed again from {} ms", v.playhead_ms));
  mix_sound_again(v, cx);
}

// The camera preview follows a layout change during playback when its
// decode size drifts by more than 16 pixels.
void follow_camera_size(EditorView& v, Cx& cx) {
  if (!v.playing || !v.project || !v.project->edit.camera_enabled || !v.project->bundle_dir) return;
  if (!store::session::resolve_track_path(*v.project->bundle_dir, v.project->manifest.tracks, project::TrackKind::camera))
    return;
  const auto want = v.camera_preview_target_size();
  const auto drift = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
  if (!v.playback_state->camera_preview_size || drift(v.playback_state->camera_preview_size->first, want.first) > 16 ||
      drift(v.playback_state->camera_preview_size->second, want.second) > 16) {
    v.start_camera_preview(true, cx);
  }
}

// The playing screen stream decodes at the size the stage draws it now.
void follow_screen_size(EditorView& v) {
  if (!v.playback_state->screen_stream_size) return;
  const auto want = played_screen_size(v.stage_state().screen_drawn, v.playback_state->preview_size);
  if (v.playback_state->screen_stream_size->get() == want) return;
  diag::log(fmt::format("start_preview: the screen plays at {}x{}", want.first, want.second));
  v.playback_state->screen_stream_size->set(want.first, want.second);
}

void apply_job_updates(EditorView& v, Cx& cx) {
  using State = job::JobState::Kind;
  const auto updates = v.jobs.take_updates();
  if (updates.empty()) return;  // a tick with no news paints nothing for it
  cx.notify();
  for (const job::JobRow& row : updates) {
    const std::optional<fs::path> path = result_path(row);
    if (row.kind == "export") {
      switch (row.state.kind) {
        case State::queued: break;
        case State::running:
          v.export_state->export_percent = static_cast<std::uint8_t>(std::clamp(row.state.progress, 0.0f, 100.0f));
          // After Cancel the line keeps saying so until the job ends.
          if (!row.message.empty() && !(v.export_state->export_job && v.export_state->export_job->cancelled())) {
            v.export_state->export_status = row.message;
            // A progress line never takes the place of an error still shown.
            if (!(v.toast_state->toast_text && v.toast_state->toast_is_error)) v.show_toast_text(row.message, false);
          }
          break;
        case State::done: {
          v.export_state->exporting = false;
          v.export_state->export_percent = 100;
          v.export_state->export_job.reset();
          const std::string name = display_name(path, "editor-final-cut");
          // A success that left something out says so as an error does (8 s, held
          // while the pointer is on it).
          const bool left_out = render_export::export_falls_short(row);
          // Only Copy to clipboard puts the GIF there; one saved to a folder stays a file.
          const bool to_clipboard = std::exchange(v.export_state->copy_when_done, false);
          if (path && is_gif(*path) && to_clipboard) {
            if (auto copied = clipboard_share::copy_gif_file(*path)) {
              if (left_out) {
                v.show_toast_text(row.message, true);
                break;
              }
              v.show_toast_text(manager::t("export-gif-copied"), false);
              v.toast_state->toast_duration = std::chrono::seconds(7);
              break;
            } else {
              diag::log("gif clipboard: " + copied.error());
            }
          }
          if (left_out) {
            v.show_toast_text(row.message, true);
          } else if (path && path->has_parent_path()) {
            // Where it went, also where no file manager shows it.
            v.show_toast_text(manager::translate("editor-exported-to",
                                                 {{"name", name}, {"folder", base::to_valid_utf8(path->parent_path().native())}}),
                              false);
          } else {
            v.show_toast_text(manager::t_with_str("editor-exported", "name", name), false);
          }
          if (path) reveal(*path);
          break;
        }
        case State::failed:
          v.export_state->exporting = false;
          v.export_state->export_job.reset();
          diag::log("export failed: " + row.state.error);
          v.show_toast_text(row.state.error, true);
          // The folder took no file: another one is a click away.
          if (row.detail && row.detail->get("folder"))
            v.toast_state->toast_action = ToastAction{"editor-export-choose-folder",
                                                     [](EditorView& view, Cx& c) { view.pick_export_path(c); }};
          break;
        case State::cancelled:
          v.export_state->exporting = false;
          v.export_state->export_job.reset();
          v.show_toast_text(manager::t("export-cancelled"), false);
          break;
      }
    } else if (row.kind == "audio_export") {
      // The audio export holds the editor's one export too.
      if (!row.state.active()) v.export_state->exporting = v.export_state->export_job.has_value();
      switch (row.state.kind) {
        case State::queued:
        case State::running: break;
        case State::done:
          v.show_toast_text(manager::t_with_str("editor-audio-exported", "name", display_name(path, "editor-audio-export")),
                            false);
          if (path) reveal(*path);
          break;
        case State::failed:
          diag::log("audio export failed: " + row.state.error);
          v.show_toast_text(row.state.error, true);
          break;
        case State::cancelled: v.show_toast_text(manager::t("export-cancelled"), false); break;
      }
    } else if (row.kind == "transcribe") {
      const auto stop = [&] {
        v.transcribing = false;
        v.transcribe_downloading_model = false;
        v.transcription_job.reset();
      };
      switch (row.state.kind) {
        case State::queued: break;
        case State::running: {
          const auto p = static_cast<std::uint32_t>(std::clamp(row.state.progress, 0.0f, 100.0f));
          v.transcribe_percent = static_cast<std::uint8_t>(p);
          v.transcribe_downloading_model = row.message == "downloading";
          if (v.transcribe_downloading_model) {
            v.show_toast_text(manager::t_with_percent("editor-captions-downloading-model", p), false);
          }
          break;
        }
        case State::done: {
          stop();
          std::uint64_t count = 0;
          if (row.detail)
            if (const json::Value* cues = row.detail->get("cues"))
              if (const json::Number* n = cues->as_number(); n && n->kind == json::Number::Kind::unsigned_int) count = n->u;
          if (v.project && v.project->bundle_dir) {
            const fs::path& dir = *v.project->bundle_dir;
            v.caption_cues = captions::load_srt(dir);
            v.transcript = transcribe::load_transcript(dir);
            v.cue_styles.assign(v.caption_cues.size(), captions::CueStyle{});
            (void)captions::save_cue_styles(dir, v.cue_styles);
          }
          v.cue_text_input.reset();
          v.selected_cue.reset();
          if (v.open_transcript_editor_when_done) {
            v.transcript_editor_open = true;
            v.inspector_tab = InspectorTab::Transcription;
            v.transcript_selection.clear();
            v.open_transcript_editor_when_done = false;
          }
          if (v.project) v.project->edit.captions.visible = true;
          v.save_edit();
          v.show_toast_text(manager::t_with_u64("editor-transcribe-done", "count", count), false);
          break;
        }
        case State::failed:
          stop();
          v.show_toast_text(manager::t_with_str("editor-transcribe-failed", "error", row.state.error), true);
          break;
        case State::cancelled:
          stop();
          v.show_toast_text(manager::t("editor-transcribe-cancelled"), false);
          break;
      }
    }
  }
}

void expire_toast(EditorView& v, Cx& cx) {
  // A toast that offers a way out (another folder) stays until it is taken or closed.
  if (v.export_state->exporting || v.transcribing || !v.toast_state->toast_shown_at || v.toast_state->toast_action)
    return;
  if (v.now() - *v.toast_state->toast_shown_at >= v.toast_state->toast_duration) {
    v.toast_state->toast_text.reset();
    v.toast_state->toast_shown_at.reset();
    cx.notify();
  }
}

std::uint64_t screen_kb(const EditorView& v) {
  if (!v.project || !v.project->bundle_dir) return 0;
  auto screen = store::session::resolve_track_path(*v.project->bundle_dir, v.project->manifest.tracks, project::TrackKind::screen);
  std::error_code ec;
  const auto n = screen ? fs::file_size(*screen, ec) : 0;
  return ec ? 0 : n / 1024;
}

// Why a screen stream ended without a frame: asked to start past the movie's
// last frame (an edit whose times lie past the take, as a damaged file's
// clamped ones do), the movie is sound and the edit is what to mend.
std::string no_frames_text(const EditorView& v) {
  constexpr std::uint64_t kNsPerMs = 1'000'000;
  const std::uint64_t from_ms = v.playback_state->screen_stream_from_ms;
  if (!v.timeline.screen.empty()) {
    const std::uint64_t last_ms = v.timeline.screen.back() / kNsPerMs;
    if (from_ms > last_ms)
      return manager::translate("editor-decode-past-end", {{"at", marker_time_text(from_ms)}, {"end", marker_time_text(last_ms)}});
  }
  return manager::t_with_u64("editor-decode-failed", "kb", screen_kb(v));
}

bool whole(const preview::PreviewFrame& f) {
  return f.pixels.size() >= static_cast<std::size_t>(f.width) * f.height * 4;
}

// Of a stream's frames due at `at` (paused: any), the newest: the one made
// into its picture ahead when its time has come, else one from the stream,
// the other then passed over as late. Playing, when the only frame due
// after the one made ahead is the very next (the tick woke a frame late),
// the one made ahead shows, its picture done (composed ahead), and the next
// is made into its picture to be composed ahead in turn, due at once:
// `make` gives none for one that must wait.
struct Due {
  std::optional<FrameAhead> ahead;
  preview::Taken taken;
};
template <class Make>
Due take_due(std::optional<FrameAhead>& next, preview::FrameStream& stream, bool playing, std::uint64_t at, Make&& make) {
  Due due;
  if (next && (!playing || next->time_ms <= at)) due.ahead = std::exchange(next, std::nullopt);
  const std::uint64_t passed = stream.passed_over;
  due.taken = preview::take_frame(stream, playing, at);
  auto* newer = std::get_if<preview::PreviewFrame>(&due.taken);
  if (!due.ahead || !newer) return due;
  if (playing && stream.passed_over == passed && newer->generation == due.ahead->generation) {
    const std::uint64_t time_ms = newer->time_ms, generation = newer->generation;
    if (std::optional<Image> image = make(*newer)) {
      next = FrameAhead{time_ms, generation, std::move(*image)};
      due.taken = preview::NoFrame{};
      return due;
    }
  }
  ++stream.passed_over;
  due.ahead.reset();
  return due;
}

// Playing, the stream's first frame not yet due becomes its picture now,
// off the moment it is due: `make` gives none for one that must wait.
template <class Make>
void make_ahead(std::optional<FrameAhead>& next, preview::FrameStream& stream, const EditorView& v, Make&& make) {
  if (!v.playing || next || !stream.held || stream.held->generation != v.preview_generation) return;
  const std::uint64_t time_ms = stream.held->time_ms;
  std::optional<Image> image = make(*stream.held);
  if (!image) return;
  stream.held.reset();
  next = FrameAhead{time_ms, v.preview_generation, std::move(*image)};
}

// A played picture held longer than this is logged with why.
constexpr std::chrono::milliseconds kHeldLong{100};

void show_screen_frame(EditorView& v, std::uint64_t time_ms, Image image, Cx& cx) {
  if (v.project && v.project->edit.bg.fill == project::BackgroundFill::blur && image) {
    const QImage& frame = image->image;
    const int w = std::max(frame.width(), 1), h = std::max(frame.height(), 1);
    const QImage small = frame.scaled(80, std::max(h * 80 / w, 2), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    v.playback_state->blur_backdrop = gui::RenderImage::from_qimage(gaussian_blur(small, 6.0f));
  }
  if (v.playback_state->screen_frame) v.playback_state->retired_screen_frames.push_back(std::move(*v.playback_state->screen_frame));
  if (v.playing) {
    const Instant now = v.now();
    PlaybackState& p = *v.playback_state;
    // Where a played picture held, what it held for: the frame's time
    // against the one before says whether the decoder was late or the tick.
    if (p.screen_shown_at && now - *p.screen_shown_at > kHeldLong)
      diag::log(fmt::format("preview: the picture held {} ms, then {} ms after {} ms (due {} ms, {} passed over)",
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - *p.screen_shown_at).count(), time_ms,
                            p.screen_frame_ms.value_or(0), v.frames_due_ms(), p.screen_frames_dropped));
    p.screen_shown_at = p.frame_handed_at = now;
  }
  v.playback_state->screen_frame_ms = time_ms;
  v.playback_state->screen_frame = std::move(image);
  ++v.playback_state->screen_frames_shown;
  v.loading_text.reset();
  v.keep_screen_up(time_ms, cx);
}

// True when what the stage shows changed: a frame was taken, or the stream
// ended without one. A dropped frame or the end after a frame changes
// nothing on screen, and a frame built for nothing is a whole window's paint
// that the next still would wait behind.
std::optional<Image> screen_picture(preview::PreviewFrame& f) {
  if (!whole(f)) return std::nullopt;
  return preview_image(std::move(f));
}

// A stream opened ahead of a decode that fell behind takes over once its
// first frame is due, shown at once; until then the stream behind plays on.
bool take_over_caught_up(EditorView& v, Cx& cx) {
  PlaybackState& p = *v.playback_state;
  if (!p.screen_catch_up) return false;
  preview::Taken taken = preview::take_frame(*p.screen_catch_up, v.playing, v.frames_due_ms());
  if (std::holds_alternative<preview::StreamEnded>(taken)) {
    p.screen_catch_up.reset();
    return false;
  }
  auto* f = std::get_if<preview::PreviewFrame>(&taken);
  if (!f) return false;
  diag::log(fmt::format("start_preview: the screen stream opened ahead takes over at {} ms", f->time_ms));
  p.screen_frames = std::move(p.screen_catch_up);
  p.screen_catch_up.reset();
  p.screen_next.reset();
  if (f->generation != v.preview_generation || !whole(*f)) return false;
  const std::uint64_t time_ms = f->time_ms;
  show_screen_frame(v, time_ms, preview_image(std::move(*f)), cx);
  return true;
}

bool take_screen_frame(EditorView& v, Cx& cx) {
  if (!v.playback_state->screen_frames) return false;
  if (v.playback_state->screen_due) v.playback_state->screen_due->store(v.frames_due_ms(), std::memory_order_relaxed);
  if (take_over_caught_up(v, cx)) return true;
  Due due = take_due(v.playback_state->screen_next, *v.playback_state->screen_frames, v.playing, v.frames_due_ms(),
                     screen_picture);
  v.playback_state->screen_frames_dropped += std::exchange(v.playback_state->screen_frames->passed_over, 0);
  bool shown = false;
  if (due.ahead && due.ahead->generation == v.preview_generation) {
    show_screen_frame(v, due.ahead->time_ms, std::move(due.ahead->image), cx);
    shown = true;
  } else if (auto* f = std::get_if<preview::PreviewFrame>(&due.taken);
             f && f->generation == v.preview_generation && whole(*f)) {  // else a stopped process's, or short
    const std::uint64_t time_ms = f->time_ms;
    show_screen_frame(v, time_ms, preview_image(std::move(*f)), cx);
    shown = true;
  } else if (std::holds_alternative<preview::StreamEnded>(due.taken) && !v.playback_state->screen_next) {
    v.playback_state->screen_frames.reset();
    if (v.playback_state->screen_frame) return false;
    // The process ended without a single frame.
    v.loading_text = no_frames_text(v);
    v.show_toast_text(*v.loading_text, true);
    return true;
  }
  if (v.playback_state->screen_frames) {
    make_ahead(v.playback_state->screen_next, *v.playback_state->screen_frames, v, screen_picture);
  }
  return shown;
}

// The camera's frame as the compositor takes it, cropped to the bubble's
// shape: the compositor mirrors and rounds it as the export does. A cut-out
// (or a camera keyed out here) has its backdrop see-through; any other is
// opaque, so that the bubble's inside is drawn as the picture alone, and
// keeps the stream's buffer it was decoded into; a cut-out is made in a
// copy, the stream's buffer handed back at once.
Image camera_picture(EditorView& v, preview::PreviewFrame& f) {
  const CameraShape shape = camera_shape(v);
  if (!shape.remove_bg) {
    const QRect part = centred_crop(static_cast<int>(f.width), static_cast<int>(f.height), shape.ratio);
    return opaque_crop(std::move(f), part);
  }
  QImage img = crop_to(qimage_of(f), shape.ratio);
  preview::give_back(std::move(f));  // copied out: the buffer serves the next frame
  const std::uint64_t key = (v.playhead_ms / 200) * 200;
  if ((!v.pip_cutout || v.pip_cutout->first != key) && !v.pip_cutout_failed) {
    preview::PreviewFrame pending{{}, f.generation, f.time_ms, static_cast<std::uint32_t>(img.width()),
                                  static_cast<std::uint32_t>(img.height()), {}};
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
      const auto* line = argb.constScanLine(y);
      pending.pixels.insert(pending.pixels.end(), line, line + argb.width() * 4);
    }
    v.pip_cutout_pending = std::move(pending);
  }
  if (!v.pip_cutout && v.pip_cutout_failed) key_out_locally(img);
  if (v.pip_cutout) {
    const QImage& cut = v.pip_cutout->second->image;
    img = cut.size() == img.size() ? cut.copy()
                                   : cut.scaled(img.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return gui::RenderImage::from_qimage(std::move(img));
}

// The first frames of the streams opened ahead of a cut, made into their
// pictures before the cut (each stream's first frame waits for its time).
void make_next_run_ahead(EditorView& v) {
  if (!v.playing || !v.playback_state->next_run) return;
  NextRun& run = *v.playback_state->next_run;
  const auto first = [&](std::optional<preview::FrameStream>& stream, std::optional<FrameAhead>& out, auto&& make) {
    if (!stream || out) return;
    std::optional<preview::PreviewFrame> f;
    preview::Taken taken = preview::take_frame(*stream, true, 0);
    if (auto* due = std::get_if<preview::PreviewFrame>(&taken)) f = std::move(*due);
    if (!f && stream->held) f = std::exchange(stream->held, std::nullopt);
    if (!f || f->generation != run.generation || !whole(*f)) return;
    const std::uint64_t time_ms = f->time_ms;
    if (std::optional<Image> image = make(*f)) out = FrameAhead{time_ms, run.generation, std::move(*image)};
  };
  first(run.screen, run.screen_first, [](preview::PreviewFrame& f) -> std::optional<Image> { return preview_image(std::move(f)); });
  if (!camera_shape(v).remove_bg)
    first(run.camera, run.camera_first, [&v](preview::PreviewFrame& f) -> std::optional<Image> { return camera_picture(v, f); });
}

bool take_camera_frame(EditorView& v) {
  if (!v.playback_state->camera_frames) return false;
  // A cut-out follows the playhead: only the plain shapes are made ahead.
  const auto make = [&v](preview::PreviewFrame& f) -> std::optional<Image> {
    if (!whole(f) || camera_shape(v).remove_bg) return std::nullopt;
    return camera_picture(v, f);
  };
  Due due = take_due(v.playback_state->camera_next, *v.playback_state->camera_frames, v.playing, v.frames_due_ms(), make);
  std::optional<Image> image;
  bool changed = false;
  if (due.ahead && due.ahead->generation == v.preview_generation) {
    image = std::move(due.ahead->image);
  } else if (auto* f = std::get_if<preview::PreviewFrame>(&due.taken)) {
    changed = true;
    if (f->generation == v.preview_generation && whole(*f)) image = camera_picture(v, *f);
  } else if (std::holds_alternative<preview::StreamEnded>(due.taken) && !v.playback_state->camera_next) {
    const bool nothing = v.playback_state->camera_frames->received == 0;
    v.playback_state->camera_frames.reset();
    if (nothing) v.tell_camera_preview_failure();
    return true;
  }
  if (image) {
    if (v.playback_state->camera_frame) v.playback_state->retired_camera_frames.push_back(std::move(*v.playback_state->camera_frame));
    v.playback_state->camera_frame = std::move(*image);
    changed = true;
  }
  if (v.playback_state->camera_frames) make_ahead(v.playback_state->camera_next, *v.playback_state->camera_frames, v, make);
  return changed;
}

gui::Task<void> still_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, gui::Doorbell decoded) {
  auto rung = decoded.wait();
  co_await rung;
  // A newer request's frame waits in the same place; an older one's is
  // dropped by its generation.
  (void)async.update(self, [](EditorView& v, Cx& cx) {
    if (take_screen_frame(v, cx)) cx.notify();
  });
}

}  // namespace

std::function<void()> EditorView::show_still_when_decoded(Cx& cx) {
  const gui::Doorbell decoded;
  cx.spawn([decoded](gui::WeakEntity<EditorView> s, gui::AsyncApp a) {
      return still_task(std::move(s), std::move(a), decoded);
    }).detach();
  return [decoded] { decoded.ring(); };
}

namespace {

// When the earliest frame waiting in the streams is due on the wall clock,
// from the playhead just moved at `now`.
std::optional<Instant> frame_due(const EditorView& v, Instant now) {
  const double rate = static_cast<double>(v.effective_rate());
  std::optional<Instant> due;
  // When source time `t` comes, for a clock now at `at`.
  const auto wait_for = [&](std::uint64_t t, std::uint64_t at) {
    const Instant when = t <= at ? now
                                 : now + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double, std::milli>(static_cast<double>(t - at) / rate));
    due = std::min(due.value_or(when), when);
  };
  // Frames come the paint's lead ahead of their time.
  const std::uint64_t frames_at = v.frames_due_ms();
  if (v.playback_state->screen_next) wait_for(v.playback_state->screen_next->time_ms, frames_at);
  else if (v.playback_state->screen_frames && v.playback_state->screen_frames->held) wait_for(v.playback_state->screen_frames->held->time_ms, frames_at);
  if (v.playback_state->camera_next) wait_for(v.playback_state->camera_next->time_ms, frames_at);
  else if (v.playback_state->camera_frames && v.playback_state->camera_frames->held) wait_for(v.playback_state->camera_frames->held->time_ms, frames_at);
  // A cut ahead is crossed on its moment, not at the next look.
  if (v.playback_state->next_run && v.project) {
    const Clips& clips = v.project->edit.clips;
    if (auto i = clip_at(clips, v.playhead_ms, true))
      wait_for(base::add_sat(clips[flows_to(clips, v.project->edit.transitions, *i)].end_ms, v.media_epoch_ms()),
               v.source_position_ms());
  }
  return due;
}

}  // namespace

void EditorView::frame_presented(Instant handed, Instant at) {
  const double ms = std::chrono::duration<double, std::milli>(at - handed).count();
  // A frame that waited behind something else (a dialog, a long layout) says nothing of the usual paint.
  if (!(ms >= 0) || ms > static_cast<double>(kMostPaintLead.count())) return;
  playback_state->paint_lead_ms += (ms - playback_state->paint_lead_ms) / 16;
}

std::uint64_t EditorView::frames_due_ms() const {
  const std::uint64_t at = source_position_ms();
  if (!playing) return at;
  const double lead = std::round(playback_state->paint_lead_ms * static_cast<double>(preview::usable_rate(effective_rate())));
  return base::add_sat(at, static_cast<std::uint64_t>(std::max(lead, 0.0)));
}

std::chrono::milliseconds EditorView::next_tick_in() const {
  if (!playing) return playback_state->screen_frames || playback_state->camera_frames ? kTickPlaying : kTickIdle;
  // Quick while a still is on its way (a seek, a scrub step): its frame
  // shows as soon as it is decoded. Playing, a waiting frame shows on its
  // time, and without one the streams are looked at again soon.
  if (!playback_state->next_frame_due) return playback_state->screen_frames || playback_state->camera_frames ? kTickAwaitFrame : kTickPlaying;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*playback_state->next_frame_due - now());
  return std::clamp(left, std::chrono::milliseconds(1), kTickPlaying);
}

void EditorView::on_tick(Cx& cx) {
  // Nothing but this tick's playback since the last frame: its frame keeps the panels.
  const bool quiet =
      playing && cx.notifications() == quiet_notifications && !export_state->exporting && !ai_chat.busy() && !playback_state->scrub;
  const std::uint64_t generation = preview_generation;
  if (color_panel_target()) follow_color_panel(cx.app());
  const Instant at = now();
  if (playing) {
    advance_playback(*this, cx);
    follow_playhead(*this);
    follow_camera_size(*this, cx);
    follow_screen_size(*this);
    if (playback_state->audio_preview) preview::reap_audio(*playback_state->audio_preview);
    keep_sound_up(*this, cx);
    follow_sound_mix(*this, cx);
    if (playback_state->decoding_lost->exchange(false, std::memory_order_relaxed))
      show_toast_text(manager::t("editor-decoding-lost"), true);
  }
  apply_job_updates(*this, cx);
  take_ai_reply(cx);
  tick_pip_cutout(cx);
  expire_toast(*this, cx);
  const std::optional<Instant> planned = playback_state->next_frame_due;
  const std::optional<Instant> handed_before = playback_state->frame_handed_at;
  bool changed = take_screen_frame(*this, cx);
  // A frame handed over late (the tick woke after the moment it was planned
  // for) counts from that moment: the lead makes up for the wake's lateness too.
  if (playback_state->frame_handed_at != handed_before && planned && *planned <= at) playback_state->frame_handed_at = *planned;
  changed = take_camera_frame(*this) || changed;
  start_picture_before_sound(*this);
  make_next_run_ahead(*this);
  changed = stage::tick_blend(*this, cx) || changed;
  changed = drain_scrub() || changed;
  playback_state->next_frame_due = playing ? frame_due(*this, at) : std::nullopt;
  // Playing, the window repaints with each new frame, and at least every
  // 16 ms for the playhead; ticks between frames paint nothing.
  const bool playhead_due = playing && (!playback_state->last_play_notify || at - *playback_state->last_play_notify >= kTickPlaying);
  if (changed || playhead_due || export_state->exporting || ai_chat.busy() ||
      (playback_state->scrub && (playback_state->scrub->active || playback_state->scrub->frames))) {
    if (playing) playback_state->last_play_notify = at;
    // Still playing the same streams, and nothing in the tick told of more.
    const bool only_played = quiet && playing && preview_generation == generation && cx.notifications() == quiet_notifications;
    cx.notify();
    if (only_played) quiet_notifications = cx.notifications();
  }
}

}  // namespace pivra::editor
