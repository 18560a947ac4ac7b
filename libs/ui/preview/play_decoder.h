#pragma once
// Played streams decoded in a process of their own. The process leads a
// session of its own, so that with the kernel's autogroup a CPU hog started
// from the application's session (a build, a render the user started from
// it) takes its share from that session and not from the decoder: the
// picture keeps up with the sound.
//
// The process is the application's own executable started with
// kPlayDecoderOption and the stream's plan on its command line. It writes
// each frame to its standard output, a small header and the BGRA pixels;
// this process reads them on a thread of its own ("pivra-play-read") into
// the stream's pool and channel. What the stream follows while it plays
// (the box of the moment, the frames due) goes the other way, on its
// standard input, with the count of frames handed on: a frame is written
// once the one before it is in the channel, so that the decoder runs ahead
// by the channel's ring, as on a thread. The process ends when its standard input or output
// closes: when the stream is let go, and when this process ends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_channel.h"
#include "ui/preview/preview.h"

namespace pivra::preview {

inline constexpr std::string_view kPlayDecoderOption = "--play-decoder";

// The command that starts a decoding process, before the stream's own
// arguments: the executable and kPlayDecoderOption. Empty, as it is until
// set: streams decode on a thread of this process.
void use_play_decoder(std::vector<std::string> command);

// The decoding process's main, for an executable whose argv[1] is
// kPlayDecoderOption: 0 once the stream is done, 1 when the movie cannot
// be read, 2 for arguments it cannot read.
int run_play_decoder(int argc, char** argv);

// For the main of an executable that can decode played streams: runs the
// decoder when started as one and answers its exit code; else makes this
// executable (/proc/self/exe) the command of the decoding processes and
// answers none.
std::optional<int> play_decoder_entry(int argc, char** argv);

// The played stream decoded in a process started with the command set,
// its channel `ring` frames long; none when no command is set or the
// process cannot be started (the caller then decodes on a thread).
std::optional<base::BoundedReceiver<PreviewFrame>> play_frames_in_decoder(const VideoRequest& request,
                                                                          const VideoPlan& plan, std::size_t ring);

}  // namespace pivra::preview
