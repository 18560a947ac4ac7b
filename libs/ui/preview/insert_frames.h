#pragma once
// The pictures laid over the editor's preview, its b-roll inserts: each a
// movie's frame at a moment or a picture file's one frame, scaled to the
// size it is drawn at. A thread of their own ("pivra-inserts") decodes them
// through the media module's decoder (as the converter reads them for the
// file), keeps each insert's media open while it is asked for, and reads a
// played movie on one frame ahead of the moment shown. The caller asks on
// every frame it draws for what each insert shows then and gets what is held
// at once; what it asked for comes when decoded, and `ready` (called on the
// decoding thread) says so.
//
// The frame a movie shows at a moment is the last one that starts at or
// before it (the converter's overlay shows the same), the first one before
// its first frame, the last one after its end.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "media/frame_seeker.h"
#include "ui/preview/closer.h"

namespace pivra::preview {

struct InsertPicture {
  std::uint64_t id = 0;  // a new one for every picture made
  std::vector<std::uint8_t> pixels;  // BGRA rows top to bottom, width x height, opaque
  std::uint32_t width = 0, height = 0;
  // The part of the media it was made of (its upright pixels); none: all of it.
  std::optional<media::PicturePart> part;
  // Where that lies in the picture: all of it for a part, else the media
  // fitted with its aspect kept (the rest is black).
  media::FittedRect fitted;
  std::uint32_t media_width = 0, media_height = 0;  // the media's own picture size
};

struct InsertAsk {
  std::uint64_t key = 0;  // the insert's own (its segment's id)
  std::filesystem::path media;
  bool still = false;          // a picture file: its one frame
  std::uint64_t time_ms = 0;   // a movie's moment, from its start
  // The size it is drawn at; 0 x 0 to learn the media's size first (it is
  // then decoded within 640 x 640).
  std::uint32_t width = 0, height = 0;
  bool playing = false;  // scaled fast, and read on
  // Only this part of the media (its upright pixels), cut before it is
  // scaled to fill the size; none: the whole media fitted into it.
  std::optional<media::PicturePart> part;
  bool operator==(const InsertAsk&) const = default;
};

class InsertFrames {
 public:
  // The media let go are closed by `closer`.
  explicit InsertFrames(std::function<void()> ready, std::shared_ptr<Closer> closer = shared_closer());
  ~InsertFrames();
  InsertFrames(const InsertFrames&) = delete;
  InsertFrames& operator=(const InsertFrames&) = delete;

  // What each insert shows at its moment, as far as it is decoded: the
  // frame of that moment, or while it is being decoded the one held
  // nearest to it (possibly of another size), or none yet (none at all for
  // media that cannot be read). Inserts not asked for are let go.
  std::vector<std::shared_ptr<const InsertPicture>> shown(const std::vector<InsertAsk>& asks);
  // Media open now.
  std::size_t open_media() const;
  // Nothing asked for is left to decode: what shown() gives is all there will be.
  bool settled() const;

 private:
  struct Entry;
  void run();
  // Decodes what `entry` was asked for last; the lock is not held.
  void work(Entry& entry, const InsertAsk& ask);

  std::function<void()> ready_;
  std::shared_ptr<Closer> closer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, std::shared_ptr<Entry>> entries_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pivra::preview
