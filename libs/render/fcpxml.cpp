#include "render/fcpxml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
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

// Times on frame boundaries of the sequence's rate.
struct Frames {
  std::uint32_t fps = 1;
  std::uint64_t of_ms(double ms) const { return static_cast<std::uint64_t>(std::llround(std::max(ms, 0.0) * fps / 1000)); }
  std::uint64_t ceil_ms(std::uint64_t ms) const { return (ms * fps + 999) / 1000; }
  std::string time(std::uint64_t frames) const {
    return frames == 0 ? std::string("0s") : fmt::format("{}/{}s", frames, fps);
  }
  // A time in thousandths of a frame (a source time under a retimed clip
  // falls between frames), as the shortest fraction.
  std::string fine_time(std::uint64_t milli_frames) const {
    if (milli_frames == 0) return "0s";
    const std::uint64_t den = std::uint64_t{1000} * fps;
    const std::uint64_t g = std::gcd(milli_frames, den);
    if (den == g) return fmt::format("{}s", milli_frames / g);
    return fmt::format("{}/{}s", milli_frames / g, den / g);
  }
};

// A clip's speed in thousandths, and whether it plays at another speed than
// the source's (the name says so too).
std::uint64_t speed_milli(float speed) { return static_cast<std::uint64_t>(std::llround(scene::effective_speed(speed) * 1000)); }
bool retimed(float speed) { return std::abs(scene::effective_speed(speed) - 1) > 0.01f; }

// How a retimed clip's local time (`frames` from `start`) maps to its
// media's, which runs from `value` (thousandths of a frame) at the speed:
// the constant speed is a straight line between the two ends.
std::string time_map(const Frames& f, std::string_view indent, std::uint64_t start, std::uint64_t frames,
                     std::uint64_t value, std::uint64_t speed) {
  return fmt::format(
      "{0}<timeMap>\n"
      "{0}  <timept time=\"{1}\" value=\"{2}\" interp=\"linear\"/>\n"
      "{0}  <timept time=\"{3}\" value=\"{4}\" interp=\"linear\"/>\n"
      "{0}</timeMap>",
      indent, f.time(start), f.fine_time(value), f.time(start + frames), f.fine_time(value + frames * speed));
}

// Where each clip starts and ends on the sequence, in frames: the running
// output time (each clip at its speed, as the movie export lays them) cut at
// the first frame at or after each boundary, as the movie's frames fall.
// Rounding each clip on its own would drift a frame per clip from the movie.
std::vector<std::uint64_t> clip_boundaries(const std::vector<project::TimelineClip>& clips, const Frames& f) {
  std::vector<std::uint64_t> out{0};
  std::uint64_t ms = 0;
  for (const auto& c : clips) {
    ms += scene::clip_output_ms(c);
    out.push_back(f.ceil_ms(ms));
  }
  return out;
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

std::string format_fcpxml(const Timeline& t) {
  const Frames f{t.fps < 2 ? 1 : t.fps};
  const std::vector<std::uint64_t> bounds = clip_boundaries(t.clips, f);
  const std::uint64_t total = bounds.back();

  std::string out;
  out.reserve(2048 + 320 * t.clips.size() * (1 + t.audio.size()));
  auto line = [&out](fmt::string_view format, auto&&... args) {
    fmt::vformat_to(std::back_inserter(out), format, fmt::make_format_args(args...));
    out.push_back('\n');
  };
  line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line("<!DOCTYPE fcpxml>");
  line("<fcpxml version=\"1.11\">");
  line("  <resources>");
  line("    <format id=\"r1\" name=\"FFVideoFormat{}x{}p{}\" frameDuration=\"1/{}s\" width=\"{}\" "
       "height=\"{}\"/>",
       t.width, t.height, f.fps, f.fps, t.width, t.height);
  line("    <asset id=\"r2\" name=\"{}\" start=\"0s\" duration=\"{}\" hasVideo=\"1\" hasAudio=\"{}\" "
       "format=\"r1\">",
       asset_name(t.movie_path), f.time(f.ceil_ms(t.duration_ms)), t.movie_has_audio ? 1 : 0);
  line("      <media-rep kind=\"original-media\" src=\"{}\"/>", file_url(t.movie_path));
  line("    </asset>");
  for (std::size_t i = 0; i < t.audio.size(); ++i) {
    const auto& a = t.audio[i];
    line("    <asset id=\"r{}\" name=\"{}\" start=\"0s\" duration=\"{}\" hasAudio=\"1\" audioSources=\"1\" "
         "audioChannels=\"{}\" audioRate=\"{}\">",
         i + 3, xml_escape(a.name), f.time(f.ceil_ms(a.duration_ms)), a.channels, a.sample_rate);
    line("      <media-rep kind=\"original-media\" src=\"{}\"/>", file_url(a.path));
    line("    </asset>");
  }
  line("  </resources>");
  line("  <library>");
  line("    <event name=\"{} Export\">", kProduct);
  line("      <project name=\"{}\">", xml_escape(t.project_name));
  line("        <sequence format=\"r1\" duration=\"{}\" tcStart=\"0s\" tcFormat=\"NDF\" "
       "audioLayout=\"stereo\" audioRate=\"48k\">",
       f.time(total));
  line("          <spine>");
  for (std::size_t k = 0; k < t.clips.size(); ++k) {
    const auto& c = t.clips[k];
    const std::uint64_t offset = bounds[k];
    const std::uint64_t d = bounds[k + 1] - offset;
    // Shorter than a frame: the movie shows none of it either.
    if (d == 0) continue;
    // A deleted clip that keeps its slot is silence and black.
    if (c.gap) {
      line("            <gap name=\"Gap\" offset=\"{}\" start=\"0s\" duration=\"{}\"/>", f.time(offset), f.time(d));
      continue;
    }
    const std::uint64_t start = f.of_ms(static_cast<double>(c.start_ms));
    // A retimed clip keeps the source's frame numbers as its local time at
    // its start, from where its time map runs at its speed.
    const bool timed = retimed(c.speed);
    const std::uint64_t speed = timed ? speed_milli(c.speed) : 1000;
    const std::string head =
        fmt::format("            <asset-clip ref=\"r2\" offset=\"{}\" start=\"{}\" duration=\"{}\" name=\"{}\" "
                    "format=\"r1\" tcFormat=\"NDF\"{}",
                    f.time(offset), f.time(start), f.time(d), clip_name(k + 1, c.speed), volume_attribute(c.volume));
    // The sound files under it, in the clip's local time (its start onward),
    // each from where it has sound and at the clip's speed.
    std::vector<std::string> connected;
    if (timed) connected.push_back(time_map(f, "              ", start, d, start * 1000, speed));
    std::size_t lane = 0;
    for (std::size_t i = 0; i < t.audio.size(); ++i) {
      const auto& a = t.audio[i];
      const std::uint64_t first = f.of_ms(static_cast<double>(a.offset_ms));
      const std::uint64_t lead = f.of_ms(static_cast<double>(a.lead_ms));
      const std::uint64_t length = f.of_ms(static_cast<double>(a.duration_ms));
      // The first local frame whose source time has sound, and where the file is then:
      // its head before the timeline is passed over.
      const std::uint64_t from = std::max(start, first);
      const std::uint64_t at = start + ((from - start) * 1000 + speed - 1) / speed;
      const std::uint64_t in_file = (start * 1000 + (at - start) * speed) - first * 1000 + lead * 1000;
      if (at >= start + d || in_file >= length * 1000) continue;
      const std::uint64_t len = std::min(start + d - at, (length * 1000 - in_file) / speed);
      if (len == 0) continue;
      ++lane;
      const std::string audio_head = fmt::format(
          "              <asset-clip ref=\"r{}\" lane=\"-{}\" offset=\"{}\" start=\"{}\" duration=\"{}\" "
          "name=\"{}\" audioRole=\"{}\"{}",
          i + 3, lane, f.time(at), timed ? f.time(at) : f.time(in_file / 1000), f.time(len), xml_escape(a.name),
          xml_escape(a.role), volume_attribute(c.volume * a.volume));
      if (!timed) {
        connected.push_back(audio_head + "/>");
        continue;
      }
      connected.push_back(fmt::format("{}>\n{}\n              </asset-clip>", audio_head,
                                      time_map(f, "                ", at, len, in_file, speed)));
    }
    if (connected.empty()) {
      line("{}/>", head);
    } else {
      line("{}>", head);
      for (const auto& l : connected) line("{}", l);
      line("            </asset-clip>");
    }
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
