#include "export/render_export.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "model/project/clip_ops.h"
#include "model/project/project.h"
#include "render/keystroke_draw.h"
#include "render/output_timeline.h"
#include "store/keystroke.h"

namespace pivra::render_export {
namespace {

std::uint64_t seconds_since_1970() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return now.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// A path that cannot be examined counts as free, as one that does not exist.
bool taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

std::uint8_t gradient_byte(float c) {
  if (c < 0) return 0;
  if (c > 1) return 255;
  return static_cast<std::uint8_t>(std::min(std::lround(255.0 * c), 255L));
}

// The vertical gradient of the whole output, rows first .. first + rows, as RGBA.
std::vector<std::uint8_t> gradient_band(const Uniforms& u, std::uint32_t width, std::uint32_t first,
                                        std::uint32_t rows, std::uint32_t total_rows) {
  std::vector<std::uint8_t> band(std::size_t{width} * rows * 4);
  const float top[4] = {u.bg0.x, u.bg0.y, u.bg0.z, u.bg0.w};
  const float bottom[4] = {u.bg1.x, u.bg1.y, u.bg1.z, u.bg1.w};
  for (std::uint32_t j = 0; j < rows; ++j) {
    const double f = std::min((first + j + 0.5) / std::max<double>(total_rows, 1), 1.0);
    std::uint8_t pixel[4];
    for (int c = 0; c < 4; ++c) pixel[c] = gradient_byte(static_cast<float>(top[c] + (bottom[c] - top[c]) * f));
    std::uint8_t* row = band.data() + std::size_t{j} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) std::copy(pixel, pixel + 4, row + std::size_t{x} * 4);
  }
  return band;
}

struct BandSource {
  std::vector<std::uint8_t> owned;  // empty: the whole screen image
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The screen rows one band of a screen taller than a texture shows, with a
// row of margin each side, and the band's card rectangle and crop for them.
BandSource cut_screen_for_band(const StillRequest& request, Uniforms& band, std::uint32_t first,
                               std::uint32_t rows) {
  const auto& r = request.uniforms.video_rect;
  const double screen_rows = request.screen_height;
  const double card_bottom = static_cast<double>(r.y) + r.w;
  double top = std::max<double>(first, r.y);
  double bottom = std::min<double>(first + rows, card_bottom);
  BandSource source;
  if (bottom <= top + 0.5 || std::min(r.z, r.w) < 1 || request.screen_width == 0) {
    source.owned.assign(4, 0);  // one transparent pixel: the band shows no screen
    source.width = 1;
    source.height = 1;
    band.video_rect = {0, -100, 1, 1};
    band.crop_uv = {0, 0, 1, 1};
    return source;
  }
  // Where the card goes on past a band edge, the band's card does too, so
  // that its anti-aliased edge stays outside the band instead of drawing a
  // seam at the join.
  constexpr double kPastBandEdge = 4;
  if (top > r.y) top = std::max<double>(top - kPastBandEdge, r.y);
  if (bottom < card_bottom) bottom = std::min(bottom + kPastBandEdge, card_bottom);
  const double h = std::max<double>(r.w, 1);
  auto r0 = static_cast<std::uint64_t>(std::floor(std::clamp((top - r.y) / h, 0.0, 1.0) * screen_rows));
  auto r1 = std::min(static_cast<std::uint64_t>(std::ceil(std::clamp((bottom - r.y) / h, 0.0, 1.0) * screen_rows)),
                     static_cast<std::uint64_t>(screen_rows));
  r1 = std::max(r1, r0 + 1);
  r0 = std::min(r0, r1 - 1);
  const std::uint64_t a = r0 == 0 ? 0 : r0 - 1;
  const std::uint64_t b = std::min<std::uint64_t>(r1 + 1, request.screen_height);
  const std::uint64_t c = std::max<std::uint64_t>(b - a, 1);
  const std::size_t row_bytes = std::size_t{request.screen_width} * 4;
  const std::uint64_t kept = std::min<std::uint64_t>(c, kTextureLimit);
  source.owned.resize(row_bytes * kept);
  for (std::uint64_t k = 0; k < kept; ++k) {
    const std::uint64_t from = a + (kept == c ? k : k * c / kTextureLimit);
    std::copy_n(request.screen.data() + from * row_bytes, row_bytes, source.owned.data() + k * row_bytes);
  }
  source.width = request.screen_width;
  source.height = static_cast<std::uint32_t>(kept);
  band.video_rect = {r.x, static_cast<float>(top - first), r.z, static_cast<float>(std::max(bottom - top, 1.0))};
  band.crop_uv = {0, static_cast<float>((r0 - a) / static_cast<double>(c)), 1,
                  static_cast<float>(std::max<double>(r1 - r0, 1) / static_cast<double>(c))};
  return source;
}

}  // namespace

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view extension) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string trimmed(name);
  const auto first = trimmed.find_first_not_of(" \t\r\n");
  trimmed = first == std::string::npos ? "" : trimmed.substr(first, trimmed.find_last_not_of(" \t\r\n") - first + 1);
  std::string stem = project::project_display_stem(trimmed);
  // A stem is one file name: no separator or NUL can take it out of the folder.
  for (char& ch : stem) {
    if (ch == '/' || ch == '\0') ch = '-';
  }
  if (stem.empty() || stem == "." || stem == "..") stem = "Cobrune";
  auto candidate = folder / fmt::format("{}.{}", stem, extension);
  if (!taken(candidate)) return candidate;
  for (int n = 2; n <= 9999; ++n) {
    candidate = folder / fmt::format("{} {}.{}", stem, n, extension);
    if (!taken(candidate)) return candidate;
  }
  return folder / fmt::format("{}-{}.{}", stem, seconds_since_1970(), extension);
}

std::uint32_t video_bitrate_kbps(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                 settings::ExportCompression compression) {
  double factor = 0.12;
  switch (compression) {
    case settings::ExportCompression::studio: factor = 0.12; break;
    case settings::ExportCompression::social: factor = 0.08; break;
    case settings::ExportCompression::web: factor = 0.045; break;
    case settings::ExportCompression::web_low: factor = 0.025; break;
  }
  const double kbps = std::round(double{width} * height * std::max<std::uint32_t>(fps, 1) * factor / 1000);
  return static_cast<std::uint32_t>(std::clamp(kbps, 400.0, 80000.0));
}

std::uint32_t mix_mode(project::TransitionKind kind) {
  using K = project::TransitionKind;
  switch (kind) {
    case K::crossfade: return 0;
    case K::fade_black: return 1;
    case K::fade_white: return 2;
    case K::slide_left: return 3;
    case K::slide_right: return 4;
    case K::fade_in: return 5;
    case K::fade_out: return 6;
    case K::fade_up: return 7;
    case K::fade_down: return 8;
    case K::fade_left: return 9;
    case K::fade_right: return 10;
    case K::fade_zoom: return 11;
    case K::fade_blur: return 12;
  }
  return 0;
}

std::vector<BlendWindow> plan_blend_windows(const std::vector<project::TimelineClip>& clips,
                                            const std::vector<project::ClipTransition>& transitions,
                                            std::uint64_t recording_ms) {
  std::vector<BlendWindow> windows;
  const auto handles = project::transition_handles(clips, transitions, recording_ms);
  if (handles.empty()) return windows;
  std::uint64_t cut = 0;
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    cut += scene::clip_output_ms(clips[i]);
    const auto handle = std::find_if(handles.begin(), handles.end(),
                                     [&](const project::TransitionHandle& h) { return h.boundary == i; });
    if (handle == handles.end()) continue;
    BlendWindow w;
    w.start_ms = handle->in_ms > cut ? 0 : cut - handle->in_ms;
    w.end_ms = cut + handle->out_ms;
    w.cut_ms = cut;
    w.a_end_ms = clips[i].end_ms;
    w.b_start_ms = clips[i + 1].start_ms;
    w.a_speed = scene::effective_speed(clips[i].speed);
    w.b_speed = scene::effective_speed(clips[i + 1].speed);
    w.mode = mix_mode(handle->kind);
    windows.push_back(w);
  }
  return windows;
}

void apply_keystroke_hud(media::ExportEngine* engine, Uniforms& uniforms,
                         std::span<const store::CaptureEvent> events, const project::EditDecision& edit,
                         std::uint64_t t_ms, std::uint32_t output_width,
                         std::uint32_t output_height) {
  uniforms.has_keystroke = 0;
  if (!edit.keystroke.visible) return;
  const store::KeystrokeEdit keystroke_edit{&edit.keystroke, edit.keystrokes};
  const auto hud = keystroke::resolve_hud(t_ms, events, &keystroke_edit);
  if (!hud) return;
  const auto picture = keystroke_draw::rasterize_hud(*hud, edit.keystroke, edit.captions.visible,
                                                     static_cast<float>(output_width),
                                                     static_cast<float>(output_height));
  if (!picture || picture->image.width <= 1 || picture->image.height <= 1) return;
  if (engine == nullptr || !engine->is_open()) return;
  // Any upload failure leaves this frame without the HUD; the export goes on.
  if (!engine->set_keystroke_rgba(picture->image.pixels, picture->image.width, picture->image.height)) return;
  uniforms.has_keystroke = 1;
  uniforms.keystroke_rect = {picture->x, picture->y, static_cast<float>(picture->image.width),
                             static_cast<float>(picture->image.height)};
}

void blank_gap_frame(Uniforms& uniforms) {
  uniforms.bg_fill = 0;
  uniforms.bg0 = {0, 0, 0, 1};
  uniforms.has_camera = 0;
  uniforms.has_cursor = 0;
  uniforms.overlay_count = 0;
  uniforms.has_keystroke = 0;
  uniforms.extra.y = 0;
  // A gap has no recording under it: the screen card goes too, or the frame
  // would show the recording at the gap's source time.
  uniforms.has_video = 0;
  uniforms.extra.w = 0;
}

std::expected<std::vector<std::uint8_t>, std::string> try_still_pixels(const StillRequest& request) {
  const std::size_t expected = std::size_t{request.screen_width} * request.screen_height * 4;
  if (request.screen.size() != expected) {
    return std::unexpected(fmt::format("screen buffer size mismatch: got {}, expected {}",
                                       request.screen.size(), expected));
  }
  const std::uint32_t width = request.output_width;
  const std::uint32_t height = request.output_height;
  if (width == 0 || height == 0) return std::unexpected(std::string("invalid still output size"));
  if (request.screen_width > kTextureLimit || width > kTextureLimit) {
    return std::unexpected(fmt::format("still export over texture limit: out {}x{}, screen {}x{} (max {} width)",
                                       width, height, request.screen_width, request.screen_height,
                                       kTextureLimit));
  }
  std::vector<std::uint8_t> result(std::size_t{width} * height * 4, 0);
  if (request.screen_height <= kTextureLimit && height <= kTextureLimit) {
    auto still = media::StillRenderer::open(width, height);
    if (!still) return std::unexpected(still.error());
    if (request.background) {
      const auto& bg = *request.background;
      if (auto set = still->set_background(bg.rgba, bg.width, bg.height); !set) return std::unexpected(set.error());
    }
    auto drawn = still->render_pixels(request.screen, request.screen_width, request.screen_height,
                                      request.uniforms, result);
    if (!drawn) return std::unexpected(drawn.error());
    return result;
  }
  if (request.background && (request.background->width != width || request.background->height != height)) {
    return std::unexpected(std::string("still export over texture limit requires background at output size"));
  }
  for (std::uint32_t first = 0; first < height; first += kStillBandRows) {
    const std::uint32_t rows = std::min(height - first, kStillBandRows);
    Uniforms band = request.uniforms;
    band.out_size[1] = static_cast<float>(rows);
    band.pip_rect.y -= static_cast<float>(first);
    const std::size_t row_bytes = std::size_t{width} * 4;
    BandSource source;
    if (request.screen_height <= kTextureLimit) {
      band.video_rect.y -= static_cast<float>(first);
    } else {
      source = cut_screen_for_band(request, band, first, rows);
    }
    auto still = media::StillRenderer::open(width, rows);
    if (!still) return std::unexpected(still.error());
    if (request.background) {
      auto rows_of_background = request.background->rgba.subspan(first * row_bytes, rows * row_bytes);
      if (auto set = still->set_background(rows_of_background, width, rows); !set) return std::unexpected(set.error());
      band.bg_fill = 2;
    } else if (request.uniforms.bg_fill == 1) {
      // Computed over the whole height, so the bands join into one gradient.
      const auto gradient = gradient_band(request.uniforms, width, first, rows, height);
      if (auto set = still->set_background(gradient, width, rows); !set) return std::unexpected(set.error());
      band.bg_fill = 2;
    }
    const bool whole_screen = source.owned.empty();
    auto drawn = still->render_pixels(
        whole_screen ? request.screen : std::span<const std::uint8_t>(source.owned),
        whole_screen ? request.screen_width : source.width,
        whole_screen ? request.screen_height : source.height, band,
        std::span<std::uint8_t>(result).subspan(first * row_bytes, rows * row_bytes));
    if (!drawn) return std::unexpected(drawn.error());
  }
  return result;
}

}  // namespace pivra::render_export
