// Small pure operations on the settings records: palettes, staging choices,
// presets, snapping of rates and delays, the proxy and chat addresses.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cctype>
#include <charconv>
#include <span>
#include <utility>

#include "model/project/names.h"
#include "model/project/overlay_mode.h"
#include "model/settings/settings.h"
#include "model/settings/settings_json.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace pivra::settings {
namespace {

using base::ascii_iequals;
using base::is_ascii_space;
using base::trim_space;

// The allowed value nearest to v; the lower one wins a tie.
std::uint32_t nearest_allowed(std::uint32_t v, std::span<const std::uint32_t> allowed) {
  std::uint32_t best = allowed.front();
  std::uint64_t best_dist = UINT64_MAX;
  for (std::uint32_t a : allowed) {
    std::uint64_t d = a > v ? a - v : v - a;
    if (d < best_dist) {
      best = a;
      best_dist = d;
    }
  }
  return best;
}

std::string percent_encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}


constexpr std::array<std::string_view, 8> kBuiltInPalette = {
    "#EF4444", "#F97316", "#EAB308", "#22C55E", "#06B6D4", "#3B82F6", "#A855F7", "#FFFFFF"};

// The switches with the names of the system's menu-bar items.
constexpr std::array<std::pair<bool HideMenuBarIcons::*, std::string_view>, 15> kMenuBarItems = {{
    {&HideMenuBarIcons::wifi, "WiFi"},
    {&HideMenuBarIcons::bluetooth, "Bluetooth"},
    {&HideMenuBarIcons::sound, "Sound"},
    {&HideMenuBarIcons::clock, "Clock"},
    {&HideMenuBarIcons::battery, "Battery"},
    {&HideMenuBarIcons::focus, "FocusModes"},
    {&HideMenuBarIcons::airdrop, "AirDrop"},
    {&HideMenuBarIcons::now_playing, "NowPlaying"},
    {&HideMenuBarIcons::screen_mirroring, "ScreenMirroring"},
    {&HideMenuBarIcons::display, "Display"},
    {&HideMenuBarIcons::keyboard_brightness, "KeyboardBrightness"},
    {&HideMenuBarIcons::stage_manager, "StageManager"},
    {&HideMenuBarIcons::accessibility, "AccessibilityShortcuts"},
    {&HideMenuBarIcons::hearing, "Hearing"},
    {&HideMenuBarIcons::user_switcher, "UserSwitcher"},
}};

constexpr std::array<std::pair<std::string_view, std::optional<ShotAnnotateToolPrefs> ShotAnnotateMemory::*>, 10>
    kToolSlots = {{
        {"arrow", &ShotAnnotateMemory::arrow},
        {"shape", &ShotAnnotateMemory::shape},
        {"highlighter", &ShotAnnotateMemory::highlighter},
        {"spotlight", &ShotAnnotateMemory::spotlight},
        {"mosaic", &ShotAnnotateMemory::mosaic},
        {"blur", &ShotAnnotateMemory::blur},
        {"text", &ShotAnnotateMemory::text},
        {"step", &ShotAnnotateMemory::step},
        {"pen", &ShotAnnotateMemory::pen},
        {"magnifier", &ShotAnnotateMemory::magnifier},
    }};

}  // namespace

// ------------------------------------------------------------------ editing

double EditingSettings::zoom_factor() const {
  return std::isfinite(zoom_scale) ? std::clamp(double(zoom_scale), kZoomFactorMin, kZoomFactorMax) : 1.5;
}

// ------------------------------------------------------------------ general

std::vector<std::string> GeneralSettings::annotate_palette() const {
  std::vector<std::string> out;
  for (const std::string& raw : brand_colors) {
    std::string_view c = trim_space(raw);
    while (!c.empty() && c.front() == '#') c.remove_prefix(1);
    if (c.size() != 6 || !std::all_of(c.begin(), c.end(), [](char ch) {
          return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
        }))
      continue;
    out.push_back("#" + base::ascii_upper(c));
  }
  if (out.empty()) out.assign(kBuiltInPalette.begin(), kBuiltInPalette.end());
  return out;
}

// ---------------------------------------------------------------- recording

std::vector<std::string> HideMenuBarIcons::keys_to_hide() const {
  std::vector<std::string> out;
  for (const auto& [member, name] : kMenuBarItems)
    if (this->*member) out.emplace_back(name);
  return out;
}

StageOptions RecordingSettings::stage_options() const {
  StageOptions o;
  if (hide_system_icons) o.menu_bar_item_keys = hide_menu_bar_icons.keys_to_hide();
  o.hide_desktop_icons = hide_desktop_icons;
  o.hide_dock = hide_dock;
  o.hide_menu_bar = hide_menu_bar;
  o.hide_other_apps = hide_other_apps;
  return o;
}

CameraResolution camera_max_resolution_from_value(const json::Value& v) {
  if (const std::string* s = v.as_string()) {
    const std::string lower = base::ascii_lower(*s);
    if (lower == "4k" || lower == "uhd4k" || lower == "u_hd4k") return {3840, 2160};
    if (lower == "720p" || lower == "p720") return {1280, 720};
    return {};
  }
  if (!v.as_object()) return {};
  auto side = [&](std::string_view key, std::uint32_t lo, std::uint32_t hi, std::uint32_t fallback) {
    const json::Value* m = v.get(key);
    const json::Number* n = m ? m->as_number() : nullptr;
    if (!n || n->kind != json::Number::Kind::unsigned_int) return fallback;
    return std::clamp(static_cast<std::uint32_t>(n->u & 0xFFFFFFFFu), lo, hi);
  };
  return {side("width", 160, 7680, 1920), side("height", 120, 4320, 1080)};
}

// ---------------------------------------------------------------- exporting

std::span<const std::uint32_t> export_fps_options(ExportFormat format) {
  static constexpr std::array<std::uint32_t, 5> kGif = {10, 12, 15, 20, 24};
  static constexpr std::array<std::uint32_t, 2> kMovie = {30, 60};
  if (format == ExportFormat::gif) return kGif;
  return kMovie;
}

std::uint32_t fit_export_fps(ExportFormat format, std::uint32_t fps) {
  const auto allowed = export_fps_options(format);
  if (std::find(allowed.begin(), allowed.end(), fps) != allowed.end()) return fps;
  return format == ExportFormat::gif && fps >= 30 ? 15 : nearest_allowed(fps, allowed);
}

void QuickExportSettings::normalize_fps() { fps = fit_export_fps(format, fps); }

std::uint32_t clamp_region_record_delay(std::uint32_t secs) {
  static constexpr std::array<std::uint32_t, 4> kDelays = {0, 3, 5, 10};
  return nearest_allowed(secs, kDelays);
}

std::uint32_t clamp_region_record_fps_for(std::uint32_t fps, RegionRecordFormat format) {
  static constexpr std::array<std::uint32_t, 5> kRates = {8, 10, 12, 15, 24};
  std::span<const std::uint32_t> allowed(kRates);
  if (format == RegionRecordFormat::gif) allowed = allowed.first(4);
  return nearest_allowed(fps, allowed);
}

std::optional<ShotExportFormat> shot_export_format_from_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.empty() || !base::is_valid_utf8(ext)) return std::nullopt;
  if (ascii_iequals(ext, "png")) return ShotExportFormat::png;
  if (ascii_iequals(ext, "webp")) return ShotExportFormat::webp;
  if (ascii_iequals(ext, "jpg") || ascii_iequals(ext, "jpeg")) return ShotExportFormat::jpeg;
  if (ascii_iequals(ext, "gif")) return ShotExportFormat::gif;
  return std::nullopt;
}

std::optional<PipAnchor> pip_anchor_from_name(std::string_view name) {
  return project::enum_from_name<PipAnchor>(name);
}

// --------------------------------------------------------------- shortcuts

std::string default_shortcut_palette() { return "cmd-shift-p"; }

// -------------------------------------------------------- fixed-size presets

void ScreenshotSettings::upsert_fixed_size_preset(const FixedSizePreset& preset) {
  auto it = std::find_if(fixed_size_presets.begin(), fixed_size_presets.end(),
                         [&](const FixedSizePreset& p) { return p.id == preset.id; });
  if (it != fixed_size_presets.end()) *it = preset;
  else fixed_size_presets.push_back(preset);
}

void ScreenshotSettings::remove_fixed_size_preset(std::string_view id) {
  std::erase_if(fixed_size_presets, [&](const FixedSizePreset& p) { return p.id == id; });
  if (default_fixed_size_preset_id == id) default_fixed_size_preset_id.reset();
}

std::optional<FixedSizePreset> ScreenshotSettings::default_fixed_size_preset() const {
  if (!default_fixed_size_preset_id) return std::nullopt;
  for (const FixedSizePreset& p : fixed_size_presets)
    if (p.id == *default_fixed_size_preset_id) return p;
  return std::nullopt;
}

void ScreenshotSettings::set_default_fixed_size_preset(const std::optional<std::string>& id) {
  if (!id) {
    default_fixed_size_preset_id.reset();
    return;
  }
  for (const FixedSizePreset& p : fixed_size_presets)
    if (p.id == *id) {
      default_fixed_size_preset_id = *id;
      return;
    }
}

// --------------------------------------------------------- annotation memory

std::optional<ShotAnnotateToolPrefs>* ShotAnnotateMemory::slot(std::string_view tool) {
  for (const auto& [name, member] : kToolSlots)
    if (name == tool) return &(this->*member);
  return nullptr;
}

std::optional<ShotAnnotateToolPrefs> ShotAnnotateMemory::get(std::string_view tool) const {
  auto* s = const_cast<ShotAnnotateMemory*>(this)->slot(tool);
  return s ? *s : std::nullopt;
}

bool ShotAnnotateMemory::set(std::string_view tool, const ShotAnnotateToolPrefs& prefs) {
  auto* s = slot(tool);
  if (!s || *s == prefs) return false;
  *s = prefs;
  return true;
}

bool ShotAnnotateMemory::is_empty() const {
  for (const auto& [name, member] : kToolSlots)
    if ((this->*member).has_value()) return false;
  return !watermark.has_value();
}

ShotAnnotateToolPrefs ShotAnnotateToolPrefs::from_layer(OverlayMode mode,
                                                        const overlay::OverlayLayer& layer) {
  ShotAnnotateToolPrefs p;
  const overlay::OverlayModeInfo& info = overlay::mode_info(mode);
  auto keeps = [&](overlay::ToolMemory group) { return (info.remembered & group) != 0; };
  const overlay::OverlayContent& content = layer.view();
  if (keeps(overlay::remember_color)) p.color = layer.color.to_hex();
  if (keeps(overlay::remember_stroke_px)) p.stroke_px = layer.stroke_px;
  if (keeps(overlay::remember_opacity)) p.opacity = layer.opacity;
  if (keeps(overlay::remember_stroke_style))
    p.stroke_style = layer.dashed ? OverlayStrokeStyle::dashed : layer.stroke_style;
  if (keeps(overlay::remember_arrow)) {
    p.arrow_head = layer.arrow_head;
    p.both_ends = layer.both_ends;
    p.path_kind = layer.path_kind;
  }
  if (keeps(overlay::remember_shape)) {
    p.shape = layer.shape;
    p.fill = info.filled;
    p.round = layer.round;
    p.polygon_sides = layer.polygon_sides;
  }
  if (keeps(overlay::remember_text)) {
    p.text_size = content.text_size.value_or(layer.stroke_px);
    p.text_bold = content.text_bold;
    p.text_bg = content.text_bg_color.has_value();
    if (content.text_bg_color) p.text_bg_color = content.text_bg_color->to_hex();
    p.text_bg_radius_px = content.text_bg_radius_px.value_or(6.0f);
    if (!content.font.empty()) p.font = content.font;
  }
  if (keeps(overlay::remember_mosaic)) {
    p.mosaic_style = content.mosaic_style;
    p.mosaic_cell = content.mosaic_cell;
  }
  if (keeps(overlay::remember_highlight)) p.highlight_style = content.highlight_style;
  if (keeps(overlay::remember_step)) {
    p.step_style = content.step_style;
    p.step_size = layer.size;
    if (content.text_color) {
      p.step_text_color = content.text_color->to_hex();
    } else {
      const std::uint32_t c = layer.color.is_transparent() ? 0 : layer.color.value & 0xFFFFFF;
      const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      p.step_text_color = (299 * r + 587 * g + 114 * b) / 256 > 624 ? "#1C1C1E" : "#FFFFFF";
    }
  }
  if (keeps(overlay::remember_blur)) p.blur_radius = content.blur_radius;
  if (keeps(overlay::remember_magnify))
    p.magnify = std::clamp(content.magnify.value_or(2.0f), 1.5f, 8.0f);
  if (keeps(overlay::remember_spotlight)) {
    p.spotlight_opacity = layer.opacity;
    p.spotlight_blur = content.blur_radius;
  }
  return p;
}

// -------------------------------------------------------------- services

namespace {

// A port typed into the host field with its host ("proxy.example.com:3128",
// "[::1]:1080"): the host alone and that port. A bare IPv6 address (two
// colons or more) has none.
std::pair<std::string_view, std::optional<std::uint16_t>> split_typed_port(std::string_view h) {
  std::size_t colon = std::string_view::npos;
  if (h.front() == '[') {
    const std::size_t close = h.find(']');
    if (close != std::string_view::npos && close + 1 < h.size() && h[close + 1] == ':') colon = close + 1;
  } else if (std::count(h.begin(), h.end(), ':') == 1) {
    colon = h.find(':');
  }
  if (colon == std::string_view::npos) return {h, std::nullopt};
  const std::string_view digits = h.substr(colon + 1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
    return {h, std::nullopt};  // left whole: the address then fails to parse and says so
  return {h.substr(0, colon), static_cast<std::uint16_t>(value)};
}

}  // namespace

std::optional<std::string> ProxySettings::uri() const {
  if (kind == ProxyKind::off) return std::nullopt;
  const auto [h, typed_port] = split_typed_port(trim_space(host));
  if (h.empty()) return std::nullopt;
  const std::string_view scheme = kind == ProxyKind::socks5 ? "socks5" : "http";
  const std::string host_part =
      h.find(':') != std::string_view::npos && h.front() != '['
          ? fmt::format("[{}]", h)
          : std::string(h);
  const std::uint16_t p = typed_port ? *typed_port : port != 0 ? port : (kind == ProxyKind::socks5 ? 1080 : 8080);
  std::string_view user = trim_space(username);
  if (user.empty()) return fmt::format("{}://{}:{}", scheme, host_part, p);
  return fmt::format("{}://{}:{}@{}:{}", scheme, percent_encode(user), percent_encode(password),
                     host_part, p);
}

std::optional<std::string> ProxySettings::display_uri() const {
  ProxySettings anonymous = *this;
  anonymous.username.clear();
  anonymous.password.clear();
  return anonymous.uri();
}

std::string AiChatSettings::resolved_base_url() const {
  std::string_view b = trim_space(base_url);
  while (!b.empty() && (b.back() == '/' || is_ascii_space(b.back()))) b.remove_suffix(1);
  if (b.empty()) return std::string(kOpenAiBaseUrl);
  return std::string(b);
}

std::string AiChatSettings::resolved_model() const {
  std::string_view m = trim_space(model);
  if (!m.empty()) return std::string(m);
  switch (provider) {
    case AiProvider::open_ai: return "gpt-4o";
    case AiProvider::anthropic: return "claude-sonnet-4-5";
    case AiProvider::off: break;
  }
  return {};
}

bool AiChatSettings::key_sent_in_clear() const {
  if (provider != AiProvider::open_ai) return false;
  const std::string url = resolved_base_url();
  return !ascii_iequals(std::string_view(url).substr(0, std::min<std::size_t>(8, url.size())),
                  "https://");
}

}  // namespace pivra::settings
