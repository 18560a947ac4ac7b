// The two audio rows (system sound, microphone): the track as a bar from
// where its sound starts on the kept timeline to the end, with its own
// waveform (scaled by its volume and the project's fades), a name tag and a
// "Muted" badge. A press opens the audio inspector on the track; a right
// press also opens the track's menu (jump to the start, mute or unmute),
// which the floating layer lays over the window.

#include <algorithm>
#include <memory>
#include <vector>

#include "i18n/manager.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/timeline.h"

namespace pivra::editor {

using toolkit::Icon;

std::uint64_t track_offset_ms(std::optional<std::uint64_t> first_ns, const std::vector<std::uint64_t>& screen_ns) {
  if (!first_ns || screen_ns.empty() || *first_ns <= screen_ns.front()) return 0;
  return (*first_ns - screen_ns.front()) / 1'000'000;
}

float track_start_fraction(const Clips& clips, std::uint64_t total, std::uint64_t offset_ms) {
  const std::uint64_t at = clips.empty() ? offset_ms : kept_position(clips, offset_ms);
  return std::min(static_cast<float>(at) / static_cast<float>(std::max<std::uint64_t>(total, 1)), 0.98f);
}

bool track_muted(float volume) { return !(volume > kMutedVolume); }

std::vector<float> kept_track_levels(const Clips& clips, const std::vector<float>& source, std::uint64_t offset_ms,
                                     std::uint64_t span_ms) {
  if (clips.empty() || source.empty() || span_ms <= offset_ms) return source;
  const std::uint64_t total = timeline_total(clips), from = kept_position(clips, offset_ms);
  if (total <= from) return source;
  const double n = static_cast<double>(source.size()), per_level = static_cast<double>(total - from) / n;
  const double source_per_ms = n / static_cast<double>(span_ms - offset_ms);
  std::vector<float> out(source.size(), 0.0f);
  std::size_t clip = 0;
  std::uint64_t before = 0;  // the kept length of the clips before `clip`
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The middle of the level's stretch of timeline; the times only grow, so the clip only moves on.
    const auto t = from + static_cast<std::uint64_t>((static_cast<double>(k) + 0.5) * per_level);
    while (clip < clips.size() && t >= before + kept_length(clips[clip])) before += kept_length(clips[clip++]);
    if (clip == clips.size()) break;
    const project::TimelineClip& c = clips[clip];
    const std::uint64_t at = c.start_ms + (t - before);
    if (c.gap || at < offset_ms) continue;
    const auto i = static_cast<std::size_t>(static_cast<double>(at - offset_ms) * source_per_ms);
    if (i < source.size()) out[k] = source[i] * std::clamp(c.volume, 0.0f, 1.0f);
  }
  return out;
}

namespace {

struct RowLook {
  const char* row_id;
  const char* chip_id;
  const char* label;
  Icon icon;
  std::uint32_t fill, edge;
};

const RowLook& row_look(AudioTrack track) {
  static constexpr RowLook kLooks[] = {
      {"tl-sys-audio", "sys-chip", "common-system-audio", Icon::SpeakerHigh, 0x0F766E, 0x2DD4BF},
      {"tl-mic-audio", "mic-chip", "common-microphone", Icon::Microphone, 0xB45309, 0xFBBF24},
  };
  return kLooks[track == AudioTrack::Microphone ? 1 : 0];
}

float track_volume(const EditorView& v, AudioTrack track) {
  if (!v.project) return 1;
  const project::AudioMix& mix = v.project->edit.audio;
  return track == AudioTrack::Microphone ? mix.mic_volume : mix.sys_volume;
}

void press_row(EditorView& v, AudioTrack track, std::optional<gui::Point> menu_at, Cx& cx) {
  v.clear_interaction();
  v.inspector_tab = InspectorTab::Audio;
  v.audio_source = static_cast<std::uint8_t>(track);
  if (menu_at)
    (track == AudioTrack::Microphone ? v.mic_track_menu : v.sys_track_menu) = *menu_at;
  cx.notify();
}

}  // namespace

gui::Element render_audio_row(EditorView& v, AudioTrack track, const EditorTheme& theme, Cx& cx) {
  const RowLook& look = row_look(track);
  static const project::EditItems<project::TimelineClip> none;
  const Clips& clips = v.project ? v.project->edit.clips : none;
  const std::uint64_t total = timeline_total(clips);
  const bool mic = track == AudioTrack::Microphone;
  const auto& chunks = mic ? v.timeline.mic : v.timeline.sys;
  const std::uint64_t offset =
      track_offset_ms(chunks.empty() ? std::nullopt : std::optional(chunks.front().t_ns), v.timeline.screen);
  const float f = track_start_fraction(clips, total, offset);
  const float volume = track_volume(v, track);
  const bool muted = track_muted(volume);
  const auto& peaks = mic ? v.mic_peaks : v.sys_peaks;

  std::optional<WaveformLevels> levels;
  if (peaks && !peaks->empty())
    levels = WaveformLevels{std::make_shared<const std::vector<float>>(kept_track_levels(clips, *peaks, offset, v.duration_ms)), 0, 1};
  WaveformEnvelope envelope{f, 1, 0, 0, std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f};
  if (v.project) {
    const float t = static_cast<float>(total);
    envelope.fade_in = std::min(static_cast<float>(v.project->edit.audio.fade_in_ms) / t, 1.0f);
    envelope.fade_out = std::min(static_cast<float>(v.project->edit.audio.fade_out_ms) / t, 1.0f);
  }
  const bool selected = v.audio_source == static_cast<std::uint8_t>(track);
  gui::Element chip = gui::div()
                          .id(look.chip_id)
                          .absolute()
                          .left(gui::Length::percent(f * 100))
                          .w(gui::Length::percent(std::max(1 - f, 0.02f) * 100))
                          .top(3)
                          .bottom(3)
                          .rounded(6)
                          .bg(gui::rgb(look.fill))
                          .border(1)
                          .border_color(selected ? theme.accent : gui::rgb(look.edge))
                          .overflow_hidden()
                          .child(waveform_strip(gui::rgba(0xFFFFFF99), std::move(levels), envelope));
  const gui::Rgba tag_ink = gui::rgb(0xFFF7ED);
  gui::Element tag = gui::div()
                         .absolute()
                         .left(gui::Length::percent(f * 100))
                         .ml(6)
                         .top(5)
                         .h(18)
                         .px(6)
                         .rounded(4)
                         .bg(gui::rgba(0x00000066))
                         .flex_row()
                         .items_center()
                         .gap(4)
                         .child(toolkit::icon(look.icon, tag_ink, 11))
                         .child(gui::text(manager::t(look.label)).text_size(10).text_color(tag_ink).whitespace_nowrap());
  if (muted) tag.child(gui::text(manager::t("editor-muted")).text_size(10).text_color(gui::rgb(0xFFE4E6)).whitespace_nowrap());

  return gui::div()
      .id(look.row_id)
      .relative()
      .flex_none()
      .w_full()
      .h(44)
      .rounded(8)
      .bg(theme.hover_bg)
      .cursor(gui::CursorStyle::PointingHand)
      .opacity(muted ? 0.5f : 1.0f)
      .child(std::move(chip))
      .child(std::move(tag))
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([track](EditorView& view, const gui::MouseDownEvent&,
                                                              gui::Window&, Cx& c) { press_row(view, track, std::nullopt, c); }))
      .on_mouse_down(gui::MouseButton::Right,
                     cx.listener<gui::MouseDownEvent>([track](EditorView& view, const gui::MouseDownEvent& e,
                                                              gui::Window& w, Cx& c) {
                       w.stop_propagation();
                       press_row(view, track, e.position, c);
                     }));
}

// ---------------------------------------------------------------- the track menu

gui::Point track_menu_position(gui::Point anchor, gui::Size window) { return menu_origin(anchor, window, {168, 80}); }

void track_jump_to_start(EditorView& v, Cx& cx) {
  v.clear_interaction();
  seek_playing(v, 0, cx);
  cx.notify();
}

void toggle_track_mute(EditorView& v, AudioTrack track, Cx& cx) {
  v.clear_interaction();
  if (v.project) {
    // One undo step of its own.
    v.snapshot_for_undo();
    project::AudioMix& mix = v.project->edit.audio;
    float& volume = track == AudioTrack::Microphone ? mix.mic_volume : mix.sys_volume;
    // Unmuting restores full volume: the level before muting is not kept.
    volume = track_muted(volume) ? 1.0f : 0.0f;
  }
  v.save_edit();
  // The playing sound starts again with the new mix.
  if (v.playing) v.start_preview(true, cx);
  cx.notify();
}

gui::Element render_track_menu(EditorView& v, AudioTrack track, gui::Point anchor, gui::Size window,
                               const EditorTheme& theme, Cx& cx) {
  const bool muted = track_muted(track_volume(v, track));
  const gui::Point at = track_menu_position(anchor, window);
  const bool mic = track == AudioTrack::Microphone;
  const auto row = [&](const char* id, const char* label, auto act) {
    return menu_row(id, theme, true)
        .child(menu_label(manager::t(label), theme, true))
        .on_click(cx.listener<gui::ClickEvent>(
            [act](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) { act(view, c); }));
  };
  gui::Element panel = menu_panel(mic ? "mic-audio-menu-panel" : "sys-audio-menu-panel", 168, theme)
                           .child(row(mic ? "mic-menu-start" : "sys-menu-start", "editor-jump-to-start",
                                      [](EditorView& view, Cx& c) { track_jump_to_start(view, c); }))
                           .child(row(mic ? "mic-menu-mute" : "sys-menu-mute",
                                      muted ? "editor-unmute-track" : "editor-mute-track",
                                      [track](EditorView& view, Cx& c) { toggle_track_mute(view, track, c); }));
  return popover(gui::div()
                     .id(mic ? "mic-audio-menu" : "sys-audio-menu")
                     .absolute()
                     .left(at.x)
                     .top(at.y - v.menu_height)
                     .child(std::move(panel)),
                 kContextMenuLayer);
}

}  // namespace pivra::editor
