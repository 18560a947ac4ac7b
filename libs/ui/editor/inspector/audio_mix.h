#pragma once
// The Audio tab's background-music part: the music row (its name and the
// button that picks it) and, while music is set, the mix panel (its volume,
// the voice-ducking switch, the button that removes it).

#include "gui/element.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/controls.h"

namespace pivra::editor::audio {

// A volume slider of the mix: 0..1 as a percentage, stored in hundredths.
controls::Slider volume_slider(const char* id, std::uint8_t slider, const char* label, float value,
                               float project::AudioMix::*field);

// The "Background music" section: the row, then the mix panel while music is set.
gui::Element music_section(EditorView& v, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor::audio
