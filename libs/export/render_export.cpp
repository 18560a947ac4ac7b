#include "export/render_export.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/rename_no_replace.h"
#include "base/unique_fd.h"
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

// A path that cannot be examined counts as free, as one that does not exist;
// a link counts as itself, so a dangling one is taken.
bool taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::exists(status);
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

namespace {

constexpr base::PartFileKind kExportParts[] = {
    {kExportPartPrefix, ".part.mp4"},      {kExportPartPrefix, ".part.mov"},
    {kExportPartPrefix, ".part.gif"},      {kExportPartPrefix, ".part.fcpxml"},
    {kExportPartPrefix, ".video-tmp.mp4"}, {kExportPartPrefix, ".video-tmp.mov"},
    {"pivra-sound-", ".m4a"},              {"pivra-sound-", ".wav"},
    {"pivra-captions-", ".ass"},           {"pivra-keys-", ".ass"},
    {"pivra-gpu-remux-", ".mov"},
};

std::mutex& noted_folders_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::filesystem::path> read_noted(const std::filesystem::path& list) {
  std::vector<std::filesystem::path> out;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() != '/') continue;
    if (std::find(out.begin(), out.end(), line) == out.end()) out.emplace_back(line);
  }
  return out;
}

}  // namespace

std::span<const base::PartFileKind> export_part_kinds() { return kExportParts; }

void remove_left_parts(const std::filesystem::path& folder) { base::remove_stale_parts(folder, kExportParts); }

std::filesystem::path noted_export_folders() { return settings::config_dir() / "export-folders"; }

void note_export_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  if (ec || absolute.native().find('\n') != std::string::npos) return;
  const auto list = noted_export_folders();
  std::lock_guard lock(noted_folders_mutex());
  const auto noted = read_noted(list);
  if (std::find(noted.begin(), noted.end(), absolute) != noted.end()) return;
  std::filesystem::create_directories(list.parent_path(), ec);
  std::ofstream(list, std::ios::app) << absolute.native() << '\n';
}

void sweep_noted_export_folders() {
  const auto list = noted_export_folders();
  std::vector<std::filesystem::path> folders;
  {
    std::lock_guard lock(noted_folders_mutex());
    folders = read_noted(list);
    std::error_code ignored;
    std::filesystem::remove(list, ignored);
  }
  for (const auto& folder : folders) remove_left_parts(folder);
}

std::expected<OutputFile, std::string> OutputFile::reserve(const std::filesystem::path& folder, std::string_view name,
                                                          std::string_view extension) {
  const auto path = unique_path(folder, name, extension);
  remove_left_parts(folder);
  note_export_folder(folder);
  const std::string suffix = fmt::format(".part.{}", extension);
  for (int attempt = 0; attempt < 16; ++attempt) {
    base::PartFile part(folder, {kExportPartPrefix, suffix});
    base::UniqueFd fd(::open(part.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) return OutputFile(folder, std::string(name), std::string(extension), path, std::move(part));
    if (errno != EEXIST)
      return std::unexpected(fmt::format("cannot create {}: {}", part.path().string(), std::strerror(errno)));
  }
  return std::unexpected(fmt::format("cannot create a temporary file in {}", folder.string()));
}

std::expected<std::filesystem::path, std::string> OutputFile::commit() {
  if (committed_) return path_;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto moved = base::rename_no_replace(part_.path(), path_);
    if (moved) {
      committed_ = true;
      return path_;
    }
    if (moved.error().kind != base::RenameError::Kind::Exists) return std::unexpected(moved.error().message());
    path_ = unique_path(folder_, name_, extension_);
  }
  return std::unexpected(fmt::format("cannot find a free name for {} in {}", name_, folder_.string()));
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
  const double kbps = std::round(static_cast<double>(width) * height * std::max<std::uint32_t>(fps, 1) * factor / 1000);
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
                         const keystroke::KeyPresses& presses, const project::EditDecision& edit,
                         std::uint64_t t_ms, std::uint32_t output_width,
                         std::uint32_t output_height) {
  uniforms.has_keystroke = 0;
  if (!edit.keystroke.visible) return;
  const store::KeystrokeEdit keystroke_edit{&edit.keystroke, edit.keystrokes, edit.view.media_epoch_ms};
  const auto hud = keystroke::resolve_hud(t_ms, presses, &keystroke_edit);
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


}  // namespace pivra::render_export
