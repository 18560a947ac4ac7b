#pragma once
// The media converter (ffmpeg) as a child process: its base command (at
// niceness 15 where /usr/bin/nice exists), inputs confined to local files,
// the probes of a movie, one run read for its "-progress" lines with cancel,
// and the plain rendition of an edit when the compositor cannot export it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "export/burn_in.h"
#include "export/export_request.h"
#include "export/ffmpeg_graph.h"
#include "model/jobs/job.h"

namespace pivra::render_export {

// The converter's path: "/usr/local/bin/ffmpeg" when present, else the
// first "ffmpeg" on PATH; none when there is no converter.
std::optional<std::string> find_ffmpeg();

// A status query that succeeds; removal whose failure does not matter.
bool file_exists(const std::filesystem::path& path);
void remove_quietly(const std::filesystem::path& path);

std::optional<std::string> find_ffprobe();

std::vector<std::string> ffmpeg_command(const std::string& ffmpeg);
// "-protocol_whitelist file -i file:<path>": a project's path can name no
// other protocol, device or option.
void add_input(std::vector<std::string>& command, const std::filesystem::path& path);
// "file:<path>" for an output argument.
std::string file_arg(const std::filesystem::path& path);

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> probe_size(const std::filesystem::path& movie);
std::optional<std::uint64_t> probe_duration_ms(const std::filesystem::path& movie);
std::optional<float> probe_fps(const std::filesystem::path& movie);
// When the first picture of a movie is shown on its own clock (0 for most),
// and how long after the file's start (its earliest stream's, where ffmpeg
// counts the input from) that is: more than 0 where its sound began first.
struct MovieStart {
  std::uint64_t first_frame_ms = 0;
  std::uint64_t after_file_start_ms = 0;
};
MovieStart probe_start(const std::filesystem::path& movie);
// The first sound stream's channels and sample rate; none without sound.
std::optional<std::pair<std::uint32_t, std::uint32_t>> probe_audio_format(const std::filesystem::path& media);

// The value of a progress line "out_time_us=<digits>" (optional "+").
std::optional<std::uint64_t> parse_out_time_us(std::string_view line);

// One converter run: on_time gets each output position in µs, on_end the
// "progress=end" line. A cancel kills the child, deletes `output` and gives
// "cancelled"; a failed or signalled exit deletes `output` and gives
// `converter_ended`; no output gives "error-export-missing-file".
struct ProgressSink {
  std::function<void(std::uint64_t)> on_time;
  std::function<void()> on_end;
};
// A converter running: its progress lines read on a thread of its own
// (the sink is called there), its standard error drained (the first 4 KB
// kept, logged once it ends), its standard input a pipe to feed when asked
// for. A run let go before it ended is killed.
class ConverterRun {
 public:
  // Start errors as run_converter gives them.
  static std::expected<ConverterRun, std::string> start(const std::vector<std::string>& command, ProgressSink sink,
                                                        bool fed = false);
  ConverterRun(ConverterRun&&) noexcept;
  ConverterRun& operator=(ConverterRun&&) = delete;
  ~ConverterRun();
  // The write end of its standard input (-1 unless fed, or once closed).
  int feed() const;
  // Closing the feed tells the child its input ended.
  void close_feed();
  void kill();
  // True once its output ended (it exited, or closed it), waiting at most `limit`.
  bool wait_output(std::chrono::milliseconds limit);
  // Its status once it ended ("error-export-wait" on a failed wait).
  std::expected<base::ExitStatus, std::string> wait();
  // What it wrote to its standard error so far (the first 4 KB).
  std::string errors() const;
  // Those lines into the diagnostic log, once.
  void log_errors();

 private:
  struct State;
  explicit ConverterRun(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The error of a converter that ended without its file: how it ended (its
// exit status, or the signal that stopped it) and, when it exited, the
// last line of the standard error it wrote (after its progress line), if
// any. A plain "Export failed" once left a user whose converter was killed
// no way to tell a retry from a lost cause.
std::string converter_ended(const base::ExitStatus& status, std::string_view errors);

std::expected<void, std::string> run_converter(const std::vector<std::string>& command,
                                               const std::filesystem::path& output,
                                               const std::atomic<bool>& cancel, const ProgressSink& sink);

// The b-roll inserts whose media the converter can read, as inputs from
// `first_input` on, with their media's size; the others left out (logged).
// An insert measured already (`measure_brolls`) is not read again.
std::vector<BrollPair> add_broll_inputs(std::vector<std::string>& command, const std::vector<BrollInsert>& brolls,
                                        std::uint32_t first_input);

// Reads each insert's media once: those the converter can read keep their
// size, the others are taken out (logged) and returned, one for each media
// file, in the order of the inserts.
std::vector<BrollInsert> measure_brolls(std::vector<BrollInsert>& brolls);

// A copy of the screen movie's picture track with its index at the front, in
// `folder` under a name unique to this export, for an engine that could not
// open the original; or a message.
std::expected<std::filesystem::path, std::string> remux_screen_faststart(const std::filesystem::path& screen,
                                                                         const std::filesystem::path& folder);

// Screen and camera offsets (ms) that turn clip times into movie positions.
struct MediaOffsets {
  std::uint64_t screen_ms = 0;
  std::uint64_t camera_ms = 0;
};
MediaOffsets media_offsets(const ExportRequest& request);

// The request's clips, or one clip over `duration_ms` (at least 1).
std::vector<project::TimelineClip> clips_or_whole(const ExportRequest& request, std::uint64_t duration_ms);

// Captions of the project (when asked for) with their styles.
std::pair<std::vector<CaptionCue>, std::vector<CueStyle>> load_captions(const ExportRequest& request);

std::expected<std::filesystem::path, std::string> run_converter_export(const ExportRequest& request,
                                                                       const std::atomic<bool>& cancel,
                                                                       const std::vector<CaptionCue>& cues,
                                                                       const job::JobHandle& job);

}  // namespace pivra::render_export
