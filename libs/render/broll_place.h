#pragma once
// Where a b-roll insert stands in the produced video: the stretch of the
// output it shows in, the moment of its media shown at an output time, the
// box its media is fitted into, the part of the media shown (a cover fit
// cut before it is scaled, so that a panorama is never scaled whole), its
// size once scaled (rounded as the media converter's scaler rounds), its
// bounds once turned and its place. The export's converter graph is written
// from these numbers and the editor's stage draws its inserts from them, so
// that both show an insert at one place and size.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::broll_place {

// What an insert asks of its look.
struct Look {
  float center_x = 0.5f, center_y = 0.5f;  // fractions of the output, used within 0..1
  float size = 0.55f;                       // of the output's shorter side, used within 0.1..1
  float rotation = 0;                       // degrees, clockwise
  bool cover = false;                       // the box filled (and cut) rather than the media kept whole
};

// The output seconds in which the insert shows: from the output time of its
// start to that of its end (clip speeds followed, gaps counting up to their
// start); none when both meet (it lies in cut-away footage).
struct Window {
  double start_s = 0, end_s = 0;
  // How long its media plays: the window, at least 0.4 s.
  double media_s() const;
  bool shows_at(double output_s) const { return output_s >= start_s && output_s <= end_s; }
};
std::optional<Window> output_window(const std::vector<project::TimelineClip>& clips, std::uint64_t start_ms,
                                    std::uint64_t end_ms);

// The moment of a movie insert's media (ms from its start) shown at output
// second t: from `asset_in_ms` on as the window runs, held at its last frame
// once the window's media time is up.
double media_ms_at(const Window& window, std::uint64_t asset_in_ms, double output_s);

struct Size {
  std::uint32_t w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The box of an insert in a w x h output: its width the size of the shorter
// side (at least 32), even; as high for a cover fit, else three quarters of
// that (at least 24), even, and never past the output.
Size box(const Look& look, std::uint32_t width, std::uint32_t height);

// The media of `media` pixels scaled inside the box keeping its aspect,
// each side rounded to the nearest pixel as the converter's scaler does.
Size contained(const Size& box, const Size& media);

// A part of the media, in its pixels (upright, as shown).
struct Rect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The part of `media` a cover fit of `box` shows: the middle of it at the
// box's aspect, its corner on even pixels (where a 4:2:0 picture's colour
// samples start).
Rect cover_part(const Size& box, const Size& media);

struct Placement {
  // What of the media shows: all of it, or for a cover fit the middle cut
  // at the box's aspect. Cut first, then scaled: memory and time are those
  // of the box, however wide the media.
  Rect part;
  bool cut = false;  // the part is less than the whole media
  Size shown;        // the part as scaled: the media contained, or the box it covers
  bool turned = false;                 // drawn rotated (more than 0.05 degrees)
  float rotation = 0;                  // degrees, clockwise
  Size bounds;                         // the shown part as turned (or as it is)
  // The top-left corner of the bounds in output pixels: the shown part
  // centred on the insert's centre, and an unturned one kept inside the output.
  std::int64_t x = 0, y = 0;
};
Placement place(const Look& look, std::uint32_t width, std::uint32_t height, const Size& media);

}  // namespace pivra::broll_place
