#pragma once
// What an export will weigh, measured rather than guessed: short pieces
// from all over the timeline are exported for real, one after the other
// (the same composition, encoder and container; their sound mixed and
// encoded apart, in the process), into a private folder, and their frames'
// bytes are scaled to the whole length: a key
// frame a second at the key frames' weight, every other frame at the weight
// of the frames of the piece that stands for its part. Screen recordings
// compress far below the bit rate the encoder is given, and what a second
// weighs follows what the screen does then (a still desktop, typing, a
// scrolled page), so the pieces are spread over the take rather than cut
// from one place, and the framing's moves (a zoom easing) have pieces of
// their own. An H.264 sample is encoded with the whole timeline's budget, as
// its rate control spends what still stretches leave unspent on the frames
// after them, and each of its pieces starts on a key frame of its own, as
// the frames after a cut it refined otherwise weighed more than the
// export's. The bit-rate formula (`estimate_bytes`) only stands in until
// a sample has been measured.

#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "export/export_request.h"
#include "model/project/edit_decision.h"

namespace pivra::render_export {

// A sample is a few percent of the export: kSizePieces short pieces spread
// over the timeline, each kSizeShare of its frames over the pieces (at least
// kSizeLeastFrames, at most a second: one key frame interval of the
// encoders), and each transition whole, its length of clip on either side
// of the cut (its frames are a burst the spread pieces miss: a 9-s take
// with a slide was estimated at a third of its file). Two percent rather
// than three, once an H.264 sample was given the whole timeline's budget:
// the estimates' table came out as close (0.86-1.12x of the files against
// 0.76-1.20x) for a third less of the sample's encoding.
inline constexpr std::size_t kSizePieces = 6;
inline constexpr double kSizeShare = 0.02;
inline constexpr std::uint64_t kSizeLeastFrames = 3;
// A GIF's frames are each coded against the one before: the second frame of
// a piece (its first, the cut, left out) weighs as the export's frames do,
// and a third added a half to the cost of a sample whose pieces are the
// least frames (a GIF's 15 fps over a short take) for no closer estimate.
inline constexpr std::uint64_t kSizeLeastChainedFrames = 2;
// A GIF's sample has four spread pieces: its pieces are the least frames
// whatever the share, every frame's palette and dithering cost what the
// export's do, and six pieces made a 22-s 1080p GIF's sample 6.7 % of its
// export's CPU (four: 5.3 %, the estimates' table as close, 0.89-1.02x).
inline constexpr std::size_t kSizeChainedPieces = 4;
// An H.264 sample, its pieces each starting on a key frame of their own,
// came out as close with 1.5 % of the frames (see `keyed_pieces` in
// size_estimate.cpp).
inline constexpr double kSizeKeyedShare = 0.015;

// How long a sample's pieces are: the share of the timeline's frames the
// spread pieces hold together, and the least frames of any piece (two at
// the least: its first frame is a cut the export never has).
struct PieceLengths {
  double share = kSizeShare;
  std::uint64_t least_frames = kSizeLeastFrames;
  std::size_t pieces = kSizePieces;  // spread over the timeline
};

// One stretch of the timeline a sample exports (output time), and how much
// of the timeline it stands for: a transition's piece stands for itself,
// the spread pieces share the rest.
struct SamplePiece {
  std::uint64_t from_ms = 0, length_ms = 0;
  double stands_for_ms = 0;
  bool transition = false;
  bool moving = false;  // within a move of the framing (see `framing_moves`)
  bool operator==(const SamplePiece&) const = default;
};

// A stretch of output time in which the framing of the whole picture moves:
// a zoom easing in or out, a 3D move. Every frame of it is a new picture
// throughout, a hundred kB of H.264 at 1080p where the still screen beside
// it takes a few: the four half-second zoom ramps of a 60-s take held half
// its file. The spread pieces stay out of them (one that fell into a ramp
// stood for ten seconds of still screen: an estimate 1.7x the file), and a
// few pieces of their own sample them, standing for all of their time.
struct FramingMove {
  std::uint64_t from_ms = 0, length_ms = 0;
  bool operator==(const FramingMove&) const = default;
};

// The framing's moves over the timeline `clips` of `edit` (its zooms,
// automatic ones where it has them on, and its 3D moves), frame by frame at
// `fps`, in output time order.
std::vector<FramingMove> framing_moves(const std::vector<project::TimelineClip>& clips,
                                       const project::EditDecision& edit, std::uint32_t fps);

// A key frame of the recording: where it is (recording ms), and how long it
// stays shown, up to the recording's next frame.
struct RecordedKeyFrame {
  std::uint64_t at_ms = 0;
  double shown_ms = 0;
};

// The clips cut to the output time [from_ms, from_ms + length_ms): what an
// export of that stretch alone would hold, each piece at its own speed.
std::vector<project::TimelineClip> clips_in_output_window(const std::vector<project::TimelineClip>& clips,
                                                          std::uint64_t from_ms, std::uint64_t length_ms);

// The pieces of a sample of the timeline `clips` (with its `transitions`)
// at `fps`, in output time order, none overlapping another. Given the
// recording's key frames (in order), a spread piece starts while the one
// nearest its place within its share of the timeline is shown, where one is:
// decoding it then begins there, with no frames before it to decode. Given
// the framing's `moves`, no spread piece lies in one, and up to as many
// pieces as are spread (in as many moves spread over them, with a third of
// the spread pieces' frames at most) stand for all of them. The spread pieces are as
// long as `lengths` gives, and no piece is shorter than its least frames.
std::vector<SamplePiece> size_sample_pieces(const std::vector<project::TimelineClip>& clips,
                                            const std::vector<project::ClipTransition>& transitions,
                                            std::uint32_t fps, std::span<const RecordedKeyFrame> key_frames = {},
                                            std::span<const FramingMove> moves = {}, PieceLengths lengths = {});

// The bytes the whole export of `request` will take, from a sample of it
// written under a private temporary folder (removed again), scaled by the
// frames. FCPXML is the size of the document it writes. Fails with the
// export's own error.
// Blocks for the sample's export, which stops as soon as `cancel` (when
// given) is set, failing with "cancelled".
std::expected<std::uint64_t, std::string> sampled_export_bytes(ExportRequest request,
                                                               const std::atomic<bool>* cancel = nullptr);

}  // namespace pivra::render_export
