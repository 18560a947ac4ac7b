#pragma once
// What the transcription tests share: project folders with real audio made
// by ffmpeg, the stand-in speech tool, and a recorder of the job's reports.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"
#include "json/record.h"
#include "model/project/project.h"
#include "model/transcription/transcribe_job.h"

namespace pivra::transcribe_job::testing {

namespace fs = std::filesystem;
using pivra::testing::read_text;
using pivra::testing::TempDir;
using pivra::testing::write_text;

inline fs::path standin_tool() { return fs::path(PIVRA_TEST_DATA) / "tests/data/whisper-cli"; }

// A second of a tone, as the recorder writes it (48 kHz stereo).
inline void make_tone(const fs::path& file, double seconds = 1.0) {
  auto made = base::run_to_end({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=" + std::to_string(seconds) + ":sample_rate=48000",
                                "-ac", "2", file.string()},
                               {});
  ASSERT_TRUE(made && made->status.success()) << file;
}

// A project folder whose manifest lists the given audio tracks, each with a tone.
inline void make_project(const fs::path& dir, const std::vector<store::TrackKind>& audio) {
  ASSERT_TRUE(project::Project::create_blank(dir));
  auto project = project::Project::open(dir);
  ASSERT_TRUE(project) << project.error();
  for (store::TrackKind kind : audio) {
    const std::string file = kind == store::TrackKind::mic_audio ? "audio_mic.wav" : "audio_sys.wav";
    project->manifest.tracks.push_back({kind, file});
    make_tone(dir / file);
  }
  auto text = json::to_string_pretty(project->manifest);
  ASSERT_TRUE(text);
  write_text(dir / "session.json", *text);
}

struct Report {
  job::JobState state;
  std::string message;
  std::optional<json::Value> result;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << static_cast<int>(r.state.kind) << " " << r.state.progress << " '" << r.state.error << "' '"
            << r.message << "'" << (r.result ? " result" : "") << "}";
}

// Keeps every report in order, from any thread.
class Recorder {
 public:
  JobReports reports() {
    return {[this](const job::JobState& state, const std::string& message, std::optional<json::Value> result) {
              std::lock_guard lock(mutex_);
              seen_.push_back({state, message, std::move(result)});
            },
            &cancel};
  }
  std::vector<Report> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::atomic<bool> cancel{false};

 private:
  mutable std::mutex mutex_;
  std::vector<Report> seen_;
};

inline Report running(float percent, std::string message) { return {job::JobState::running(percent), std::move(message), {}}; }
inline Report failed(const std::string& text) { return {job::JobState::failed(text), text, {}}; }
inline Report done_with_cues(std::uint64_t n) {
  json::Object o;
  o.insert_or_assign("cues", json::Value::unsigned_int(n));
  return {job::JobState::done(), "", json::Value(std::move(o))};
}

// Files the transcription may leave behind, which it must not.
inline std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".pivra-transcribe") || name.ends_with(".part")) found.push_back(name);
  }
  return found;
}

}  // namespace pivra::transcribe_job::testing
