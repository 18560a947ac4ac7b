#pragma once
// A clip transition on the stage, drawn as the export draws it: inside the
// transition's window both clips are composed (the outgoing one running on
// past its end, the incoming one starting before its start) and the
// compositor's mix pass blends them. The window and the two clips' times
// come from the export's own plan (`render_export::plan_blend_windows`).
//
// The two frames come from a feed of two preview streams, one per clip,
// started as soon as the clip under the playhead ends in a transition (so
// both are decoded by the time the playhead reaches the window) and kept
// across the cut, where the editor's own preview restarts on the next clip.
// Paused inside a window, the feed decodes the two stills.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "export/render_export.h"
#include "gui/app.h"
#include "model/project/clip_ops.h"
#include "ui/editor/view_types.h"
#include "ui/preview/frame_stream.h"

namespace pivra::editor {
struct EditorView;
using Cx = gui::Context<EditorView>;
}

namespace pivra::editor::stage {

// Where the playhead stands against the transition of one cut.
struct BlendMoment {
  render_export::BlendWindow window;
  std::size_t cut = 0;                 // between clip `cut` and clip `cut` + 1
  double output_ms = 0;                // the playhead on the output timeline
  std::uint64_t a_ms = 0, b_ms = 0;    // the outgoing and incoming clips' frames, playhead axis
  float progress = 0;                  // 0 at the window's start .. 1 at its end
  bool after_cut = false;              // the playhead is in the incoming clip
  bool inside = false;                 // in the window (else it lies ahead, at the end of this clip)
};

// The transition of the clip under `playhead_ms`: the window it stands in,
// else the one that ends its clip; none when neither has a transition that
// plays. `media_ms` is the recording's length (the handles end there).
std::optional<BlendMoment> blend_at(const project::Clips& clips, const project::Transitions& transitions,
                                    std::uint64_t media_ms, std::uint64_t playhead_ms);
// The same window at another output time (clamped into it).
BlendMoment moment_in(const BlendMoment& m, double output_ms, std::uint64_t media_ms);

// The two preview streams of one transition.
struct BlendFeed {
  struct Side {
    std::optional<preview::FrameStream> frames;
    std::optional<Image> frame;
    std::uint64_t frame_ms = 0;   // what the frame shows, playhead axis
    std::uint64_t taken_ms = 0;   // the stream's frames before this were taken
    std::optional<std::uint64_t> still_for;  // a still: the time it was asked for
    double speed = 1;
  };
  std::filesystem::path media;
  render_export::BlendWindow window;
  std::size_t cut = 0;
  bool playing = false;
  float rate = 1;
  std::uint64_t generation = 0;
  Side a, b;
};

// Keeps the feed right for the playhead after the preview (re)started: a
// playing feed of the same cut that has not run past the playhead goes on,
// any other is replaced or dropped.
void refresh_blend_feed(EditorView& v, bool play, Cx& cx);
// Takes the streams' frames due at the playhead; true when one changed.
bool take_blend_frames(EditorView& v);
// The feed planned again when the transition at the playhead is not the
// one it holds (its kind, length or cut edited, undone or redone, the
// playhead moved to another): the stage's render calls it too, so that a
// paused stage shows an edited transition at once.
void keep_blend_feed(EditorView& v, Cx& cx);
// The tick's part: the feed planned again when the transition at the
// playhead is not the one it holds (an edit, the next cut coming up while
// playing), then its frames taken. True when a frame changed.
bool tick_blend(EditorView& v, Cx& cx);

// The two frames to blend at `m`, each the feed's when it shows that clip
// at the moment (or the preview's own frame for the clip under the
// playhead); none when either is missing.
struct BlendImages {
  Image a, b;
};
std::optional<BlendImages> blend_images(const EditorView& v, const BlendMoment& m);

}  // namespace pivra::editor::stage
