#pragma once
// The answers of the recording encoder's real-time trials, kept between runs
// in $XDG_CACHE_HOME/cobrune/recording-codecs.json, so that a take does not
// wait seconds for a trial whose answer is known. An answer holds for the
// machine it was found on: the processor, the cores this process may use and
// the encoder libraries loaded (their files' sizes and times), so that a new
// processor, a changed CPU share or an upgraded codec runs the trial again.

#include <filesystem>
#include <optional>
#include <string>

#include "media/recording/encoder_settings.h"

namespace pivra::media::recording {

// What invalidates an answer, as one text.
std::string machine_identity();

class TrialAnswers {
 public:
  explicit TrialAnswers(std::filesystem::path file);
  // The file under the user's cache folder; none without a home folder.
  static std::optional<std::filesystem::path> default_file();

  // The codec found for this canvas and rate on `machine`; none when not known.
  std::optional<Codec> find(const std::string& machine, int width, int height, int fps) const;
  // Keeps an answer (and drops those of other machines); false when the file cannot be written.
  bool store(const std::string& machine, int width, int height, int fps, Codec codec, const Trial& hevc,
             const std::optional<Trial>& h264) const;

  // HEVC chosen in the settings: its trial at the settings it records with,
  // kept and found the same way, apart from the automatic choice's answers.
  std::optional<Trial> find_hevc_chosen(const std::string& machine, int width, int height, int fps) const;
  bool store_hevc_chosen(const std::string& machine, int width, int height, int fps, const Trial& hevc) const;

 private:
  std::filesystem::path file_;
};

}  // namespace pivra::media::recording
