#pragma once
// A timeline for professional editors (FCPXML 1.11): the recording's screen
// movie cut into the project's clips, its sound files connected below each
// clip. Only the text; the export job writes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::fcpxml {

// &, <, > and " as entities; everything else, the apostrophe too, unchanged.
std::string xml_escape(std::string_view text);

// A sound file of the take placed under the picture (the microphone, the
// system audio).
struct AudioAsset {
  std::string path;                 // bytes, normally UTF-8
  std::string name;                 // as the editor lists it
  std::string role;                 // the editor's audio role ("dialogue", "effects")
  std::uint64_t offset_ms = 0;      // its first sample on the recording's timeline
  std::uint64_t duration_ms = 0;
  std::uint32_t channels = 2;
  std::uint32_t sample_rate = 48000;
  float volume = 1;
  std::uint64_t lead_ms = 0;  // of a file begun before the timeline: its head before it, left out
};

struct Timeline {
  std::string movie_path;  // bytes, normally UTF-8
  bool movie_has_audio = false;
  std::vector<project::TimelineClip> clips;
  std::uint32_t width = 0, height = 0;
  std::uint32_t fps = 0;  // the sequence's rate; below 2 counts as 1
  std::uint64_t duration_ms = 0;
  std::string project_name;
  std::vector<AudioAsset> audio;
};

// Every time in the document is a whole number of frames of the sequence's
// rate; the clips' durations add up to the sequence's, which holds as many
// frames as the movie export of the same clips at that rate (a clip shorter
// than a frame there has none, and is left out here).
std::string format_fcpxml(const Timeline& timeline);

}  // namespace pivra::fcpxml
