#include "media/testing/media_probe.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/demux.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

extern char** environ;

namespace pivra::media::testing {

std::vector<std::uint8_t> moving_square_frame(int width, int height, int step) {
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool square = x >= step * 4 && x < step * 4 + 8 && y >= 4 && y < 12;
      p[0] = square ? 255 : 40;
      p[1] = square ? 255 : 90;
      p[2] = square ? 255 : 160;
      p[3] = 255;
    }
  }
  return bgra;
}

std::optional<std::string> run_capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<VideoProbe> probe_video(const std::filesystem::path& file) {
  auto out = run_capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=codec_name,width,height,nb_read_frames,start_time",
                          "-of", "default=noprint_wrappers=1", file.string()});
  if (!out) {
    return std::nullopt;
  }
  VideoProbe probe;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") probe.codec = value;
    if (key == "width") probe.width = std::atoi(value.c_str());
    if (key == "height") probe.height = std::atoi(value.c_str());
    if (key == "nb_read_frames") probe.frames = std::atoi(value.c_str());
    if (key == "start_time") probe.start_time = std::atof(value.c_str());
  }
  return probe;
}

std::optional<GifInfo> read_gif(const std::filesystem::path& file, bool every_canvas) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (gif == nullptr) {
    return std::nullopt;
  }
  if (DGifSlurp(gif) == GIF_ERROR) {
    DGifCloseFile(gif, &error);
    return std::nullopt;
  }
  GifInfo info;
  info.width = gif->SWidth;
  info.height = gif->SHeight;
  info.last_canvas.assign(static_cast<std::size_t>(info.width) * info.height * 4, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    const GifImageDesc& d = image.ImageDesc;
    info.frames.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime});
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        const int cx = d.Left + x, cy = d.Top + y;
        if (index == control.TransparentColor || map == nullptr || cx >= info.width ||
            cy >= info.height) {
          continue;
        }
        auto* p = &info.last_canvas[(static_cast<std::size_t>(cy) * info.width + cx) * 4];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    }
    if (every_canvas) info.canvases.push_back(info.last_canvas);
  }
  DGifCloseFile(gif, &error);
  return info;
}

std::optional<std::vector<int>> webp_frame_durations(const std::filesystem::path& file) {
  auto out = run_capture({"webpinfo", file.string()});
  if (!out) {
    return std::nullopt;
  }
  std::vector<int> durations;
  static const std::regex duration(R"(Duration:\s*(\d+))");
  for (std::sregex_iterator it(out->begin(), out->end(), duration), end; it != end; ++it) {
    durations.push_back(std::stoi((*it)[1]));
  }
  return durations;
}

std::optional<WebpAnimation> read_webp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    return std::nullopt;
  }
  options.color_mode = MODE_bgrA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    return std::nullopt;
  }
  WebpAnimation out;
  out.width = static_cast<int>(info.canvas_width);
  out.height = static_cast<int>(info.canvas_height);
  const std::size_t size = std::size_t{info.canvas_width} * info.canvas_height * 4;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
      return std::nullopt;
    }
    out.canvases.emplace_back(canvas, canvas + size);
    out.end_ms.push_back(timestamp);
  }
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pivra-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string box(std::string_view type, std::string_view body) {
  return be32(static_cast<std::uint32_t>(8 + body.size())) + std::string(type) + std::string(body);
}

}  // namespace

std::string fragmented_movie_bytes(const std::vector<std::uint32_t>& fragment_samples, std::uint32_t timescale,
                                   std::uint32_t sample_ticks) {
  // A version-0 media header: flags, two times, the scale, the duration, language and quality.
  const std::string track =
      timescale == 0 ? std::string()
                     : box("trak", box("mdia", box("mdhd", std::string(12, '\0') + be32(timescale) + std::string(8, '\0'))));
  std::string bytes = box("ftyp", "qt  ") + box("moov", box("mvhd", std::string(100, '\0')) + track +
                                                         box("mvex", box("trex", std::string(24, '\0'))));
  std::uint32_t decode_time = 0;
  for (std::uint32_t samples : fragment_samples) {
    const std::string trun = box("trun", std::string(4, '\0') + be32(samples) + std::string(8, '\0'));
    // The track fragment's default duration (flag 0x08) after its track id, and its decode time.
    const std::string timing = timescale == 0 ? box("tfhd", std::string(8, '\0'))
                                              : box("tfhd", be32(0x08) + be32(1) + be32(sample_ticks)) +
                                                    box("tfdt", std::string(4, '\0') + be32(decode_time));
    bytes += box("moof", box("mfhd", std::string(8, '\0')) + box("traf", timing + trun));
    bytes += box("mdat", std::string(samples * 10, 'x'));
    decode_time += samples * sample_ticks;
  }
  return bytes;
}

bool set_display_matrix(const std::filesystem::path& movie, const std::array<std::int32_t, 9>& matrix) {
  std::fstream file(movie, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t box = bytes.find("tkhd");
  if (!file || box == std::string::npos || box < 4 || box + 8 + 84 > bytes.size()) return false;
  // After the box's size and name: version and flags, the times, id and
  // duration (32 or 64 bits by the version), reserved, layer, group, volume.
  const bool wide = bytes[box + 4] == 1;
  const std::size_t at = box + 4 + 4 + (wide ? 32 : 20) + 8 + 8;
  std::string packed;
  for (const std::int32_t v : matrix) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) packed.push_back(static_cast<char>((u >> shift) & 0xFF));
  }
  file.clear();
  file.seekp(static_cast<std::streamoff>(at));
  file.write(packed.data(), static_cast<std::streamsize>(packed.size()));
  return static_cast<bool>(file);
}

std::array<std::int32_t, 9> mirror_matrix(std::uint32_t width) {
  return {-65536, 0, 0, 0, 65536, 0, static_cast<std::int32_t>(width << 16), 0, 1 << 30};
}

}  // namespace pivra::media::testing
