#pragma once
// Played video previews decoded inside the process: a thread of its own
// ("pivra-play") reads the movie on from the start of the request and
// scales the frames due straight into buffers of the stream's pool, which
// the editor hands back once it lets a picture go. A frame is the movie's
// picture fitted inside the request's box (its `size` of the moment when it
// has one), its aspect kept, without bars. Each stream opens its
// movie afresh (two streams may play one movie at two places), through the
// file protocol alone.
//
// Output frame n stands for the moment `n / fps` seconds of output after the
// start, `n × rate / fps` seconds of the movie; it shows the last frame of
// the movie shown before the middle between that moment and the next (what
// the converter's frame-rate filter gives). A frame showing for several
// moments, over a pause in the take, is sent once, at the first of them; a
// frame shown for no moment (faster than the output) is decoded, not
// scaled. The stream sends at most the plan's `frames` and ends with the
// movie.
//
// Where a decoding process can be started (use_play_decoder,
// play_decoder.h), the stream decodes in it, in a session of its own, and
// this process only reads its frames; else on the thread.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <optional>
#include <utility>

#include "base/bounded_channel.h"
#include "media/frame_seeker.h"
#include "ui/preview/preview.h"

namespace pivra::preview {

// Frame threads of the decoder of a played stream. A 1080p60 H.264 take
// plays at its rate with two as with four (four cost a tenth more CPU, and
// each one more holds a frame more in flight); three leave room on a busy
// machine.
inline constexpr unsigned kPlayDecodeThreads = 3;

// A stream behind the frames due (`VideoRequest::due_ms`) by more than two
// of its frames passes its frames over, decoded and never made into
// pictures, except one each kLateFrameEvery, which it sends as the picture
// of the moment: the picture moves on at a few frames a second of the
// stream's own while the decoder, relieved of the scaling, catches up.
inline constexpr std::chrono::milliseconds kLateFrameEvery{40};

// Decoded frames a played stream keeps ready ahead of the editor: on a busy
// machine its UI thread waits for a core now and then, and a decoder that
// could run only a frame or two ahead stood still meanwhile, then came
// behind the sound. At most kPlayRingFrames (a sixth of a second at 60 a
// second), and no more than kPlayRingBytes of the box's frames, two at least.
inline constexpr std::size_t kPlayRingFrames = 10;
inline constexpr std::size_t kPlayRingBytes = std::size_t{48} << 20;
// The ring's length for frames that fit a box of `width` × `height`.
std::size_t play_ring_frames(std::uint32_t width, std::uint32_t height);

base::BoundedReceiver<PreviewFrame> play_frames(const VideoRequest& request, const VideoPlan& plan);

// Where a played stream's frames go, and what it follows while it plays:
// the channel of this process, or the pipe of a decoding process.
class PlayOutput {
 public:
  virtual ~PlayOutput() = default;
  // Nobody takes the frames any more.
  virtual bool gone() = 0;
  // The box of the moment, which the frames are fitted inside.
  virtual std::pair<std::uint32_t, std::uint32_t> box() = 0;
  // The frames due now on the frames' axis; none when not followed.
  virtual std::optional<std::uint64_t> due_ms() = 0;
  // Scales the movie's held frame `which` to w × h and sends it as output
  // frame n; false when it cannot be scaled or nobody takes it.
  virtual bool put(media::FrameSeeker& movie, media::HeldFrame which, std::uint32_t width, std::uint32_t height,
                   std::uint64_t n) = 0;
};

// Plays `plan` of `request` from `movie` into `out` until the stream is
// done, the movie ends or nobody takes its frames.
void play_into(const VideoRequest& request, const VideoPlan& plan, media::FrameSeeker& movie, PlayOutput& out);

}  // namespace pivra::preview
