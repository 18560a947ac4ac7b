#pragma once
// The style records of an edit decision: automatic zoom, canvas background,
// cursor, camera bubble, captions, keystroke overlay and audio mix. The
// background, cursor, camera, captions, keystroke and audio records also
// travel in style presets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "store/keystroke.h"
#include "model/project/finite.h"
#include "model/project/overlay_layer.h"
#include "model/project/style_values.h"
#include "model/project/timeline.h"
#include "json/record.h"

namespace pivra::project {

inline std::string default_bg_color2() { return "#3A2A6A"; }
inline std::string default_caption_bg() { return "#16161A"; }
inline std::string default_keystroke_color() { return "#FFFFFF"; }
inline std::string default_keystroke_bg() { return "#000000"; }

enum class ZoomMotion : std::uint8_t { focused, smooth, snippy };
PIVRA_ENUM(ZoomMotion, "ZoomMotion", variant(ZoomMotion::focused, "focused"),
           variant(ZoomMotion::smooth, "smooth"), variant(ZoomMotion::snippy, "snippy"));

struct AutoZoomStyle {
  double zoom = 2.0;
  std::uint64_t idle_ms = 1000;
  std::uint64_t min_interval_ms = 30000;
  double move_threshold = 0.05;
  std::uint64_t zoom_out_delay_ms = 200;
  ZoomMotion motion = ZoomMotion::smooth;
  ZoomEffect effect = ZoomEffect::camera;
  bool blur_cursor = false;
  bool blur_screen = false;
  bool blur_zoom = false;
  Cinematic3d cinematic = Cinematic3d::none;
  bool operator==(const AutoZoomStyle&) const = default;
};
PIVRA_RECORD(AutoZoomStyle, "AutoZoomStyle", field("zoom", &AutoZoomStyle::zoom, defaulted),
             field("idle_ms", &AutoZoomStyle::idle_ms, defaulted),
             field("min_interval_ms", &AutoZoomStyle::min_interval_ms, defaulted),
             field("move_threshold", &AutoZoomStyle::move_threshold, defaulted),
             field("zoom_out_delay_ms", &AutoZoomStyle::zoom_out_delay_ms, defaulted),
             field("motion", &AutoZoomStyle::motion, defaulted),
             field("effect", &AutoZoomStyle::effect, defaulted),
             field("blur_cursor", &AutoZoomStyle::blur_cursor, defaulted),
             field("blur_screen", &AutoZoomStyle::blur_screen, defaulted),
             field("blur_zoom", &AutoZoomStyle::blur_zoom, defaulted),
             field("cinematic", &AutoZoomStyle::cinematic, defaulted));

enum class BackgroundFill : std::uint8_t { solid, gradient, wallpaper, image, transparent, blur };
enum class WallpaperPack : std::uint8_t { star, macos, spring, sunset, radial, unsplash };
enum class ImageFit : std::uint8_t { cover, contain };
enum class BackgroundAlign : std::uint8_t {
  top_left, top_center, top_right, middle_left, center, middle_right, bottom_left,
  bottom_center, bottom_right
};
PIVRA_ENUM(BackgroundFill, "BackgroundFill", variant(BackgroundFill::solid, "solid"),
           variant(BackgroundFill::gradient, "gradient"),
           variant(BackgroundFill::wallpaper, "wallpaper"), variant(BackgroundFill::image, "image"),
           variant(BackgroundFill::transparent, "transparent"),
           variant(BackgroundFill::blur, "blur"));
PIVRA_ENUM(WallpaperPack, "WallpaperPack", variant(WallpaperPack::star, "star"),
           variant(WallpaperPack::macos, "macos"), variant(WallpaperPack::spring, "spring"),
           variant(WallpaperPack::sunset, "sunset"), variant(WallpaperPack::radial, "radial"),
           variant(WallpaperPack::unsplash, "unsplash"));
PIVRA_ENUM(ImageFit, "ImageFit", variant(ImageFit::cover, "cover"),
           variant(ImageFit::contain, "contain"));
PIVRA_ENUM(BackgroundAlign, "BackgroundAlign", variant(BackgroundAlign::top_left, "top_left"),
           variant(BackgroundAlign::top_center, "top_center"),
           variant(BackgroundAlign::top_right, "top_right"),
           variant(BackgroundAlign::middle_left, "middle_left"),
           variant(BackgroundAlign::center, "center"),
           variant(BackgroundAlign::middle_right, "middle_right"),
           variant(BackgroundAlign::bottom_left, "bottom_left"),
           variant(BackgroundAlign::bottom_center, "bottom_center"),
           variant(BackgroundAlign::bottom_right, "bottom_right"));

// A shadow strength given as a number (above 1 a percentage) or as a word.
float shadow_strength_from_str(std::string_view text);
float shadow_strength_from_number(float n);

struct FractionCodec {
  static constexpr std::string_view expected = "0\u20131 shadow strength, or off/soft/strong";
  template <class In>
  static json::Status read(In& in, float& out) {
    json::Value v;
    if (auto s = in.parse_value(v); !s) return s;
    if (const auto* n = v.as_number()) {
      float f = n->kind == json::Number::Kind::floating        ? static_cast<float>(n->f)
                : n->kind == json::Number::Kind::unsigned_int ? static_cast<float>(n->u)
                                                               : static_cast<float>(n->i);
      out = shadow_strength_from_number(f);
      return {};
    }
    if (const auto* s = v.as_string()) {
      out = shadow_strength_from_str(*s);
      return {};
    }
    return std::unexpected(in.fix(json::Error{json::message::invalid_type(v.describe(), expected)}));
  }
  static void write(json::Writer& w, float v) { w.f32(v); }
};

struct BackgroundStyle {
  CanvasAspect aspect = CanvasAspect::original;
  std::optional<std::string> aspect_label_key;
  BackgroundFill fill = BackgroundFill::solid;
  std::string color = "#1C1C1E";
  std::string color2 = default_bg_color2();
  std::optional<std::uint8_t> gradient_id;
  std::optional<CustomGradient> custom_gradient;
  float radius = 0;
  float canvas_radius = 0;
  float shadow = 0;
  float padding = 0;
  float inset = 0;
  std::optional<std::string> wallpaper;
  WallpaperPack wallpaper_pack = WallpaperPack::star;
  std::optional<std::string> wallpaper_key;
  bool wallpaper_random = false;
  float blur = 0;
  ImageFit image_fit = ImageFit::cover;
  BackgroundAlign align = BackgroundAlign::center;
  DeviceFrame frame = DeviceFrame::none;

  // Puts a device frame on the style, with a look that suits it when the
  // user has not shaped the style yet.
  void apply_frame(DeviceFrame next);
  bool operator==(const BackgroundStyle&) const = default;
};
PIVRA_RECORD(BackgroundStyle, "BackgroundStyle",
             field("aspect", &BackgroundStyle::aspect, defaulted),
             field("aspect_label_key", &BackgroundStyle::aspect_label_key, defaulted).skip_if_none(),
             field("fill", &BackgroundStyle::fill, defaulted),
             field("color", &BackgroundStyle::color, defaulted),
             field("color2", &BackgroundStyle::color2, defaulted),
             field("gradient_id", &BackgroundStyle::gradient_id, defaulted).skip_if_none(),
             field("custom_gradient", &BackgroundStyle::custom_gradient, defaulted).skip_if_none(),
             field("radius", &BackgroundStyle::radius, defaulted),
             field("canvas_radius", &BackgroundStyle::canvas_radius, defaulted),
             field("shadow", &BackgroundStyle::shadow, defaulted).via<FractionCodec>(),
             field("padding", &BackgroundStyle::padding, defaulted),
             field("inset", &BackgroundStyle::inset, defaulted),
             field("wallpaper", &BackgroundStyle::wallpaper, defaulted),
             field("wallpaper_pack", &BackgroundStyle::wallpaper_pack, defaulted),
             field("wallpaper_key", &BackgroundStyle::wallpaper_key, defaulted),
             field("wallpaper_random", &BackgroundStyle::wallpaper_random, defaulted),
             field("blur", &BackgroundStyle::blur, defaulted),
             field("image_fit", &BackgroundStyle::image_fit, defaulted),
             field("align", &BackgroundStyle::align, defaulted),
             field("frame", &BackgroundStyle::frame, defaulted));

struct CursorStyle {
  bool visible = true;
  CursorKind kind = CursorKind::system;
  std::string color = "#8B7CF6";
  float scale = 4.0f;
  bool smooth = true;
  bool click_ripple = true;
  float click_zoom = 0.35f;
  std::uint32_t hide_idle_ms = 0;
  std::optional<std::string> custom;
  bool operator==(const CursorStyle&) const = default;
};
PIVRA_RECORD(CursorStyle, "CursorStyle", field("visible", &CursorStyle::visible, defaulted),
             field("kind", &CursorStyle::kind, defaulted),
             field("color", &CursorStyle::color, defaulted),
             field("scale", &CursorStyle::scale, defaulted),
             field("smooth", &CursorStyle::smooth, defaulted),
             field("click_ripple", &CursorStyle::click_ripple, defaulted),
             field("click_zoom", &CursorStyle::click_zoom, defaulted),
             field("hide_idle_ms", &CursorStyle::hide_idle_ms, defaulted),
             field("custom", &CursorStyle::custom, defaulted).skip_if_none());

enum class PipCorner : std::uint8_t { bottom_right, bottom_left, top_right, top_left };
enum class PipAnchor : std::uint8_t {
  top_left, top_center, top_right, middle_left, middle_right, bottom_left, bottom_center,
  bottom_right
};
PIVRA_ENUM(PipCorner, "PipCorner", variant(PipCorner::bottom_right, "bottom_right"),
           variant(PipCorner::bottom_left, "bottom_left"),
           variant(PipCorner::top_right, "top_right"), variant(PipCorner::top_left, "top_left"));
PIVRA_ENUM(PipAnchor, "PipAnchor", variant(PipAnchor::top_left, "top_left"),
           variant(PipAnchor::top_center, "top_center"),
           variant(PipAnchor::top_right, "top_right"),
           variant(PipAnchor::middle_left, "middle_left"),
           variant(PipAnchor::middle_right, "middle_right"),
           variant(PipAnchor::bottom_left, "bottom_left"),
           variant(PipAnchor::bottom_center, "bottom_center"),
           variant(PipAnchor::bottom_right, "bottom_right"));

struct PipPlacement {
  PipAnchor anchor = PipAnchor::bottom_right;
  std::optional<std::array<float, 2>> offset;
  bool operator==(const PipPlacement&) const = default;
};
PIVRA_RECORD(PipPlacement, "PipPlacement", field("anchor", &PipPlacement::anchor, defaulted),
             field("offset", &PipPlacement::offset, defaulted));

struct CameraPipStyle {
  PipCorner corner = PipCorner::bottom_right;
  float size = 0.22f;
  bool round = false;
  bool mirror = false;
  std::string border = default_keystroke_color();
  bool border_enabled = true;
  float border_width = 2.5f;
  overlay::OverlayStrokeStyle border_style = overlay::OverlayStrokeStyle::solid;
  std::optional<PipPlacement> placement;
  PipAppearance appearance = PipAppearance::free;
  bool remove_bg = false;
  float corner_radius = 10.0f;
  float shadow = 0.45f;
  bool operator==(const CameraPipStyle&) const = default;
};
PIVRA_RECORD(CameraPipStyle, "CameraPipStyle",
             field("corner", &CameraPipStyle::corner, defaulted),
             field("size", &CameraPipStyle::size, defaulted),
             field("round", &CameraPipStyle::round, defaulted),
             field("mirror", &CameraPipStyle::mirror, defaulted),
             field("border", &CameraPipStyle::border, defaulted),
             field("border_enabled", &CameraPipStyle::border_enabled, defaulted),
             field("border_width", &CameraPipStyle::border_width, defaulted),
             field("border_style", &CameraPipStyle::border_style, defaulted),
             field("placement", &CameraPipStyle::placement, defaulted),
             field("appearance", &CameraPipStyle::appearance, defaulted),
             field("remove_bg", &CameraPipStyle::remove_bg, defaulted),
             field("corner_radius", &CameraPipStyle::corner_radius, defaulted),
             field("shadow", &CameraPipStyle::shadow, defaulted));

enum class CaptionPosition : std::uint8_t { top, center, bottom };
PIVRA_ENUM(CaptionPosition, "CaptionPosition", variant(CaptionPosition::top, "top"),
           variant(CaptionPosition::center, "center"),
           variant(CaptionPosition::bottom, "bottom"));

struct CaptionsStyle {
  bool visible = false;
  CaptionPosition position = CaptionPosition::bottom;
  float size = 16.0f;
  std::string font = "Helvetica";
  std::string color = default_keystroke_color();
  std::string bg = default_caption_bg();
  float bg_opacity = 0.7f;
  bool word_highlight = false;
  bool operator==(const CaptionsStyle&) const = default;
};
PIVRA_RECORD(CaptionsStyle, "CaptionsStyle", field("visible", &CaptionsStyle::visible, defaulted),
             field("position", &CaptionsStyle::position, defaulted),
             field("size", &CaptionsStyle::size, defaulted),
             field("font", &CaptionsStyle::font, defaulted),
             field("color", &CaptionsStyle::color, defaulted),
             field("bg", &CaptionsStyle::bg, defaulted),
             field("bg_opacity", &CaptionsStyle::bg_opacity, defaulted),
             field("word_highlight", &CaptionsStyle::word_highlight, defaulted));

// The keystroke overlay's records are the recording store's, which draws
// them; their file form is the edit decision's.
using store::KeystrokePosition;
using store::KeystrokeShow;
using store::KeystrokeStyle;
}  // namespace pivra::project

namespace pivra::store {
PIVRA_RECORD(KeystrokeStyle, "KeystrokeStyle",
             field("visible", &KeystrokeStyle::visible, defaulted),
             field("position", &KeystrokeStyle::position, defaulted),
             field("merge_chords", &KeystrokeStyle::merge_chords, defaulted),
             field("show", &KeystrokeStyle::show, defaulted),
             field("size", &KeystrokeStyle::size, defaulted),
             field("color", &KeystrokeStyle::color, defaulted),
             field("bg", &KeystrokeStyle::bg, defaulted),
             field("font", &KeystrokeStyle::font, defaulted),
             field("hold_ms", &KeystrokeStyle::hold_ms, defaulted));
}  // namespace pivra::store

namespace pivra::project {

struct AudioMix {
  std::optional<std::string> background_music;
  float mic_volume = 1.0f;
  float sys_volume = 1.0f;
  float music_volume = 0.35f;
  bool voice_ducking = false;
  std::uint64_t fade_in_ms = 0;
  std::uint64_t fade_out_ms = 0;
  bool operator==(const AudioMix&) const = default;
};
PIVRA_RECORD(AudioMix, "AudioMix",
             field("background_music", &AudioMix::background_music, defaulted),
             field("mic_volume", &AudioMix::mic_volume, defaulted),
             field("sys_volume", &AudioMix::sys_volume, defaulted),
             field("music_volume", &AudioMix::music_volume, defaulted),
             field("voice_ducking", &AudioMix::voice_ducking, defaulted),
             field("fade_in_ms", &AudioMix::fade_in_ms, defaulted).skip_if([](const std::uint64_t& v) {
               return v == 0;
             }),
             field("fade_out_ms", &AudioMix::fade_out_ms, defaulted)
                 .skip_if([](const std::uint64_t& v) { return v == 0; }));

// The read form of an audio mix: older files give one `source_volume` for
// both recorded tracks.
struct AudioMixRaw {
  std::optional<std::string> background_music;
  std::optional<float> source_volume;
  std::optional<float> mic_volume;
  std::optional<float> sys_volume;
  float music_volume = 0.35f;
  bool voice_ducking = false;
  std::uint64_t fade_in_ms = 0;
  std::uint64_t fade_out_ms = 0;

  AudioMix mix() const;
};
PIVRA_RECORD(AudioMixRaw, "Raw",
             field("background_music", &AudioMixRaw::background_music, defaulted),
             field("source_volume", &AudioMixRaw::source_volume, defaulted),
             field("mic_volume", &AudioMixRaw::mic_volume, defaulted),
             field("sys_volume", &AudioMixRaw::sys_volume, defaulted),
             field("music_volume", &AudioMixRaw::music_volume, defaulted),
             field("voice_ducking", &AudioMixRaw::voice_ducking, defaulted),
             field("fade_in_ms", &AudioMixRaw::fade_in_ms, defaulted),
             field("fade_out_ms", &AudioMixRaw::fade_out_ms, defaulted));

struct AudioMixCodec {
  template <class In>
  static json::Status read(In& in, AudioMix& out) {
    AudioMixRaw raw;
    if (auto s = json::read(in, raw); !s) return s;
    out = raw.mix();
    return {};
  }
  static void write(json::Writer& w, const AudioMix& v);  // in style_records.cpp, instantiated once
};
AudioMixCodec pivra_json_codec(std::type_identity<AudioMix>);

// A saved look, applied to any project.
struct PresetStyle {
  bool auto_zoom = true;
  bool camera_enabled = true;
  BackgroundStyle bg;
  CursorStyle cursor;
  CameraPipStyle camera_pip;
  CaptionsStyle captions;
  KeystrokeStyle keystroke;
  AudioMix audio;
  bool operator==(const PresetStyle&) const = default;
};
PIVRA_RECORD(PresetStyle, "PresetStyle", field("auto_zoom", &PresetStyle::auto_zoom, defaulted),
             field("camera_enabled", &PresetStyle::camera_enabled, defaulted),
             field("bg", &PresetStyle::bg, defaulted),
             field("cursor", &PresetStyle::cursor, defaulted),
             field("camera_pip", &PresetStyle::camera_pip, defaulted),
             field("captions", &PresetStyle::captions, defaulted),
             field("keystroke", &PresetStyle::keystroke, defaulted),
             field("audio", &PresetStyle::audio, defaulted));

struct StylePreset {
  std::string id;
  std::string name;
  std::uint64_t created_ms = 0;
  PresetStyle style;
  bool operator==(const StylePreset&) const = default;
};
PIVRA_RECORD(StylePreset, "StylePreset", field("id", &StylePreset::id, required),
             field("name", &StylePreset::name, required),
             field("created_ms", &StylePreset::created_ms, defaulted),
             field("style", &StylePreset::style, required));

}  // namespace pivra::project
