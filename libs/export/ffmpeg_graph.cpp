#include "export/ffmpeg_graph.h"

#include "export/render_export.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "media/export/movie_writer.h"
#include "model/project/camera_layout.h"
#include "model/project/edit_ranges.h"
#include "model/project/overlay_geometry.h"
#include "render/layout.h"
#include "render/broll_place.h"
#include "render/output_timeline.h"

namespace pivra::render_export {
namespace {

constexpr std::string_view kAmix = "amix=inputs={}:duration=longest:dropout_transition=0:normalize=0";
// A palette a frame, each frame drawn with its own (the first frame's for
// all would lose every colour that comes later). Dithered by spreading each
// pixel's error to its neighbours: a colour the palette holds stays itself.
// An ordered (Bayer) dither offsets every pixel before it looks its colour
// up, so a screen's flat white, greys and a highlighter's yellow came out as
// a pattern of their neighbours, paler and tinted.
constexpr std::string_view kGifPalette =
    "split[va][vb];[va]palettegen=stats_mode=single[p];[vb][p]paletteuse=dither=sierra2_4a:new=1[vout]";

float speed_of(const TimelineClip& clip) { return scene::effective_speed(clip.speed); }

float clamp_volume(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 2.0f); }

// 2 below 3, else the lowest bit cleared.
std::uint32_t even(std::int64_t v) { return v < 3 ? 2 : static_cast<std::uint32_t>(v & ~std::int64_t{1}); }

std::int64_t round_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

std::string labels(std::string_view prefix, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("[{}{}]", prefix, i);
  return out;
}

std::string mix_group(const std::vector<std::size_t>& members, std::string_view prefix,
                      std::string_view label, std::string& graph) {
  if (members.size() == 1) return fmt::format("{}{}", prefix, members[0]);
  std::string list;
  for (auto k : members) list += fmt::format("[{}{}]", prefix, k);
  graph += fmt::format("{}{}[{}];", list, fmt::format(fmt::runtime(kAmix), members.size()), label);
  return std::string(label);
}

}  // namespace

std::string atempo_chain(float speed) {
  if (std::fabs(speed - 1.0f) <= 0.01f) return {};
  // As fast or slow as the preview plays (a typing run sped up to 6x at a
  // 2x view): past 4x the sound kept 4x and fell behind the picture.
  float s = static_cast<float>(project::edit_range::kPreviewRate.fit(speed, 1.0));
  std::vector<std::string> pieces;
  while (s > 2.0f) {
    pieces.emplace_back("atempo=2.0");
    s /= 2.0f;
  }
  while (s < 0.5f) {
    pieces.emplace_back("atempo=0.5");
    s *= 2.0f;
  }
  pieces.push_back(fmt::format("atempo={:.4f}", s));
  return fmt::format(",{}", fmt::join(pieces, ","));
}

std::uint64_t audio_fade_base_ms(const std::vector<TimelineClip>& clips) {
  if (clips.empty()) return 1;
  return scene::output_duration_ms(clips, 1);
}

bool ClipPlan::any_cut() const {
  return std::any_of(cuts.begin(), cuts.end(), [](const auto& c) { return c.has_value(); });
}

ClipPlan plan_clips(const std::vector<TimelineClip>& clips,
                    const std::vector<project::ClipTransition>& transitions, std::uint64_t source_ms) {
  ClipPlan plan;
  plan.cuts.resize(clips.empty() ? 0 : clips.size() - 1);
  std::vector<std::uint64_t> head(clips.size(), 0), tail(clips.size(), 0);
  for (const auto& h : project::transition_handles(clips, transitions, source_ms)) {
    if (h.boundary + 1 >= clips.size() || plan.cuts[h.boundary]) continue;
    plan.cuts[h.boundary] = h;
    tail[h.boundary] = static_cast<std::uint64_t>(static_cast<double>(h.out_ms) * speed_of(clips[h.boundary]));
    head[h.boundary + 1] =
        static_cast<std::uint64_t>(static_cast<double>(h.in_ms) * speed_of(clips[h.boundary + 1]));
  }
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& c = clips[i];
    ExtendedRange r;
    r.start_ms = c.start_ms > head[i] ? c.start_ms - head[i] : 0;
    const std::uint64_t e1 = std::min(std::max(source_ms, c.end_ms), c.end_ms + tail[i]);
    r.end_ms = std::max(e1, c.start_ms + 1);
    plan.ranges.push_back(r);
  }
  return plan;
}

std::string mix_labeled_audio(const std::vector<AudioRole>& roles, bool duck, std::string_view out,
                              std::string_view prefix, std::string_view suffix) {
  std::vector<std::size_t> voice, music, sys;
  for (std::size_t k = 0; k < roles.size(); ++k) {
    (roles[k] == AudioRole::voice ? voice : roles[k] == AudioRole::music ? music : sys).push_back(k);
  }
  std::string graph;
  const auto amix = [&](std::size_t n) { return fmt::format(fmt::runtime(kAmix), n); };
  if (!duck || voice.empty() || music.empty()) {
    if (roles.size() == 1) return fmt::format("[{}0]anull{}[{}]", prefix, suffix, out);
    return fmt::format("{}{}{}[{}]", labels(prefix, roles.size()), amix(roles.size()), suffix, out);
  }
  const std::string v = mix_group(voice, prefix, "voice", graph);
  const std::string m = mix_group(music, prefix, "music", graph);
  const std::string s = sys.empty() ? std::string() : mix_group(sys, prefix, "sys", graph);
  graph += fmt::format(
      "[{}]asplit=2[voice_mix][sc];[{}][sc]sidechaincompress=threshold=0.05:ratio=8:attack=150:"
      "release=800:level_sc=1:makeup=1:knee=2.5[ducked];",
      v, m);
  if (s.empty()) {
    graph += fmt::format("[voice_mix][ducked]{}{}[{}]", amix(2), suffix, out);
  } else {
    graph += fmt::format("[voice_mix][ducked][{}]{}{}[{}]", s, amix(3), suffix, out);
  }
  return graph;
}

std::string audio_graph(const AudioGraph& g, const std::vector<TimelineClip>& clips,
                        const ClipPlan& plan) {
  std::string graph;
  const bool resample = g.duck && std::any_of(g.inputs.begin(), g.inputs.end(),
                                              [](const auto& in) { return in.role == AudioRole::music; });
  std::vector<AudioRole> roles;
  for (std::size_t k = 0; k < g.inputs.size(); ++k) {
    const auto& in = g.inputs[k];
    // Each file at its own moment: one that began after the timeline's
    // start waits for it, one that began before loses what came first.
    std::string delay;
    if (in.offset_ns >= 1'000'000) {
      delay = fmt::format(",adelay={}:all=1", in.offset_ns / 1'000'000);
    } else if (in.lead_ns >= 1'000'000) {
      delay = fmt::format(",atrim=start={:.6f},asetpts=PTS-STARTPTS", static_cast<double>(in.lead_ns) / 1e9);
    }
    const std::string norm = resample ? ",aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo" : "";
    graph += fmt::format("[{}:a]volume={}{}{}[ain{}];", in.input, clamp_volume(in.volume),
                         g.resample_before_delay ? norm : delay, g.resample_before_delay ? delay : norm, k);
    roles.push_back(in.role);
  }
  graph += mix_labeled_audio(roles, g.duck, "amix");
  if (clips.empty()) return graph + ";[amix]anull[aout]";

  const auto readers = std::count_if(clips.begin(), clips.end(), [](const auto& c) { return !c.gap; });
  if (readers >= 2) graph += fmt::format(";[amix]asplit={}{}", readers, labels("asrc", readers));
  std::size_t branch = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& c = clips[i];
    if (c.gap) {
      graph += fmt::format(";anullsrc=r=48000:cl=stereo:d={:.3f}[a{}]",
                           static_cast<double>(c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0) / 1000.0, i);
      continue;
    }
    const std::string in = readers >= 2 ? fmt::format("[asrc{}]", branch++) : "[amix]";
    graph += fmt::format(";{}atrim=start={}:end={},asetpts=PTS-STARTPTS,volume={}{}[a{}]", in,
                         static_cast<double>(plan.ranges[i].start_ms) / 1000.0,
                         static_cast<double>(plan.ranges[i].end_ms) / 1000.0, clamp_volume(c.volume),
                         atempo_chain(speed_of(c)), i);
  }
  if (clips.size() == 1) return graph + ";[a0]anull[aout]";
  if (!plan.any_cut()) {
    return graph + fmt::format(";{}concat=n={}:v=0:a=1[aout]", labels("a", clips.size()), clips.size());
  }
  std::string prev = "[a0]";
  graph += ";";
  for (std::size_t k = 0; k + 1 < clips.size(); ++k) {
    const std::string out = fmt::format("[at{}]", k);
    if (const auto& h = plan.cuts[k]) {
      graph += fmt::format("{}[a{}]acrossfade=d={:.3f}{};", prev, k + 1,
                           static_cast<double>(h->out_ms + h->in_ms) / 1000.0, out);
    } else {
      graph += fmt::format("{}[a{}]concat=n=2:v=0:a=1{};", prev, k + 1, out);
    }
    prev = out;
  }
  return graph + fmt::format("{}anull[aout]", prev);
}

std::pair<std::string, std::string> audio_fade(std::uint64_t fade_in_ms, std::uint64_t fade_out_ms,
                                               const std::vector<TimelineClip>& clips) {
  const std::string f = project::audio_timeline_afade(fade_in_ms, fade_out_ms, audio_fade_base_ms(clips));
  if (f.empty()) return {"", "[aout]"};
  return {fmt::format(";[aout]{}[afaded]", f), "[afaded]"};
}

std::string escape_filter_value(std::string_view value) {
  auto escape = [](std::string_view in, std::string_view special) {
    std::string out;
    out.reserve(in.size() * 2);
    for (char ch : in) {
      if (special.find(ch) != std::string_view::npos) out += '\\';
      out += ch;
    }
    return out;
  };
  // The option parser splits at ':' and '=', the graph parser at [ ] , ;
  // and both unquote ' and unescape \.
  return escape(escape(value, "\\':="), "\\'[],;");
}

std::string xfade_name(project::TransitionKind kind) {
  using K = project::TransitionKind;
  switch (kind) {
    case K::crossfade:
    case K::fade_in:
    case K::fade_out: return "fade";
    case K::fade_black: return "fadeblack";
    case K::fade_white: return "fadewhite";
    case K::fade_up: return "slideup";
    case K::fade_down: return "slidedown";
    case K::fade_left:
    case K::slide_left: return "slideleft";
    case K::fade_right:
    case K::slide_right: return "slideright";
    case K::fade_zoom: return "zoomin";
    case K::fade_blur: return "hblur";
  }
  return "fade";
}

broll_place::Look broll_look(const BrollInsert& b) {
  return {b.center_x, b.center_y, b.size, b.rotation, b.cover};
}

void broll_overlay_chain(std::string& graph, const std::vector<BrollPair>& pairs,
                         const std::vector<TimelineClip>& clips, std::uint32_t width,
                         std::uint32_t height, std::string_view final_label, bool rgb_main) {
  std::string label = "[vbase]";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& b = pairs[i].insert;
    const auto window = broll_place::output_window(clips, b.start_ms, b.end_ms);
    if (!window) continue;
    const double os = window->start_s, oe = window->end_s;
    const double opacity = std::isnan(b.opacity) ? 0.0 : std::clamp(static_cast<double>(b.opacity), 0.0, 1.0);
    const broll_place::Placement at = broll_place::place(broll_look(b), width, height, pairs[i].media);
    // The middle of a cover fit cut out (exactly where the stage cuts it,
    // before scaling: a panorama is never scaled whole), scaled, turned
    // about its centre with the corners left clear, faded; and for a 4:2:0
    // main stream turned into its BT.709 there (the overlay's own
    // conversion would take BT.601's colours).
    std::string picture;
    if (at.cut) picture = fmt::format("crop={}:{}:{}:{}:exact=1,", at.part.w, at.part.h, at.part.x, at.part.y);
    picture += fmt::format("scale={}:{},format=rgba", at.shown.w, at.shown.h);
    if (at.turned) {
      picture += fmt::format(",rotate={:.6f}*PI/180:ow={}:oh={}:c=black@0", at.rotation, at.bounds.w, at.bounds.h);
    }
    picture += fmt::format(",colorchannelmixer=aa={:.3f}", opacity);
    if (!rgb_main) picture += ",scale=out_color_matrix=bt709:out_range=tv,format=yuva420p";
    // The insert's own time starts where it enters the output, so its first
    // frame shows at os and not at the output's start.
    if (!b.still) {
      graph += fmt::format(";[{}:v]trim=start={}:duration={:.3f},setpts=PTS-STARTPTS+{:.3f}/TB,{}[br{}];",
                           pairs[i].input, static_cast<double>(b.asset_in_ms) / 1000.0, window->media_s(), os,
                           picture, i);
    } else {
      // A picture's one frame, scaled and turned once: the overlay holds it for the window.
      graph += fmt::format(";[{}:v]trim=end_frame=1,setpts=PTS-STARTPTS+{:.3f}/TB,{}[br{}];", pairs[i].input, os,
                           picture, i);
    }
    const std::string next = i + 1 == pairs.size() ? std::string(final_label) : fmt::format("[vb{}]", i);
    graph += fmt::format("{}[br{}]overlay=x={}:y={}:format={}:enable='between(t\\,{:.3f}\\,{:.3f})'{}", label, i,
                         at.x, at.y, rgb_main ? "rgb" : "yuv420", os, oe, next);
    label = next;
  }
  if (label != final_label) graph += fmt::format(";{}null{}", label, final_label);
}

std::string finish_filter(const std::vector<BrollPair>& pairs, const std::vector<TimelineClip>& clips,
                          std::uint32_t width, std::uint32_t height,
                          const std::optional<std::string>& subtitles, bool gif, bool rgba) {
  std::string graph;
  std::string stream = "[0:v]";
  if (!pairs.empty()) {
    graph = "[0:v]null[vbase]";
    broll_overlay_chain(graph, pairs, clips, width, height, "[vbr]", gif || rgba);
    stream = "[vbr]";
  }
  // The frames come as the encoder takes them: ProRes's 4:4:4 with alpha in
  // BT.709, a GIF's RGB for its palette, 4:2:0 for the others.
  const std::string pix = rgba  ? "scale=out_color_matrix=bt709:out_range=tv,format=yuva444p10le"
                          : gif ? "format=bgra"
                                : "format=yuv420p";
  const std::string chain = subtitles ? fmt::format("{},{}", *subtitles, pix) : pix;
  if (!graph.empty()) graph += ";";
  graph += fmt::format("{}{}{}", stream, chain, gif ? "[vflat]" : "[vout]");
  if (gif) graph += fmt::format(";[vflat]{}", kGifPalette);
  return graph;
}

namespace {

std::string tint_filter(const overlay::OverlaySegment& seg, const std::vector<TimelineClip>& clips,
                        std::uint32_t width, std::uint32_t height) {
  const auto& active = seg.active();
  if (!active.enabled) return {};
  const double os = output_ms_at(clips, seg.start_ms) / 1000.0;
  const double oe = output_ms_at(clips, std::max(seg.end_ms, seg.start_ms + 1)) / 1000.0;
  if (os >= oe) return {};
  const overlay::OverlayLayer layer = active.clamped();
  const double a = std::clamp(static_cast<double>(layer.opacity), 0.0, 1.0);
  if (a < 0.01) return {};
  const auto r = overlay::layer_bounds(layer, static_cast<float>(width), static_cast<float>(height));
  std::string inside;
  using S = overlay::OverlayShape;
  if (layer.shape == S::circle || layer.shape == S::ellipse) {
    inside = fmt::format("lt(hypot(X-{:.1f}\\,Y-{:.1f})\\,{:.1f})", r.x + r.w / 2, r.y + r.h / 2,
                         std::min(r.w, r.h) / 2);
  } else {
    inside = fmt::format("between(X\\,{:.1f}\\,{:.1f})*between(Y\\,{:.1f}\\,{:.1f})", r.x, r.x + r.w, r.y,
                         r.y + r.h);
  }
  const std::uint32_t colour = layer.color.value > 0xFFFFFF ? 0 : layer.color.value;
  const std::uint32_t parts[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
  const char* samples[3] = {"r(X\\,Y)", "g(X\\,Y)", "b(X\\,Y)"};
  std::string expr[3];
  const bool highlight = seg.mode == overlay::OverlayMode::highlight;
  for (int c = 0; c < 3; ++c) {
    const std::string blend = fmt::format("{}*(1-{:.3f})+{:.4f}*{:.3f}", samples[c], a,
                                          static_cast<double>(parts[c]), a);
    expr[c] = highlight ? fmt::format("if({},{},{})", inside, samples[c], blend)
                        : fmt::format("if({},{},{})", inside, blend, samples[c]);
  }
  return fmt::format("geq=r='{}':g='{}':b='{}':enable='between(t\\,{:.3f}\\,{:.3f})'", expr[0], expr[1],
                     expr[2], os, oe);
}

}  // namespace

std::string build_filter(const VideoGraph& g) {
  const std::uint32_t W = g.width, H = g.height;
  const std::uint64_t area = std::uint64_t{W} * H;
  std::vector<std::string> base_parts;
  if (g.source_width != W || g.source_height != H) {
    const char* flags = area > 2073600                                                  ? "bilinear"
                        : std::uint64_t{g.source_width} * g.source_height > 2 * area ? "lanczos"
                                                                                     : "bilinear";
    base_parts.push_back(fmt::format("scale={}:{}:force_original_aspect_ratio=decrease:flags={}", W, H, flags));
    base_parts.push_back(fmt::format("pad={}:{}:(ow-iw)/2:(oh-ih)/2:black", W, H));
  }
  const bool rate_ok = g.probed_fps && std::isnormal(*g.probed_fps) && *g.probed_fps > 0 &&
                       std::fabs(*g.probed_fps - static_cast<float>(g.fps)) <= 0.6f;
  const std::string fps_part = rate_ok ? "" : fmt::format("fps={}", g.fps);
  if (!fps_part.empty()) base_parts.push_back(fps_part);
  const std::string base = fmt::format("{}", fmt::join(base_parts, ","));
  const std::string pix = g.prores ? "format=rgba" : "format=yuv420p";

  const ClipPlan plan = g.gif ? plan_clips(g.clips, {}, g.source_ms) : plan_clips(g.clips, g.transitions, g.source_ms);
  // A moment of the edit in the converter's count of a movie.
  const auto in_movie = [](std::uint64_t t, std::uint64_t offset, std::uint64_t lead) -> std::uint64_t {
    return t + lead > offset ? t + lead - offset : 0;
  };
  std::string graph;
  for (std::size_t i = 0; i < g.clips.size(); ++i) {
    const auto& c = g.clips[i];
    const auto [s0, e0] = plan.ranges[i];
    const std::uint64_t ts = in_movie(s0, g.screen_offset_ms, g.screen_lead_ms);
    const std::uint64_t te = std::max(in_movie(e0, g.screen_offset_ms, g.screen_lead_ms), ts + 1);
    const std::uint64_t cs = in_movie(s0, g.camera_offset_ms, g.camera_lead_ms);
    const std::uint64_t ce = std::max(in_movie(e0, g.camera_offset_ms, g.camera_lead_ms), cs + 1);
    const float s = speed_of(c);
    const std::string speed = std::fabs(s - 1.0f) > 0.01f ? fmt::format(",setpts=PTS/{}", s) : "";
    // A clip that starts before its movie's first frame shows that frame
    // until the movie begins, so that its picture is as long as the clip and
    // keeps time with the sound (the trim cannot start before the movie).
    auto head = [&](std::uint64_t offset_ms) -> std::string {
      if (s0 >= offset_ms) return "";
      return fmt::format(",tpad=start_duration={:.3f}:start_mode=clone",
                         static_cast<double>(offset_ms - s0) / 1000.0 / static_cast<double>(s));
    };
    if (c.gap) {
      const std::string L = base.empty() ? fmt::format("[v{}]", i) : fmt::format("[vs{}]", i);
      graph += fmt::format("color=c=black:s={}x{}:rate={}:duration={:.3f},setpts=PTS-STARTPTS{};",
                           g.source_width, g.source_height, g.fps, static_cast<double>(e0 - s0) / 1000.0, L);
      if (!base.empty()) graph += fmt::format("[vs{}]{}[v{}];", i, base, i);
      continue;
    }
    const bool via_vs = g.camera_drawable || !base.empty();
    graph += fmt::format("[0:v]trim=start={}:end={},setpts=PTS-STARTPTS{}{}{};", static_cast<double>(ts) / 1000.0,
                         static_cast<double>(te) / 1000.0, speed, head(g.screen_offset_ms),
                         via_vs ? fmt::format("[vs{}]", i) : fmt::format("[v{}]", i));
    if (!g.camera_drawable) {
      if (!base.empty()) graph += fmt::format("[vs{}]{}[v{}];", i, base, i);
      continue;
    }
    const std::uint64_t t = (s0 + e0) / 2;
    const auto pip = layout::pip_rect(W, H, g.camera_style, layout::camera_placement_at(g.clips, g.camera_style, t));
    const auto pose = camera_layout::layout_pose_at(g.camera_layouts, t, g.camera_stage, g.camera_split,
                                                    {0, 0, static_cast<float>(W), static_cast<float>(H)}, pip,
                                                    static_cast<float>(W), static_cast<float>(H));
    std::string M;
    if (pose.screen_opacity > 0.02f && pose.screen.w > 2 && pose.screen.h > 2) {
      const auto sw = even(std::max<std::int64_t>(round_away(pose.screen.w), 2));
      const auto sh = even(std::max<std::int64_t>(round_away(pose.screen.h), 2));
      const auto sx = std::min<std::int64_t>(std::max<std::int64_t>(round_away(pose.screen.x), 0),
                                             std::max<std::int64_t>(std::int64_t{W} - 2, 0));
      const auto sy = std::min<std::int64_t>(std::max<std::int64_t>(round_away(pose.screen.y), 0),
                                             std::max<std::int64_t>(std::int64_t{H} - 2, 0));
      if (sw == W && sh == H && sx == 0 && sy == 0) {
        if (!base.empty()) {
          graph += fmt::format("[vs{}]{}[vb{}];", i, base, i);
          M = fmt::format("[vb{}]", i);
        } else {
          M = fmt::format("[vs{}]", i);
        }
      } else {
        const char* flags = std::uint64_t{sw} * sh <= 2073600 &&
                                    2 * std::uint64_t{sw} * sh < std::uint64_t{g.source_width} * g.source_height
                                ? "lanczos"
                                : "bilinear";
        std::string chain = fmt::format("scale={}:{}:flags={},pad={}:{}:{}:{}:black", sw, sh, flags, W, H, sx, sy);
        if (!fps_part.empty()) chain += "," + fps_part;
        graph += fmt::format("[vs{}]{}[vb{}];", i, chain, i);
        M = fmt::format("[vb{}]", i);
      }
    } else {
      std::string chain = fmt::format("scale=2:2,pad={}:{}:0:0:black", W, H);
      if (!fps_part.empty()) chain += "," + fps_part;
      graph += fmt::format("[vs{}]{}[vb{}];", i, chain, i);
      M = fmt::format("[vb{}]", i);
    }
    if (pose.camera_opacity > 0.02f && pose.camera.w > 2 && pose.camera.h > 2) {
      const auto cw = even(std::max<std::int64_t>(round_away(pose.camera.w), 2));
      const auto ch = even(std::max<std::int64_t>(round_away(pose.camera.h), 2));
      graph += fmt::format("[1:v]trim=start={}:end={},setpts=PTS-STARTPTS{}{},scale={}:{}:flags=fast_bilinear{}[vc{}];",
                           static_cast<double>(cs) / 1000.0, static_cast<double>(ce) / 1000.0, speed,
                           head(g.camera_offset_ms), cw, ch, g.camera_style.mirror ? ",hflip" : "", i);
      graph += fmt::format("{}[vc{}]overlay={}:{}:format=yuv420[v{}];", M, i, round_away(pose.camera.x),
                           round_away(pose.camera.y), i);
    } else {
      graph += fmt::format("{}copy[v{}];", M, i);
    }
  }

  std::vector<std::string> tints;
  if (!g.gif) {
    for (const auto& seg : g.overlays) {
      if (auto f = tint_filter(seg, g.clips, W, H); !f.empty()) tints.push_back(std::move(f));
    }
  }
  const std::string E = fmt::format("{}", fmt::join(tints, ","));
  const std::string V = !g.brolls.empty() ? "[vbase]" : g.subtitles ? "[vpre]" : "[vout]";
  const std::size_t n = g.clips.size();
  const std::string tail = E.empty() ? fmt::format("{}{}", pix, V) : fmt::format("{},{}{}", E, pix, V);
  if (plan.any_cut()) {
    std::string label = "[v0]";
    double d = static_cast<double>(g.clips[0].end_ms > g.clips[0].start_ms ? g.clips[0].end_ms - g.clips[0].start_ms : 0) /
               speed_of(g.clips[0]) / 1000.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const std::string out = fmt::format("[vt{}]", k);
      if (const auto& h = plan.cuts[k]) {
        graph += fmt::format("{}[v{}]xfade=transition={}:duration={:.3f}:offset={:.3f}{};", label, k + 1,
                             xfade_name(h->kind), static_cast<double>(h->out_ms + h->in_ms) / 1000.0,
                             std::max(d - static_cast<double>(h->in_ms) / 1000.0, 0.0), out);
      } else {
        graph += fmt::format("{}[v{}]concat=n=2:v=1:a=0{};", label, k + 1, out);
      }
      label = out;
      const auto& next = g.clips[k + 1];
      d += static_cast<double>(next.end_ms > next.start_ms ? next.end_ms - next.start_ms : 0) / speed_of(next) / 1000.0;
    }
    graph += label + tail;
  } else if (g.gif) {
    const std::string burn = g.subtitles ? *g.subtitles + "," : "";
    graph += n == 1 ? fmt::format("[v0]{}{}", burn, kGifPalette)
                    : fmt::format("{}concat=n={}:v=1:a=0,{}{}", labels("v", n), n, burn, kGifPalette);
  } else if (n == 1) {
    graph += "[v0]" + tail;
  } else {
    graph += fmt::format("{}concat=n={}:v=1:a=0,{}", labels("v", n), n, tail);
  }

  if (g.gif) return graph;
  if (!g.brolls.empty()) {
    broll_overlay_chain(graph, g.brolls, g.clips, W, H, g.subtitles ? "[vpre]" : "[vout]", g.prores);
  }
  if (g.subtitles) graph += fmt::format(";[vpre]{},{}[vout]", *g.subtitles, pix);
  if (!g.audio.inputs.empty()) graph += ";" + audio_graph(g.audio, g.clips, plan);
  return graph;
}

void apply_video_encoder(std::vector<std::string>& cmd, settings::ExportFormat format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t fps, settings::ExportCompression compression) {
  const std::uint32_t kbps = video_bitrate_kbps(width, height, fps, compression);
  auto add = [&](std::initializer_list<std::string> args) { cmd.insert(cmd.end(), args); };
  switch (format) {
    case settings::ExportFormat::mov_hevc:
      add({"-c:v", "libx265", "-preset", "fast", "-b:v", fmt::format("{}k", kbps * 65 / 100), "-tag:v", "hvc1",
           "-x265-params", "log-level=error", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"});
      return;
    case settings::ExportFormat::mov_pro_res:
      add({"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-c:a", "pcm_s16le"});
      return;
    case settings::ExportFormat::mp4:
    case settings::ExportFormat::mov:
    case settings::ExportFormat::gif:
    case settings::ExportFormat::fcp_xml:
      add({"-c:v", "libx264", "-preset", "fast", "-b:v", fmt::format("{}k", kbps), "-maxrate",
           fmt::format("{}k", kbps + kbps / 2), "-bufsize", fmt::format("{}k", 2 * kbps), "-profile:v", "high",
           "-pix_fmt", "yuv420p", "-tag:v", "avc1", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "192k"});
      return;
  }
}

void apply_engine_encoder(std::vector<std::string>& cmd, settings::ExportFormat format, std::uint32_t width,
                          std::uint32_t height, std::uint32_t fps, settings::ExportCompression compression,
                          double rate_scale) {
  const std::uint32_t kbps = video_bitrate_kbps(width, height, fps, compression);
  const auto rate = [&](std::uint32_t k) {
    return fmt::format("{}k", std::max<std::uint32_t>(static_cast<std::uint32_t>(std::llround(k * std::max(rate_scale, 0.0))),
                                                      static_cast<std::uint32_t>(media::kMinBitrateKbps)));
  };
  const std::string gop = std::to_string(std::max<std::uint32_t>(fps, 1));
  auto add = [&](std::initializer_list<std::string> args) { cmd.insert(cmd.end(), args); };
  switch (format) {
    case settings::ExportFormat::mov_hevc:
      add({"-c:v", "libx265", "-preset", "veryfast", "-b:v", rate(kbps * 65 / 100), "-x265-params",
           fmt::format("{}:keyint={}", media::kHevcParams, gop), "-tag:v", "hvc1", "-pix_fmt", "yuv420p"});
      break;
    case settings::ExportFormat::mov_pro_res:
      add({"-c:v", "prores_ks", "-profile:v", "4444", "-alpha_bits", "16", "-pix_fmt", "yuva444p10le"});
      break;
    case settings::ExportFormat::mp4:
    case settings::ExportFormat::mov:
    case settings::ExportFormat::gif:
    case settings::ExportFormat::fcp_xml:
      add({"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", rate(kbps), "-g", gop,
           "-bf", "0", "-x264-params", media::kH264Params, "-pix_fmt", "yuv420p", "-tag:v", "avc1"});
      break;
  }
  // The movie header first, as the engine writes every movie.
  add({"-movflags", "+faststart"});
}

std::uint64_t estimate_bytes(std::uint64_t duration_ms, std::uint32_t source_width, std::uint32_t source_height,
                             const EstimateSettings& s, project::CanvasAspect aspect) {
  using F = settings::ExportFormat;
  const auto [W, H] = scene::output_size(source_width, source_height, s.resolution, aspect);
  const double f = std::max<std::uint32_t>(s.fps, 1);
  const double kbps = video_bitrate_kbps(W, H, s.fps, s.compression);
  double video = 0;
  switch (s.format) {
    case F::mp4:
    case F::mov: video = kbps / 1000.0; break;
    case F::mov_hevc: video = kbps / 1000.0 * 0.65; break;
    case F::mov_pro_res: video = double(W) * H * f * 5.3 / 1000000.0; break;
    case F::gif: video = (f / 30.0) * std::clamp(double(W) * H / 2073600.0, 0.15, 4.0) * 18.0; break;
    case F::fcp_xml: return 16384;
  }
  const double audio = s.format == F::gif ? 0 : 0.192;
  const double seconds = std::max(static_cast<double>(duration_ms) / 1000.0, 0.4);
  return static_cast<std::uint64_t>(std::round(seconds * (video + audio) * 1000000.0 * 0.125));
}

std::string_view format_extension(settings::ExportFormat format) {
  switch (format) {
    case settings::ExportFormat::mp4: return "mp4";
    case settings::ExportFormat::gif: return "gif";
    case settings::ExportFormat::fcp_xml: return "fcpxml";
    case settings::ExportFormat::mov:
    case settings::ExportFormat::mov_hevc:
    case settings::ExportFormat::mov_pro_res: break;
  }
  return "mov";
}

}  // namespace pivra::render_export
