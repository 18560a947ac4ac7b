#pragma once
// The decoder behind FrameSeeker, in the media module: the movie opened
// through FFmpeg and kept open between requests.

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "media/frame_seeker.h"

namespace pivra::media {

// `threads` decode and scale at once; 0: as many as the machine has. Only a
// regular file opens, through the file protocol alone.
std::expected<std::unique_ptr<FrameDecoder>, FrameSeekerFailure> open_frame_decoder(
    const std::filesystem::path& path, unsigned threads);

// The movie's key frames from its index (movie_key_frames).
std::vector<KeyFrame> indexed_movie_key_frames(const std::filesystem::path& path);

// The movie's packets, read by its demuxer (movie_packets).
std::vector<MoviePacket> read_movie_packets(const std::filesystem::path& path);

}  // namespace pivra::media
