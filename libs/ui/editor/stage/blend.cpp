// The transition blend on the stage: where the playhead stands against the
// export's transition windows, and the feed of the two clips' frames.

#include "ui/editor/stage/blend.h"

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "gui/doorbell.h"
#include "gui/task.h"
#include "render/output_timeline.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/preview_image.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor::stage {

namespace fs = std::filesystem;

namespace {

// Each stream stops a little after its window's end.
constexpr double kStreamTailMs = 100;
// How far behind the playhead a streamed frame may lag and still show it,
// in ms of output time: a few frames even of a slow stream.
constexpr double kStreamLagMs = 250;

std::optional<fs::path> screen_track(const EditorView& v) {
  if (!v.project || !v.project->bundle_dir) return std::nullopt;
  return store::session::resolve_track_path(*v.project->bundle_dir, v.project->manifest.tracks,
                                            project::TrackKind::screen);
}

gui::Task<void> still_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, gui::Doorbell decoded) {
  auto rung = decoded.wait();
  co_await rung;
  (void)async.update(self, [](EditorView& v, Cx& cx) {
    if (take_blend_frames(v)) cx.notify();
  });
}

// Called on the decoding thread once a still is in its channel.
std::function<void()> take_when_decoded(Cx& cx) {
  const gui::Doorbell decoded;
  cx.spawn([decoded](gui::WeakEntity<EditorView> s, gui::AsyncApp a) {
      return still_task(std::move(s), std::move(a), decoded);
    }).detach();
  return [decoded] { decoded.ring(); };
}

bool whole(const preview::PreviewFrame& f) { return f.pixels.size() >= std::size_t{f.width} * f.height * 4; }

// The same stretch of both clips; the kind may differ (it is read at every frame).
bool same_span(const render_export::BlendWindow& x, const render_export::BlendWindow& y) {
  render_export::BlendWindow z = y;
  z.mode = x.mode;
  return x == z;
}

}  // namespace

BlendMoment moment_in(const BlendMoment& m, double output_ms, std::uint64_t media_ms) {
  BlendMoment out = m;
  const render_export::BlendWindow& w = m.window;
  const double t = std::clamp(output_ms, static_cast<double>(w.start_ms), static_cast<double>(w.end_ms));
  out.output_ms = t;
  // The export's own arithmetic (export_job.cpp): both clips run on at their speeds from the cut.
  const double dt = t - static_cast<double>(w.cut_ms);
  const std::uint64_t last = media_ms > 0 ? media_ms - 1 : 0;
  out.a_ms = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(std::max(std::round(dt * w.a_speed + static_cast<double>(w.a_end_ms)), 0.0)), last);
  out.b_ms = static_cast<std::uint64_t>(std::max(std::round(dt * w.b_speed + static_cast<double>(w.b_start_ms)), 0.0));
  const double span = w.end_ms - w.start_ms <= 1 ? 1.0 : static_cast<double>(w.end_ms - w.start_ms);
  out.progress = static_cast<float>(std::clamp((t - static_cast<double>(w.start_ms)) / span, 0.0, 1.0));
  out.after_cut = t >= static_cast<double>(w.cut_ms);
  out.inside = static_cast<double>(w.start_ms) <= output_ms && output_ms < static_cast<double>(w.end_ms);
  return out;
}

std::optional<BlendMoment> blend_at(const project::Clips& clips, const project::Transitions& transitions,
                                    std::uint64_t media_ms, std::uint64_t playhead_ms) {
  if (clips.size() < 2 || transitions.empty()) return std::nullopt;
  const auto held = clip_at(clips, playhead_ms, true);
  if (!held) return std::nullopt;
  const auto windows = render_export::plan_blend_windows(clips, transitions, media_ms);
  if (windows.empty()) return std::nullopt;
  const std::size_t i = *held;
  std::uint64_t before = 0;  // the output time where clip i starts
  for (std::size_t j = 0; j < i; ++j) before += scene::clip_output_ms(clips[j]);
  const project::TimelineClip& clip = clips[i];
  const double t = static_cast<double>(before) +
                   static_cast<double>(playhead_ms - clip.start_ms) / scene::effective_speed(clip.speed);
  const auto window_at = [&](std::uint64_t cut) {
    return std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.cut_ms == cut; });
  };
  // The cut this clip starts at, while its window still runs.
  if (const auto w = window_at(before); i > 0 && w != windows.end() && t < static_cast<double>(w->end_ms)) {
    BlendMoment m{.window = *w, .cut = i - 1};
    return moment_in(m, t, media_ms);
  }
  // The cut this clip ends at.
  if (const auto w = window_at(before + scene::clip_output_ms(clip)); w != windows.end()) {
    BlendMoment m{.window = *w, .cut = i};
    return moment_in(m, t, media_ms);
  }
  return std::nullopt;
}

void refresh_blend_feed(EditorView& v, bool play, Cx& cx) {
  State& st = *v.canvas_state->stage_state;
  const auto media = screen_track(v);
  const auto m = media && v.preview_size().first != 0
                     ? blend_at(v.project->edit.clips, v.project->edit.transitions, v.duration_ms, v.playhead_ms)
                     : std::nullopt;
  if (!m || (!play && !m->inside)) {
    st.blend.reset();
    return;
  }
  const float rate = preview::usable_rate(v.playback_rate);
  // Playing, the streams decode from the window's start on.
  const BlendMoment from = play ? moment_in(*m, std::max(m->output_ms, double(m->window.start_ms)), v.duration_ms) : *m;
  if (play && st.blend) {
    const BlendFeed& f = *st.blend;
    // The same transition, streams still running and not past where playback now starts: it
    // goes on (this is the restart at the cut, where the editor's preview moves to the next clip).
    if (f.playing && f.cut == m->cut && f.media == *media && f.rate == rate && f.a.frames && f.b.frames &&
        same_span(f.window, m->window) && from.a_ms >= f.a.taken_ms && from.b_ms >= f.b.taken_ms)
      return;
  }
  auto feed = std::make_shared<BlendFeed>();
  feed->media = *media;
  feed->cut = m->cut;
  feed->window = m->window;
  feed->playing = play;
  feed->rate = rate;
  feed->generation = ++st.blend_generation;
  st.blend = feed;
  const std::uint64_t epoch = v.media_epoch_ms();
  const double end = static_cast<double>(m->window.end_ms);
  struct Start {
    BlendFeed::Side& side;
    std::uint64_t at;
    double speed;
    const char* label;
  };
  for (const Start& s : {Start{feed->a, from.a_ms, m->window.a_speed, "transition out"},
                         Start{feed->b, from.b_ms, m->window.b_speed, "transition in"}}) {
    preview::VideoRequest r;
    r.media = *media;
    r.start_ms = s.at + epoch;
    r.width = v.preview_size().first;
    r.height = v.preview_size().second;
    r.one_frame = !play;
    r.generation = feed->generation;
    if (!v.timeline.screen.empty()) r.frame_times_ns = v.timeline.screen;
    r.rate = rate * static_cast<float>(s.speed);
    // The rest of the window, in the stream's own (output) time.
    if (play) r.duration_ms = static_cast<std::uint64_t>(std::ceil((end - from.output_ms) / rate + kStreamTailMs));
    s.side.frames.emplace(preview::start_video(r, play ? nullptr : take_when_decoded(cx)), s.label);
    s.side.taken_ms = s.at;
    s.side.speed = s.speed;
    if (!play) s.side.still_for = s.at;
  }
}

void keep_blend_feed(EditorView& v, Cx& cx) {
  if (!v.project) return;
  State& st = *v.canvas_state->stage_state;
  const auto m = blend_at(v.project->edit.clips, v.project->edit.transitions, v.duration_ms, v.playhead_ms);
  if (!m) {
    st.blend.reset();
    return;
  }
  // A transition edited, the playhead past one window and short of the next, a pause: planned again.
  const bool wanted = v.playing || m->inside;
  if (wanted && (!st.blend || st.blend->cut != m->cut || !same_span(st.blend->window, m->window) ||
                 st.blend->playing != v.playing)) {
    refresh_blend_feed(v, v.playing, cx);
  }
}

bool tick_blend(EditorView& v, Cx& cx) {
  if (!v.project) return false;
  keep_blend_feed(v, cx);
  return take_blend_frames(v);
}

bool take_blend_frames(EditorView& v) {
  State& st = *v.canvas_state->stage_state;
  if (!st.blend || !v.project) return false;
  BlendFeed& f = *st.blend;
  const auto m = blend_at(v.project->edit.clips, v.project->edit.transitions, v.duration_ms, v.playhead_ms);
  if (!m || m->cut != f.cut || !same_span(m->window, f.window)) return false;
  const std::uint64_t epoch = v.media_epoch_ms();
  bool changed = false;
  for (auto [side, want] : {std::pair{&f.a, m->a_ms}, std::pair{&f.b, m->b_ms}}) {
    if (!side->frames) continue;
    auto taken = preview::take_frame(*side->frames, f.playing, want + epoch);
    if (std::holds_alternative<preview::NoFrame>(taken)) continue;
    if (std::holds_alternative<preview::StreamEnded>(taken)) {
      side->frames.reset();
      continue;
    }
    preview::PreviewFrame& frame = std::get<preview::PreviewFrame>(taken);
    if (frame.generation != f.generation || !whole(frame)) continue;
    side->frame = preview_image(std::move(frame));
    side->frame_ms = frame.time_ms >= epoch ? frame.time_ms - epoch : 0;
    side->taken_ms = side->frame_ms;
    changed = true;
  }
  return changed;
}

std::optional<BlendImages> blend_images(const EditorView& v, const BlendMoment& m) {
  const State& st = *v.canvas_state->stage_state;
  if (!st.blend || st.blend->cut != m.cut || !same_span(st.blend->window, m.window)) return std::nullopt;
  const BlendFeed& f = *st.blend;
  const auto shows = [&](const BlendFeed::Side& side, std::uint64_t want) -> Image {
    if (!side.frame) return nullptr;
    if (side.still_for) return *side.still_for == want ? *side.frame : nullptr;
    const double lag = static_cast<double>(want) - static_cast<double>(side.frame_ms);
    return lag >= -5 && lag <= kStreamLagMs * f.rate * side.speed ? *side.frame : nullptr;
  };
  BlendImages out{shows(f.a, m.a_ms), shows(f.b, m.b_ms)};
  if (!out.a || !out.b) return std::nullopt;
  return out;
}

}  // namespace pivra::editor::stage
