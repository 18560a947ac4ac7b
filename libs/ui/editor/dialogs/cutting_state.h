#pragma once
// The state of the two cutting dialogs (dialogs/cutting.h): whether each is
// open, the smart clip's settings and the pauses it found in the sound's
// levels, the typing speed-up's rate and the stretches it found. EditorView
// holds it as `cutting`; the dialogs, the buttons that open them and their
// tests include this header.

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/smart_clip.h"
#include "analysis/typing_speed.h"

namespace pivra::editor {

struct CuttingState {
  bool smart_clip_open = false;
  bool smart_clip_music = false;
  std::uint64_t smart_clip_min_silence_ms = 500;
  std::uint64_t smart_clip_padding_ms = 100;
  float smart_clip_threshold_db = -30;
  std::vector<SilenceSpan> smart_clip_ranges;
  std::shared_ptr<const std::vector<float>> audio_levels;
  bool typing_speed_open = false;
  float typing_speedup = 3;
  std::vector<TypingRange> typing_ranges;
};

}  // namespace pivra::editor
