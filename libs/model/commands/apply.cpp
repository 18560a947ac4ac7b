#include "model/commands/apply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "model/commands/readers.h"
#include "model/commands/records.h"
#include "model/project/clip_ops.h"
#include "model/project/names.h"
#include "model/settings/settings.h"
#include "base/saturating.h"

namespace pivra::command {

namespace {

using project::EditDecision;
using project::TimelineClip;

struct Context {
  EditDecision& edit;
  const project::Project& project;
  const asset::AssetLibrary* assets;
  const project::RecordingStore& store;
  const json::Value& args;
  // The arguments as the caller gave them, for the host requests.
  const json::Value& raw_args;
  std::string_view op;
};

using Result = std::expected<ApplyOutcome, HostError>;

json::Value ok_reply(bool ok) {
  json::Object o;
  o.insert_or_assign("ok", json::Value(ok));
  return json::Value(std::move(o));
}

json::Object& obj(json::Value& v) { return *v.as_object(); }

json::Value u64(std::uint64_t v) { return json::Value::unsigned_int(v); }

ApplyOutcome changed(json::Value result) { return ApplyOutcome{std::move(result), true, false}; }
ApplyOutcome view_changed(json::Value result) { return ApplyOutcome{std::move(result), false, true}; }
ApplyOutcome nothing(json::Value result) { return ApplyOutcome{std::move(result), false, false}; }

template <class List>
std::uint64_t next_id(const List& items) {
  std::uint64_t max = 0;
  for (const auto& i : items) max = std::max(max, i.id);
  return items.empty() ? 1 : base::add_sat(max, 1);
}

json::Value clips_reply(bool ok, const std::vector<TimelineClip>& clips) {
  json::Value r = ok_reply(ok);
  obj(r).insert_or_assign("clips", clip_records(clips));
  return r;
}

// An empty clip list gets the first clips over the whole recording but its pauses.
void seed_clips(Context& cx) {
  if (!cx.edit.clips.empty() || !cx.project.bundle_dir) return;
  auto duration = project::peek_event_duration_ms(*cx.project.bundle_dir, cx.store);
  if (!duration || *duration == 0) return;
  cx.edit.clips = project::first_clips(*duration, cx.project.manifest.pauses);
}

// The recording's length, which every time a command names is held to (as
// the editor's own controls hold theirs): its events' length, or the clips'
// where the editor found the movies longer (it fits the clips to them on
// opening); none when neither is known.
std::optional<std::uint64_t> take_length(const Context& cx) {
  std::uint64_t length = 0;
  for (const auto& c : cx.edit.clips) length = std::max(length, c.end_ms);
  if (cx.project.bundle_dir)
    length = std::max(length, project::peek_event_duration_ms(*cx.project.bundle_dir, cx.store).value_or(0));
  return length > 0 ? std::optional(length) : std::nullopt;
}

std::expected<void, HostError> within_take(const Context& cx, std::string_view key, std::uint64_t ms) {
  const auto length = take_length(cx);
  if (length && ms > *length)
    return std::unexpected(HostError::invalid_argument(
        fmt::format("{} {} ms lies past the end of the recording ({} ms)", key, ms, *length)));
  return {};
}

// The range a command names under "start" and "end": on the source clock,
// inside the recording, the end after the start (or at it, for a point).
std::expected<std::pair<std::uint64_t, std::uint64_t>, HostError> read_range(const Context& cx, bool point = false) {
  auto start = read_source_time(cx.args, "start", fmt::format("{}.start", cx.op));
  if (!start) return std::unexpected(start.error());
  auto end = read_source_time(cx.args, "end", fmt::format("{}.end", cx.op));
  if (!end) return std::unexpected(end.error());
  if (point ? *end < *start : *end <= *start)
    return std::unexpected(HostError::invalid_argument(point ? "end must not come before start" : "end must be greater than start"));
  if (auto in = within_take(cx, "end", *end); !in) return std::unexpected(in.error());
  return std::pair{*start, *end};
}

// ------------------------------------------------------------ timeline

Result timeline_split(Context& cx) {
  auto at = read_source_time(cx.args, "at", cx.op);
  if (!at) return std::unexpected(at.error());
  seed_clips(cx);
  auto& clips = cx.edit.clips.edit();
  auto holder = std::find_if(clips.begin(), clips.end(),
                             [&](const TimelineClip& c) { return c.start_ms <= *at && *at < c.end_ms; });
  std::optional<std::size_t> k;
  if (holder != clips.end()) k = static_cast<std::size_t>(holder - clips.begin());
  if (!project::split_clip_at(clips, *at)) return nothing(clips_reply(false, clips));
  if (k)
    for (auto& t : cx.edit.transitions.edit())
      if (t.boundary >= *k) t.boundary = base::add_sat(t.boundary, 1);
  ApplyOutcome out = changed(clips_reply(true, clips));
  out.split_clip = k;
  return out;
}

Result timeline_trim_side(Context& cx, bool before) {
  auto at = read_source_time(cx.args, "at", cx.op);
  if (!at) return std::unexpected(at.error());
  seed_clips(cx);
  bool did = before ? project::trim_clips_before(cx.edit.clips.edit(), cx.edit.transitions.edit(), *at)
                    : project::trim_clips_after(cx.edit.clips.edit(), cx.edit.transitions.edit(), *at);
  return did ? changed(clips_reply(true, cx.edit.clips)) : nothing(clips_reply(false, cx.edit.clips));
}

Result timeline_trim(Context& cx) {
  auto range = read_range(cx);
  if (!range) return std::unexpected(range.error());
  const auto [start, end] = *range;
  auto index = read_required_whole(cx.args, "clip_index");
  if (!index) return std::unexpected(index.error());
  if (*index >= cx.edit.clips.size())
    return std::unexpected(HostError::invalid_argument(fmt::format("clip_index {} does not exist", *index)));
  auto& clip = cx.edit.clips.edit(*index);
  clip.start_ms = start;
  clip.end_ms = end;
  json::Value r = ok_reply(true);
  obj(r).insert_or_assign("clip", clip_record(clip));
  return changed(std::move(r));
}

Result playhead_set(Context& cx) {
  auto at = read_source_time(cx.args, "at", cx.op);
  if (!at) return std::unexpected(at.error());
  if (auto in = within_take(cx, "at", *at); !in) return std::unexpected(in.error());
  cx.edit.view.playhead_ms = *at;
  json::Value r = ok_reply(true);
  obj(r).insert_or_assign("playhead_ms", u64(*at));
  return view_changed(std::move(r));
}

Result host_request(Context& cx) {
  json::Value r = ok_reply(true);
  obj(r).insert_or_assign("op", json::Value(std::string(cx.op)));
  obj(r).insert_or_assign("params", cx.raw_args);
  return view_changed(std::move(r));
}

// ---------------------------------------------------------- zoom, style

constexpr double kDefaultZoomScale = 1.6;
constexpr std::uint32_t kZoomFeatherMs = 280;

Result zoom_set(Context& cx) {
  auto range = read_range(cx);
  if (!range) return std::unexpected(range.error());
  const auto [start, end_ms] = *range;
  auto scale_arg = read_f64(cx.args, "scale");
  if (!scale_arg) return std::unexpected(scale_arg.error());
  const double scale = scale_arg->value_or(kDefaultZoomScale);
  // The zoom slider's own range.
  if (!(scale >= project::kMinZoomScale && scale <= project::kMaxZoomScale))
    return std::unexpected(HostError::invalid_argument(
        fmt::format("scale must be from {} to {}", project::kMinZoomScale, project::kMaxZoomScale)));
  auto id = read_optional_whole(cx.args, "id");
  if (!id) return std::unexpected(id.error());
  auto& zooms = cx.edit.zooms.edit();
  if (*id) {
    auto z = std::find_if(zooms.begin(), zooms.end(), [&](const auto& s) { return s.id == **id; });
    if (z == zooms.end())
      return std::unexpected(HostError::invalid_argument(fmt::format("zoom id {} does not exist", **id)));
    z->start_ms = start;
    z->end_ms = end_ms;
    z->scale = scale;
  } else {
    project::ZoomSegment z;
    z.id = next_id(zooms);
    z.start_ms = start;
    z.end_ms = end_ms;
    z.scale = scale;
    z.feather_in_ms = kZoomFeatherMs;
    z.feather_out_ms = kZoomFeatherMs;
    z.manual = true;
    z.enabled = true;
    zooms.push_back(z);
  }
  json::Value r = ok_reply(true);
  obj(r).insert_or_assign("zooms", zoom_records(zooms));
  return changed(std::move(r));
}

template <class List>
Result delete_by_id(Context& cx, List& items) {
  using T = typename List::value_type;
  auto id = read_required_whole(cx.args, "id");
  if (!id) return std::unexpected(id.error());
  std::size_t before = items.size();
  base::erase_if(items, [&](const T& i) { return i.id == *id; });
  if (items.size() == before) return nothing(ok_reply(false));
  return changed(ok_reply(true));
}

std::uint64_t snap_min_interval(std::uint64_t v) {
  if (v < 22500) return 15000;
  if (v < 45000) return 30000;
  return 60000;
}

#define PIVRA_TRY(var, expr)                                  \
  auto var = (expr);                                          \
  if (!var) return std::unexpected(std::move(var.error()))

Result zoom_style_set(Context& cx) {
  auto& s = cx.edit.auto_zoom_style;
  if (auto b = read_flag(cx.args, "enabled")) cx.edit.auto_zoom = *b;
  PIVRA_TRY(zoom, read_f64(cx.args, "zoom"));
  if (*zoom) s.zoom = **zoom;
  if (auto v = read_lenient_whole(cx.args, "idle_ms")) s.idle_ms = *v;
  if (auto v = read_lenient_whole(cx.args, "min_interval_ms")) s.min_interval_ms = *v;
  PIVRA_TRY(threshold, read_f64(cx.args, "move_threshold"));
  if (*threshold) s.move_threshold = **threshold;
  if (auto v = read_lenient_whole(cx.args, "zoom_out_delay_ms")) s.zoom_out_delay_ms = *v;
  PIVRA_TRY(motion, read_name<project::ZoomMotion>(cx.args, "motion", "zoom motion"));
  if (*motion) s.motion = **motion;
  if (auto b = read_flag(cx.args, "blur_cursor")) s.blur_cursor = *b;
  if (auto b = read_flag(cx.args, "blur_screen")) s.blur_screen = *b;
  if (auto b = read_flag(cx.args, "blur_zoom")) s.blur_zoom = *b;
  PIVRA_TRY(cinematic, read_name<project::Cinematic3d>(cx.args, "cinematic", "cinematic 3d"));
  if (*cinematic) s.cinematic = **cinematic;
  PIVRA_TRY(effect, read_name<project::ZoomEffect>(cx.args, "effect", "zoom effect"));
  if (*effect) s.effect = **effect;
  s.zoom = std::clamp(s.zoom, 1.0, 2.0);
  s.idle_ms = std::clamp<std::uint64_t>(s.idle_ms, 100, 3000);
  s.move_threshold = std::clamp(s.move_threshold, 0.01, 0.4);
  s.zoom_out_delay_ms = std::clamp<std::uint64_t>(s.zoom_out_delay_ms, 50, 1500);
  s.min_interval_ms = snap_min_interval(s.min_interval_ms);
  return changed(ok_reply(true));
}

Result cursor_set(Context& cx) {
  auto& c = cx.edit.cursor;
  if (auto b = read_flag(cx.args, "visible")) c.visible = *b;
  if (auto kind = read_text(cx.args, "kind")) {
    auto k = project::cursor_kind_from_name(*kind);
    if (!k) return std::unexpected(HostError::invalid_argument(fmt::format("unknown cursor kind: {}", *kind)));
    c.kind = *k;
  }
  PIVRA_TRY(color, read_color(cx.args, "color"));
  if (*color) c.color = **color;
  PIVRA_TRY(scale, read_f32(cx.args, "scale"));
  if (*scale) c.scale = std::clamp(**scale, 0.5f, 3.0f);
  if (auto b = read_flag(cx.args, "smooth")) c.smooth = *b;
  PIVRA_TRY(click_zoom, read_f32(cx.args, "click_zoom"));
  if (*click_zoom) {
    c.click_zoom = std::clamp(**click_zoom, 0.0f, 1.0f);
    c.click_ripple = c.click_zoom > 0.005f;
  }
  return changed(ok_reply(true));
}

Result background_set(Context& cx) {
  auto& bg = cx.edit.bg;
  PIVRA_TRY(aspect, read_name<project::CanvasAspect>(cx.args, "aspect", "canvas aspect"));
  if (*aspect) {
    bg.aspect = **aspect;
    bg.aspect_label_key.reset();
  }
  PIVRA_TRY(fill, read_name<project::BackgroundFill>(cx.args, "fill", "background fill"));
  if (*fill) bg.fill = **fill;
  PIVRA_TRY(color, read_color(cx.args, "color"));
  if (*color) bg.color = **color;
  PIVRA_TRY(color2, read_color(cx.args, "color2"));
  if (*color2) bg.color2 = **color2;
  struct Num {
    std::string_view key;
    float project::BackgroundStyle::*field;
    bool unit_range;
  };
  static constexpr Num kNumbers[] = {
      {"radius", &project::BackgroundStyle::radius, false},
      {"shadow", &project::BackgroundStyle::shadow, true},
      {"padding", &project::BackgroundStyle::padding, false},
      {"inset", &project::BackgroundStyle::inset, false},
      {"blur", &project::BackgroundStyle::blur, true},
  };
  for (const auto& n : kNumbers) {
    PIVRA_TRY(v, read_f32(cx.args, n.key));
    if (*v) bg.*(n.field) = n.unit_range ? std::clamp(**v, 0.0f, 1.0f) : **v;
  }
  PIVRA_TRY(pack, read_name<project::WallpaperPack>(cx.args, "wallpaper_pack", "wallpaper pack"));
  if (*pack) bg.wallpaper_pack = **pack;
  return changed(ok_reply(true));
}

Result device_frame_set(Context& cx) {
  auto name = read_text(cx.args, "frame");
  if (!name)
    return std::unexpected(HostError::invalid_argument("device_frame_set requires frame"));
  auto frame = project::device_frame_from_name(*name);
  if (!frame) return std::unexpected(HostError::invalid_argument(fmt::format("unknown device frame: {}", *name)));
  cx.edit.bg.apply_frame(*frame);
  return changed(ok_reply(true));
}

Result camera_pip_set(Context& cx) {
  if (auto name = read_text(cx.args, "anchor")) {
    auto anchor = settings::pip_anchor_from_name(*name);
    if (!anchor) return std::unexpected(HostError::invalid_argument(fmt::format("unknown pip anchor: {}", *name)));
    cx.edit.camera_pip.placement = project::PipPlacement{*anchor, std::nullopt};
  }
  return changed(ok_reply(true));
}

Result captions_set(Context& cx) {
  auto& c = cx.edit.captions;
  if (auto b = read_flag(cx.args, "visible")) c.visible = *b;
  PIVRA_TRY(pos, read_name<project::CaptionPosition>(cx.args, "position", "caption position"));
  if (*pos) c.position = **pos;
  PIVRA_TRY(size, read_f32(cx.args, "size"));
  if (*size) c.size = std::clamp(**size, 10.0f, 48.0f);
  return changed(ok_reply(true));
}

// ------------------------------------------- overlays, markers, b-roll

json::Value id_reply(std::uint64_t id) {
  json::Value r = ok_reply(true);
  obj(r).insert_or_assign("id", u64(id));
  return r;
}

Result overlay_add(Context& cx) {
  auto range = read_range(cx);
  if (!range) return std::unexpected(range.error());
  const auto [start, end] = *range;
  auto mode = overlay::OverlayMode::arrow;
  if (auto name = read_text(cx.args, "mode"))
    mode = overlay::overlay_mode_from_name(*name).value_or(overlay::OverlayMode::arrow);
  auto& list = cx.edit.overlays;
  std::uint64_t id = next_id(list);
  list.push_back(overlay::OverlaySegment::new_with_mode(id, start, end, mode));
  overlay::sort_overlays(list);
  return changed(id_reply(id));
}

Result create_marker(Context& cx) {
  auto range = read_range(cx, true);
  if (!range) return std::unexpected(range.error());
  const auto [start, end] = *range;
  auto kind = marker::MarkerKind::note;
  if (auto name = read_text(cx.args, "kind"))
    kind = marker::marker_kind_from_name(*name).value_or(marker::MarkerKind::note);
  auto label = read_bounded_text(cx.args, "label");
  if (!label) return std::unexpected(label.error());
  auto& list = cx.edit.markers.edit();
  std::uint64_t id = next_id(list);
  marker::Marker m = marker::Marker::make(id, kind, start, end);
  m.label = label->value_or("");
  list.push_back(std::move(m));
  marker::sort_markers(list);
  return changed(id_reply(id));
}

Result broll_add(Context& cx) {
  if (!cx.assets) return std::unexpected(HostError::invalid_argument("broll_add requires an asset library"));
  auto asset_id = read_required_whole(cx.args, "asset_id");
  if (!asset_id) return std::unexpected(asset_id.error());
  if (!cx.assets->find(*asset_id))
    return std::unexpected(HostError::invalid_argument(fmt::format("asset_id {} does not exist", *asset_id)));
  auto range = read_range(cx);
  if (!range) return std::unexpected(range.error());
  auto in = read_optional_whole(cx.args, "asset_in_ms");
  if (!in) return std::unexpected(in.error());
  auto& list = cx.edit.brolls.edit();
  broll::BrollSegment b;
  b.id = next_id(list);
  b.asset_id = *asset_id;
  std::tie(b.start_ms, b.end_ms) = *range;
  b.asset_in_ms = in->value_or(0);
  list.push_back(b);
  broll::sort_brolls(list);
  return changed(id_reply(b.id));
}

Result broll_move(Context& cx) {
  auto id = read_required_whole(cx.args, "id");
  if (!id) return std::unexpected(id.error());
  auto& list = cx.edit.brolls.edit();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.id == *id; });
  if (it == list.end())
    return std::unexpected(HostError::invalid_argument(fmt::format("broll id {} does not exist", *id)));
  auto& b = *it;
  PIVRA_TRY(start, read_optional_source_time(cx.args, "start", "broll_move.start"));
  PIVRA_TRY(end, read_optional_source_time(cx.args, "end", "broll_move.end"));
  const std::uint64_t start_ms = start->value_or(b.start_ms), end_ms = end->value_or(b.end_ms);
  if (*start || *end) {
    if (end_ms <= start_ms) return std::unexpected(HostError::invalid_argument("end must be greater than start"));
    PIVRA_TRY(within, within_take(cx, "end", end_ms));
    b.start_ms = start_ms;
    b.end_ms = end_ms;
  }
  // A start trimmed with its movie's in-point (the editor's left trim).
  PIVRA_TRY(in, read_optional_whole(cx.args, "asset_in_ms"));
  if (*in) b.asset_in_ms = **in;
  PIVRA_TRY(cx_, read_f32(cx.args, "center_x"));
  PIVRA_TRY(cy, read_f32(cx.args, "center_y"));
  if (*cx_ && *cy) b.center = {**cx_, **cy};
  PIVRA_TRY(size, read_f32(cx.args, "size"));
  if (*size) b.size = **size;
  PIVRA_TRY(opacity, read_f32(cx.args, "opacity"));
  if (*opacity) b.opacity = **opacity;
  if (auto fit = read_text(cx.args, "fit")) b.fit = *fit == "cover" ? broll::BrollFit::cover : broll::BrollFit::contain;
  b = b.clamped();
  broll::sort_brolls(list);
  return changed(ok_reply(true));
}

#undef PIVRA_TRY

// ------------------------------------------------------------ dispatch

struct Operation {
  std::string_view name;
  Result (*run)(Context&);
};

constexpr Operation kOperations[] = {
    {"timeline_split", timeline_split},
    {"timeline_trim", timeline_trim},
    {"timeline_trim_before", [](Context& cx) { return timeline_trim_side(cx, true); }},
    {"timeline_trim_after", [](Context& cx) { return timeline_trim_side(cx, false); }},
    {"playhead_set", playhead_set},
    {"export_start", host_request},
    {"transcribe_start", host_request},
    {"overlay_tool_set", host_request},
    {"export_prefs_set", host_request},
    {"zoom_set", zoom_set},
    {"zoom_disable", [](Context& cx) { return delete_by_id(cx, cx.edit.zooms); }},
    {"zoom_style_set", zoom_style_set},
    {"cursor_set", cursor_set},
    {"background_set", background_set},
    {"device_frame_set", device_frame_set},
    {"camera_pip_set", camera_pip_set},
    {"captions_set", captions_set},
    {"overlay_add", overlay_add},
    {"overlay_delete", [](Context& cx) { return delete_by_id(cx, cx.edit.overlays); }},
    {"create_marker", create_marker},
    {"broll_add", broll_add},
    {"broll_move", broll_move},
    {"broll_delete", [](Context& cx) { return delete_by_id(cx, cx.edit.brolls); }},
};

}  // namespace

std::expected<ApplyOutcome, HostError> apply(project::Project& project, const asset::AssetLibrary* assets,
                                             const Command& command, const project::RecordingStore& store) {
  std::string_view op = canon_op(command.op);
  const Operation* operation = nullptr;
  for (const auto& o : kOperations)
    if (o.name == op) operation = &o;
  if (!operation) return std::unexpected(HostError::invalid_argument(fmt::format("unknown command: {}", op)));

  static const json::Value kNoArgs{json::Object{}};
  const json::Value& args = command.args.as_object() ? command.args : kNoArgs;
  EditDecision draft = project.edit;
  Context cx{draft, project, assets, store, args, command.args, op};
  auto outcome = operation->run(cx);
  if (!outcome) return outcome;
  if (outcome->changed || outcome->view_changed) project.edit = std::move(draft);
  return outcome;
}

std::expected<ApplyOutcome, HostError> apply(project::Project& project, const asset::AssetLibrary* assets,
                                             const Command& command) {
  static const project::BundleRecordingStore store;
  return apply(project, assets, command, store);
}

}  // namespace pivra::command
