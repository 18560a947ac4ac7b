#pragma once
// The b-roll inserts on the stage as the exported file shows them: each
// insert's media (a movie's frame at the moment, a picture) scaled, cut,
// turned and faded at the place broll_place gives the export's converter,
// over the composed picture, for the output moment the picture shows. A
// press on one selects it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "gui/element.h"
#include "model/project/edit_decision.h"
#include "ui/editor/stage/stage.h"
#include "ui/preview/insert_frames.h"

namespace pivra::editor::stage {

// What the stage keeps of its inserts between frames: their media's
// decoder, and the pictures made from its frames (by the insert's id: the
// frame's picture id and the image drawn).
struct BrollState {
  std::unique_ptr<preview::InsertFrames> frames;
  std::map<std::uint64_t, std::pair<std::uint64_t, Image>> images;
  // How each is decoded: the part of its media shown, at its size in the
  // picture's pixels.
  struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::optional<media::PicturePart> part;
  };
  std::map<std::uint64_t, Decoded> sizes;
};

// The moment of the edit the stage's picture shows: while playing, its
// screen frame's; else the playhead.
std::uint64_t picture_moment_ms(const EditorView& v);

// Every insert shown is decoded as the stage last asked for it (none shown: true).
bool brolls_settled(const EditorView& v);

// The layer over the picture (its size and place: the canvas with the
// margin); none while no insert shows.
std::optional<gui::Element> broll_layer(EditorView& v, const project::EditDecision& edit, const Geometry& g,
                                        const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor::stage
