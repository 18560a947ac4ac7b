#include "media/recording/codec_trials.h"

#include <link.h>
#include <sched.h>
#include <sys/stat.h>

#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "base/user_folders.h"
#include "json/record.h"

namespace pivra::media::recording {

enum class CodecName { hevc, h264 };
PIVRA_ENUM(CodecName, "CodecName", variant(CodecName::hevc, "hevc"), variant(CodecName::h264, "h264"));

struct TrialAnswer {
  std::string machine;
  int width = 0;
  int height = 0;
  int fps = 0;
  CodecName codec = CodecName::h264;
  // What the trial measured, for whoever reads the file.
  double hevc_ms_per_frame = 0;
  double hevc_psnr_db = 0;
  std::optional<double> h264_psnr_db;
  // The trial of HEVC chosen in the settings (its codec is what it records
  // with), not of the automatic choice.
  bool hevc_chosen = false;
};
PIVRA_RECORD(TrialAnswer, "TrialAnswer",
             field("machine", &TrialAnswer::machine, required),
             field("width", &TrialAnswer::width, required),
             field("height", &TrialAnswer::height, required),
             field("fps", &TrialAnswer::fps, required),
             field("codec", &TrialAnswer::codec, required),
             field("hevc_ms_per_frame", &TrialAnswer::hevc_ms_per_frame, defaulted),
             field("hevc_psnr_db", &TrialAnswer::hevc_psnr_db, defaulted),
             field("h264_psnr_db", &TrialAnswer::h264_psnr_db, optional),
             field("hevc_chosen", &TrialAnswer::hevc_chosen, defaulted));

// Version 2: the automatic choice asks HEVC for headroom (encoder_settings.h),
// so the answers found by version 1's rule are found again.
inline constexpr std::uint32_t kTrialFileVersion = 2;

struct TrialFile {
  std::uint32_t version = kTrialFileVersion;
  std::vector<TrialAnswer> answers;
};
PIVRA_RECORD(TrialFile, "TrialFile",
             field("version", &TrialFile::version, required),
             field("answers", &TrialFile::answers, defaulted));

namespace {

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("model name")) {
      if (const auto colon = line.find(':'); colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Each loaded codec library: its file, size and modification time.
std::string encoder_libraries() {
  std::vector<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        for (std::string_view name : {"libavcodec.so", "libx264.so", "libx265.so"}) {
          if (path.find(name) == std::string_view::npos) continue;
          struct stat st {};
          if (::stat(info->dlpi_name, &st) != 0) continue;
          static_cast<std::vector<std::string>*>(out)->push_back(
              fmt::format("{}:{}:{}", path, st.st_size, st.st_mtim.tv_sec));
        }
        return 0;
      },
      &found);
  return fmt::format("{}", fmt::join(found, ";"));
}

TrialFile read(const std::filesystem::path& file) {
  auto text = base::read_file(file, {.max_bytes = 1 << 20});
  if (!text) return {};
  auto parsed = json::from_str<TrialFile>(*text);
  if (!parsed || parsed->version != kTrialFileVersion) return {};  // damaged or of another version: found again
  return std::move(*parsed);
}

// Keeps `answer` in `path` in place of the one of its kind for its canvas,
// and drops those of other machines; false when the file cannot be written.
bool keep(const std::filesystem::path& path, TrialAnswer answer) {
  TrialFile file = read(path);
  std::erase_if(file.answers, [&](const TrialAnswer& a) {
    return a.machine != answer.machine || (a.hevc_chosen == answer.hevc_chosen && a.width == answer.width &&
                                           a.height == answer.height && a.fps == answer.fps);
  });
  file.answers.push_back(std::move(answer));
  auto text = json::to_string_pretty(file);
  if (!text) return false;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return base::replace_file(path, *text).has_value();
}

}  // namespace

std::string machine_identity() {
  return fmt::format("cpu={};cores={};{}", cpu_model(), usable_cores(), encoder_libraries());
}

TrialAnswers::TrialAnswers(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::filesystem::path> TrialAnswers::default_file() {
  auto cache = base::xdg_folder("XDG_CACHE_HOME", ".cache");
  if (!cache) return std::nullopt;
  return *cache / "cobrune" / "recording-codecs.json";
}

std::optional<Codec> TrialAnswers::find(const std::string& machine, int width, int height, int fps) const {
  for (const TrialAnswer& a : read(file_).answers) {
    if (!a.hevc_chosen && a.machine == machine && a.width == width && a.height == height && a.fps == fps) {
      return a.codec == CodecName::hevc ? Codec::hevc : Codec::h264;
    }
  }
  return std::nullopt;
}

std::optional<Trial> TrialAnswers::find_hevc_chosen(const std::string& machine, int width, int height,
                                                    int fps) const {
  for (const TrialAnswer& a : read(file_).answers) {
    if (a.hevc_chosen && a.machine == machine && a.width == width && a.height == height && a.fps == fps) {
      return Trial{a.hevc_ms_per_frame / 1000, a.hevc_psnr_db};
    }
  }
  return std::nullopt;
}

bool TrialAnswers::store(const std::string& machine, int width, int height, int fps, Codec codec, const Trial& hevc,
                         const std::optional<Trial>& h264) const {
  return keep(file_, TrialAnswer{machine, width, height, fps, codec == Codec::hevc ? CodecName::hevc : CodecName::h264,
                          hevc.seconds_per_frame * 1000, hevc.psnr_db,
                          h264 ? std::optional<double>(h264->psnr_db) : std::nullopt, false});
}

bool TrialAnswers::store_hevc_chosen(const std::string& machine, int width, int height, int fps,
                                     const Trial& hevc) const {
  const Codec codec = keeps_real_time(hevc, fps) ? Codec::hevc : Codec::h264;
  return keep(file_, TrialAnswer{machine, width, height, fps, codec == Codec::hevc ? CodecName::hevc : CodecName::h264,
                          hevc.seconds_per_frame * 1000, hevc.psnr_db, std::nullopt, true});
}

}  // namespace pivra::media::recording
