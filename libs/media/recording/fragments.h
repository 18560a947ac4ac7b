#pragma once
// The fragments of the recording movies: a fragmented QuickTime file is a
// header ("ftyp", "moov" without samples) and then fragments, each a "moof"
// that lists its samples and the "mdat" that holds them. What a crash or a
// full disk leaves behind ends in a fragment cut short, whose frames no
// player shows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pivra::media::recording {

struct CompleteFragments {
  std::uint64_t frames = 0;  // samples of the fragments whose media data is complete
  std::uint64_t bytes = 0;   // where the last of them ends
  // Where the last of their samples ends, from the fragments' own decode
  // times and sample durations; none when the header gives no time scale.
  std::optional<std::uint64_t> duration_ms;
  // Where sample 0 starts and where each sample from the index asked for
  // on starts, in ns of the movie's clock; empty without a time scale.
  std::optional<std::uint64_t> first_start_ns;
  std::vector<std::uint64_t> starts_ns;
};

// None for a file that cannot be read or is no fragmented movie (its header
// names no fragments and none follows it). `starts_from`: the first sample
// whose start time is wanted (none by default).
std::optional<CompleteFragments> complete_fragments(const std::filesystem::path& movie,
                                                    std::uint64_t starts_from = UINT64_MAX);

// Cuts the movie after its last complete fragment (nothing when it ends with
// one), so that it plays to its end; its frames, none when it is no fragmented movie.
std::optional<std::uint64_t> cut_to_complete_fragments(const std::filesystem::path& movie);

}  // namespace pivra::media::recording
