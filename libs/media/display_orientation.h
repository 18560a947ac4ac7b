#pragma once
// How a movie's pictures are shown: its display matrix (the container's
// track matrix, as a phone writes it for a portrait or mirrored take) read
// as a mirror and a number of clockwise quarter turns. The one place that
// turns a display matrix into what the stage and the exports do to the
// stored pictures.

#include <cstdint>
#include <span>

namespace pivra::media {

struct DisplayOrientation {
  bool mirrored = false;  // the stored picture flipped left to right first
  int quarters = 0;       // then turned clockwise this many quarter turns (0..3)
  bool upright() const { return !mirrored && quarters == 0; }
  bool sideways() const { return quarters % 2 == 1; }
  bool operator==(const DisplayOrientation&) const = default;
};

// From the nine values of a display matrix (row-major, a point of the
// stored picture times the matrix: its first two columns in 16.16 fixed
// point). A matrix that mirrors has a negative determinant; a turn that is
// not a quarter one goes to the nearest quarter.
DisplayOrientation display_orientation(std::span<const std::int32_t, 9> matrix);

}  // namespace pivra::media
