#pragma once
// What an export will weigh, measured rather than guessed: short pieces
// from all over the timeline are exported for real, one after the other
// (the same composition, encoder, container and audio), into a private
// folder, and their bytes are scaled to the whole length. Screen recordings
// compress far below the bit rate the encoder is given, and what a second
// weighs follows what the screen does then (a still desktop, typing, a
// scrolled page), so the pieces are spread over the take rather than cut
// from one place; the bit-rate formula (`estimate_bytes`) only stands in
// until a sample has been measured.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "export/export_request.h"
#include "model/project/edit_decision.h"

namespace pivra::render_export {

// The pieces a sample exports, each a second long: one key frame interval
// of the encoders, so that a piece costs what a second of the whole export
// does.
inline constexpr std::uint64_t kSizePieceMs = 1000;
inline constexpr std::size_t kSizePieces = 6;
// A timeline no longer than this is its own sample: a short take is most
// often a few seconds of something and a burst (a window opened, the cut's
// transition), which six seconds of pieces miss (a 9-s take was estimated
// at a third of its file), and exporting it whole costs seconds.
inline constexpr std::uint64_t kSizeWholeMs = 30'000;

// The clips cut to the output time [from_ms, from_ms + length_ms): what an
// export of that stretch alone would hold, each piece at its own speed.
std::vector<project::TimelineClip> clips_in_output_window(const std::vector<project::TimelineClip>& clips,
                                                          std::uint64_t from_ms, std::uint64_t length_ms);

// Where the sample's pieces start in output time, for a timeline of
// `total_ms`: kSizePieces of kSizePieceMs spread evenly over it; none when it
// is no longer than kSizeWholeMs (then the whole timeline, its transitions
// with it, is the sample).
std::vector<std::uint64_t> size_sample_starts(std::uint64_t total_ms);

// The bytes the whole export of `request` will take, from a sample of it
// written under a private temporary folder (removed again), scaled by the
// lengths. FCPXML needs no sample. Fails with the export's own error.
// Blocks for the sample's export, which stops as soon as `cancel` (when
// given) is set, failing with "cancelled".
std::expected<std::uint64_t, std::string> sampled_export_bytes(ExportRequest request,
                                                               const std::atomic<bool>* cancel = nullptr);

}  // namespace pivra::render_export
