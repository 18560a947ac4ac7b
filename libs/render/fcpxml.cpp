#include "render/fcpxml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "render/output_timeline.h"

namespace pivra::fcpxml {
namespace {

constexpr std::string_view kProduct = "Cobrune";

// The last ordinary component of a path, as a file name is found.
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    if (!part.empty() && part != ".") last = part;
    pos = next + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string asset_name(std::string_view path) {
  auto name = file_name(path);
  if (!name) return "screen";
  std::string_view stem = *name;
  if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) {
    stem = stem.substr(0, dot);
  }
  if (!base::is_valid_utf8(stem)) return "screen";
  return xml_escape(stem);
}

std::string file_url(std::string_view path) {
  std::string out = "file://";
  for (char ch : base::to_valid_utf8(path)) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
    if (plain) out.push_back(ch);
    else fmt::format_to(std::back_inserter(out), "%{:02X}", c);
  }
  return out;
}

std::uint64_t clip_duration_ms(const project::TimelineClip& clip) {
  const double range = clip.end_ms > clip.start_ms ? static_cast<double>(clip.end_ms - clip.start_ms) : 0;
  return static_cast<std::uint64_t>(std::round(range / scene::effective_speed(clip.speed)));
}

std::string clip_name(std::size_t number, float speed) {
  std::string name = fmt::format("Clip {}", number);
  const float s = scene::effective_speed(speed);
  if (std::abs(s - 1) > 0.01f) {
    if (std::abs(s - std::trunc(s)) < 0.001f) {
      fmt::format_to(std::back_inserter(name), " ({}x)", static_cast<std::uint64_t>(std::trunc(s)));
    } else {
      fmt::format_to(std::back_inserter(name), " ({:.2f}x)", s);
    }
  }
  return xml_escape(name);
}

std::string volume_attribute(float volume) {
  if (!(std::abs(volume - 1) > 0.001f)) return {};
  const float db = 20 * std::log10(std::clamp(volume, 0.001f, 4.0f));
  return fmt::format(" volume=\"{:.1f}dB\"", db);
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string format_fcpxml(std::string_view movie_path, const std::vector<project::TimelineClip>& clips,
                          std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                          std::uint64_t duration_ms, std::string_view project_name) {
  if (fps < 2) fps = 1;
  std::uint64_t total = 0;
  for (const auto& c : clips) total += clip_duration_ms(c);

  std::string out;
  out.reserve(2048 + 320 * clips.size());
  auto line = [&out](fmt::string_view f, auto&&... args) {
    fmt::vformat_to(std::back_inserter(out), f, fmt::make_format_args(args...));
    out.push_back('\n');
  };
  line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line("<!DOCTYPE fcpxml>");
  line("<fcpxml version=\"1.11\">");
  line("  <resources>");
  line("    <format id=\"r1\" name=\"FFVideoFormat{}x{}p{}\" frameDuration=\"1/{}s\" width=\"{}\" "
       "height=\"{}\"/>",
       width, height, fps, fps, width, height);
  line("    <asset id=\"r2\" name=\"{}\" src=\"{}\" start=\"0s\" duration=\"{}/1000s\" "
       "hasVideo=\"1\" hasAudio=\"1\" format=\"r1\"/>",
       asset_name(movie_path), file_url(movie_path), duration_ms);
  line("  </resources>");
  line("  <library>");
  line("    <event name=\"{} Export\">", kProduct);
  line("      <project name=\"{}\">", xml_escape(project_name));
  line("        <sequence format=\"r1\" duration=\"{}/1000s\" tcStart=\"0s\" tcFormat=\"NDF\" "
       "audioLayout=\"stereo\" audioRate=\"48k\">",
       total);
  line("          <spine>");
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < clips.size(); ++k) {
    const auto& c = clips[k];
    const std::uint64_t d = clip_duration_ms(c);
    line("            <asset-clip ref=\"r2\" offset=\"{}/1000s\" start=\"{}/1000s\" "
         "duration=\"{}/1000s\" name=\"{}\" format=\"r1\" tcFormat=\"NDF\"{}/>",
         offset, c.start_ms, d, clip_name(k + 1, c.speed), volume_attribute(c.volume));
    offset += d;
  }
  line("          </spine>");
  line("        </sequence>");
  line("      </project>");
  line("    </event>");
  line("  </library>");
  line("</fcpxml>");
  return out;
}

}  // namespace pivra::fcpxml
