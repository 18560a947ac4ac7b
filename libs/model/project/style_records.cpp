#include "model/project/style_records.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace pivra::project {

namespace {
constexpr float kUnreadableShadow = 0.4f;

// A whole text as one decimal float: sign, digits with an optional point and
// exponent, or inf, infinity, nan in any case; nothing else.
std::optional<float> parse_float_text(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double d = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: huge magnitudes overflow, tiny ones vanish.
    auto e = body.find_first_of("eE");
    d = (e != std::string_view::npos && body.substr(e + 1).starts_with('-')) ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  float v = std::fabs(d) > std::numeric_limits<float>::max() && std::isfinite(d)
                ? static_cast<float>(std::copysign(HUGE_VAL, d))
                : static_cast<float>(d);
  return negative ? -v : v;
}
}  // namespace

float shadow_strength_from_number(float n) {
  if (std::isnan(n)) return kUnreadableShadow;
  if (n > 1) return std::min(n / 100.0f, 1.0f);
  return std::max(n, 0.0f);
}

float shadow_strength_from_str(std::string_view text) {
  if (text == "off") return 0.0f;
  if (text == "soft") return 0.4f;
  if (text == "strong") return 1.0f;
  auto v = parse_float_text(text);
  if (!v) return kUnreadableShadow;
  return shadow_strength_from_number(*v);
}

void BackgroundStyle::apply_frame(DeviceFrame next) {
  bool shaped = radius >= 0.5f || padding >= 0.01f;
  if (frame != DeviceFrame::none || next == DeviceFrame::none || shaped) {
    frame = next;
    return;
  }
  frame = next;
  if (shadow >= 0.02f) return;
  struct Look {
    float radius, shadow, padding;
  };
  Look look{};
  switch (next) {
    case DeviceFrame::mac_window: look = {10, 0.35f, 0.07f}; break;
    case DeviceFrame::iphone: look = {24, 0.42f, 0.10f}; break;
    case DeviceFrame::ipad: look = {18, 0.38f, 0.08f}; break;
    case DeviceFrame::chrome:
    case DeviceFrame::safari: look = {8, 0.32f, 0.07f}; break;
    case DeviceFrame::none: return;
  }
  radius = look.radius;
  shadow = look.shadow;
  padding = look.padding;
}

AudioMix AudioMixRaw::mix() const {
  AudioMix m;
  float base = source_volume.value_or(1.0f);
  m.background_music = background_music;
  m.mic_volume = mic_volume.value_or(base);
  m.sys_volume = sys_volume.value_or(base);
  m.music_volume = music_volume;
  m.voice_ducking = voice_ducking;
  m.fade_in_ms = fade_in_ms;
  m.fade_out_ms = fade_out_ms;
  return m;
}

void AudioMixCodec::write(json::Writer& w, const AudioMix& v) {
  json::write_record(pivra_json_record(std::type_identity<AudioMix>{}), w, v);
}

}  // namespace pivra::project
