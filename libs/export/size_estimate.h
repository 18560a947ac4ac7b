#pragma once
// What an export will weigh, measured rather than guessed: a short stretch
// from the middle of the timeline is exported for real (the same
// composition, encoder, container and audio) into a private folder, and
// its bytes are scaled to the whole length. Screen recordings compress far
// below the bit rate the encoder is given, and GIFs grow with what moves,
// so the bit-rate formula (`estimate_bytes`) only stands in until a sample
// has been measured.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/export_request.h"
#include "model/project/edit_decision.h"

namespace pivra::render_export {

// How much of the timeline a sample exports.
inline constexpr std::uint64_t kSizeSampleMs = 4000;

// The clips cut to the output time [from_ms, from_ms + length_ms): what an
// export of that stretch alone would hold, each piece at its own speed.
std::vector<project::TimelineClip> clips_in_output_window(const std::vector<project::TimelineClip>& clips,
                                                          std::uint64_t from_ms, std::uint64_t length_ms);

// The bytes a whole export of `total_s` seconds will take, from the packets
// (time in seconds, bytes) of a sample of `sample_s` seconds. A
// rate-controlled encoder (one given the rate it aims at,
// `ceiling_bytes_per_s`) spends more per second the longer it runs, up to
// that rate: the sample's climb from its first half to the whole is carried
// on, per doubling of the length. Without a ceiling the sample's own rate
// holds for the whole length.
std::uint64_t extrapolated_bytes(const std::vector<std::pair<double, std::uint64_t>>& packets, double sample_s,
                                 double total_s, std::optional<double> ceiling_bytes_per_s);

// The bytes the whole export of `request` will take, from a sample of it
// written under a private temporary folder (removed again). FCPXML needs no
// sample. Fails with the export's own error. Blocks for the sample's export.
std::expected<std::uint64_t, std::string> sampled_export_bytes(ExportRequest request);

}  // namespace pivra::render_export
