#include "export/size_estimate.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "base/thread_name.h"
#include "base/user_folders.h"
#include "export/audio_mix.h"
#include "export/converter.h"
#include "export/export_job.h"
#include "export/ffmpeg_graph.h"
#include "export/render_export.h"
#include "media/export/movie_writer.h"
#include "media/frame_seeker.h"
#include "media/sound_sample.h"
#include "model/jobs/job.h"
#include "model/project/timeline_order.h"
#include "model/project/transform3d.h"
#include "render/output_timeline.h"
#include "render/scene.h"

namespace pivra::render_export {

namespace fs = std::filesystem;

std::vector<project::TimelineClip> clips_in_output_window(const std::vector<project::TimelineClip>& clips,
                                                          std::uint64_t from_ms, std::uint64_t length_ms) {
  std::vector<project::TimelineClip> out;
  const std::uint64_t to_ms = from_ms + length_ms;
  std::uint64_t at = 0;  // the output time the clip starts at
  for (const project::TimelineClip& c : clips) {
    const std::uint64_t len = scene::clip_output_ms(c);
    const std::uint64_t lo = std::max(at, from_ms), hi = std::min(at + len, to_ms);
    if (lo < hi) {
      const double speed = scene::effective_speed(c.speed);
      project::TimelineClip piece = c;
      piece.start_ms = c.start_ms + static_cast<std::uint64_t>(std::llround(double(lo - at) * speed));
      piece.end_ms = std::min(c.end_ms, c.start_ms + static_cast<std::uint64_t>(std::llround(double(hi - at) * speed)));
      if (piece.end_ms > piece.start_ms) out.push_back(piece);
    }
    at += len;
    if (at >= to_ms) break;
  }
  return out;
}

namespace {

// A folder of our own for the sample, removed with everything in it.
struct SampleFolder {
  fs::path path;
  ~SampleFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

fs::path largest_file(const fs::path& folder) {
  fs::path best;
  std::uintmax_t most = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && e.file_size(ec) > most) {
      most = e.file_size(ec);
      best = e.path();
    }
  return best;
}

// How the frames of a format weigh: against the key frame before them (a key
// frame a second), each on its own, or against the frame before (a GIF,
// whose first frame holds the whole picture).
enum class Frames : std::uint8_t { grouped, alone, chained };

Frames frames_of(settings::ExportFormat format) {
  using F = settings::ExportFormat;
  switch (format) {
    case F::mp4:
    case F::mov:
    case F::mov_hevc: return Frames::grouped;
    case F::mov_pro_res:
    case F::fcp_xml: return Frames::alone;
    case F::gif: return Frames::chained;
  }
  return Frames::alone;
}

// Whether the format's encoder spends one budget over the whole timeline,
// H.264's average rate: what a still stretch leaves unspent goes to the key
// frames and moves after it, which over a still desktop came out two to
// three times as heavy as in a sample given the rate for its own length (a
// 60-s take estimated at 0.64x of its file). Its sample is given the whole
// timeline's budget (`ExportRequest::rate_scale`): more than its frames can
// spend, as the export has, and its frames then weigh as the export's. HEVC's
// encoder so given made its samples of still desktops 1.4-1.9x their files:
// it keeps the rate for the sample's own length.
bool spends_the_whole_budget(settings::ExportFormat format) {
  using F = settings::ExportFormat;
  switch (format) {
    case F::mp4:
    case F::mov: return true;
    case F::mov_hevc:
    case F::mov_pro_res:
    case F::fcp_xml:
    case F::gif: return false;
  }
  return false;
}

// The whole export's picture from the sample's file (which holds no sound):
// its pieces (in sample order) and what each stands for. The first frame of every piece after the
// first holds the cut from the piece before, which the export never has: it
// is left out. The sample's first frame (a key frame, a GIF's whole picture)
// counts once. An encoder given the whole timeline's budget (`budget`, its
// bytes; 0 for none) spends that much at most. With `keyed_pieces` every
// piece starts on a key frame, a whole picture of its place as the export's
// key frames are: those count among the key frames, and the frame after each
// apart. The encoder spends on that frame what its key frame left to refine
// (9-15 kB at 1080p beside 2-4 kB for the next on a still desktop): in a
// piece of three frames it is half the piece, in the export one frame of a
// key frame's interval (a fresh 8.7-s take estimated at 1.35x its file).
std::uint64_t scaled_bytes(const fs::path& sample, std::uint64_t file_bytes, const std::vector<SamplePiece>& pieces,
                           std::uint32_t fps, Frames frames, double total_ms, double budget, bool keyed_pieces) {
  using Packet = media::MoviePacket;
  // Read in the process: a probe process of its own cost each sample about
  // 70 ms of CPU, most of it loading its libraries.
  auto packets = media::movie_packets(sample);
  std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.time < b.time; });
  double in_packets = 0, sampled_ms = 0;
  for (const Packet& p : packets) in_packets += double(p.bytes);
  for (const SamplePiece& piece : pieces) sampled_ms += double(piece.length_ms);
  const double scale = total_ms / std::max(sampled_ms, 1.0);
  const double container = std::max(double(file_bytes) - in_packets, 0.0);
  const auto video_begin = std::find_if(packets.begin(), packets.end(), [](const Packet& p) { return p.video; });
  if (video_begin == packets.end() || pieces.empty()) return static_cast<std::uint64_t>(std::llround(double(file_bytes) * scale));

  // Each piece's frames after its first (the sample's very first apart).
  struct Weights {
    double bytes = 0;
    std::size_t frames = 0;
    void add(const Packet& p) {
      bytes += double(p.bytes);
      ++frames;
    }
  };
  std::vector<Weights> per_piece(pieces.size());
  Weights keys, after_keys;
  const double first = double(video_begin->bytes);
  std::size_t k = 0;
  double piece_end_s = double(pieces[0].length_ms) / 1000.0;
  bool piece_first = false;  // the next frame is its piece's first
  bool after_key = keyed_pieces && video_begin->key;  // the next frame follows its piece's key frame
  for (auto it = std::next(video_begin); it != packets.end(); ++it) {
    if (!it->video) continue;
    while (k + 1 < pieces.size() && it->time >= piece_end_s - 0.5 / double(std::max(fps, 1u))) {
      ++k;
      piece_end_s += double(pieces[k].length_ms) / 1000.0;
      piece_first = true;
    }
    const bool follows_key = std::exchange(after_key, keyed_pieces && it->key);
    if (std::exchange(piece_first, false) && !(keyed_pieces && it->key)) continue;
    const bool grouped_key = frames != Frames::alone && frames != Frames::chained && it->key;
    (grouped_key ? keys : follows_key ? after_keys : per_piece[k]).add(*it);
  }
  const double total_frames = std::max(total_ms * double(fps) / 1000.0, 1.0);
  // A key frame a second, at the weight of the sample's key frames.
  double key_frames = 0, key_bytes = 0;
  if (frames == Frames::grouped) {
    key_frames = std::ceil(total_frames / double(std::max(fps, 1u)));
    key_bytes = key_frames * (keys.bytes + first) / double(keys.frames + 1);
  } else {
    key_frames = 1;
    key_bytes = first;
  }
  // The rest, each piece's frames at its weight for the time it stands for.
  double stood_ms = 0, rest = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (per_piece[i].frames == 0) continue;
    stood_ms += pieces[i].stands_for_ms;
    rest += per_piece[i].bytes / double(per_piece[i].frames) * pieces[i].stands_for_ms;
  }
  const double other_frames = std::max(total_frames - key_frames, 0.0);
  const double after_weight = after_keys.frames > 0 ? after_keys.bytes / double(after_keys.frames) : 0;
  // Pieces of a key frame and the frame after it alone weigh the rest as that frame.
  const double rest_weight = stood_ms > 0 ? rest / stood_ms : after_weight;
  const double after = after_keys.frames > 0 ? std::min(key_frames, other_frames) : 0;
  const double video = key_bytes + after * after_weight + (other_frames - after) * rest_weight;
  const double spent = budget > 0 ? std::min(video, budget) : video;
  return static_cast<std::uint64_t>(std::llround(container + spent));
}

// The sound of one of a sample's pieces, its clips cut to it: each clip's
// stretch of every sound file at its own time in the file (the recording's
// time less the file's offset, with the head it had before the timeline),
// one after the other at the recording's pace. A clip played faster holds
// its sound in less time, and a second of it weighs as much: the sound is
// scaled by its time, not by the frames'.
media::SoundPiece sound_piece(const std::vector<project::TimelineClip>& cut, const std::vector<AudioSource>& sources) {
  const auto volume = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 2.0f); };
  media::SoundPiece piece;
  for (const project::TimelineClip& c : cut) {
    const double length_s = double(c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0) / 1000.0;
    if (!c.gap) {
      for (const AudioSource& s : sources) {
        const double from_ms = double(c.start_ms) - double(s.offset_ns) / 1e6 + double(s.lead_ns) / 1e6;
        piece.stretches.push_back({s.path, from_ms / 1000.0, piece.length_s, length_s, volume(s.volume) * volume(c.volume)});
      }
    }
    piece.length_s += length_s;
  }
  return piece;
}

// The whole timeline's sound from its pieces': AAC at the bytes a second
// they took (silence next to nothing, music and speech the rate), 16-bit PCM
// at the mix's rate and channels.
double whole_sound_bytes(const media::EncodedSound& sound, double sampled_s, double total_s, bool pcm) {
  if (!pcm) return double(sound.aac_bytes) * total_s / std::max(sampled_s, 1e-3);
  return std::round(total_s * double(sound.rate)) * double(sound.channels) * 2;
}

// The recording's key frames where the clips show them, in output time, in
// order; their times rounded up, so that the frame asked for there is the
// key frame itself rather than the one before it.
std::vector<RecordedKeyFrame> key_frames_in_output(const std::vector<project::TimelineClip>& clips,
                                                   std::span<const RecordedKeyFrame> key_frames) {
  std::vector<RecordedKeyFrame> out;
  std::uint64_t at = 0;
  for (const project::TimelineClip& c : clips) {
    const double speed = scene::effective_speed(c.speed);
    for (auto k = std::lower_bound(key_frames.begin(), key_frames.end(), c.start_ms,
                                   [](const RecordedKeyFrame& f, std::uint64_t ms) { return f.at_ms < ms; });
         k != key_frames.end() && k->at_ms < c.end_ms; ++k)
      out.push_back({at + static_cast<std::uint64_t>(std::ceil(double(k->at_ms - c.start_ms) / speed)),
                     k->shown_ms / speed});
    at += scene::clip_output_ms(c);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at_ms < b.at_ms; });
  return out;
}

// Whether the recording's key frames lie evenly in time, a key frame every
// so many frames at a steady rate, and so wherever the screen shows what it
// does. A recording kept by its changes has one every so many frames it
// wrote: they crowd where the screen was busiest, and the pieces moved onto
// them stood for their shares with the busiest frames of each (a minute of
// such a take, zoomed twice on a card, estimated at 1.47x of its file).
bool evenly_spaced(std::span<const RecordedKeyFrame> keys) {
  if (keys.size() < 3) return false;
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max(), most = 0;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const std::uint64_t gap = keys[i].at_ms - keys[i - 1].at_ms;
    least = std::min(least, gap);
    most = std::max(most, gap);
  }
  // A millisecond either way: the times are rounded up to whole ones.
  return most <= least + 2;
}

}  // namespace

std::vector<FramingMove> framing_moves(const std::vector<project::TimelineClip>& clips,
                                       const project::EditDecision& edit, std::uint32_t fps) {
  std::vector<project::ZoomSegment> zooms = edit.zooms;  // searched by start
  project::sort_by_start_then_id(zooms);
  struct Framing {
    project::Viewport view;
    transform3d::Transform3dPose pose;
    bool operator==(const Framing&) const = default;
  };
  const double frame_ms = 1000.0 / double(std::max(fps, 1u));
  std::vector<FramingMove> out;
  std::optional<Framing> before;
  std::uint64_t at = 0;  // the output time the clip starts at
  for (const project::TimelineClip& c : clips) {
    const double speed = scene::effective_speed(c.speed);
    const std::uint64_t len = scene::clip_output_ms(c);
    for (auto n = static_cast<std::uint64_t>(std::ceil(double(at) / frame_ms)); double(n) * frame_ms < double(at + len);
         ++n) {
      const double t = double(n) * frame_ms;
      const std::uint64_t source = c.start_ms + static_cast<std::uint64_t>(std::llround((t - double(at)) * speed));
      const Framing now{scene::viewport_at(zooms, source, edit.auto_zoom, edit.auto_zoom_style.motion),
                        transform3d::transform3d_pose_at(edit.transform3d, source)};
      const bool moved = before && now != *before;
      before = now;
      if (!moved) continue;
      const auto from = static_cast<std::uint64_t>(std::llround(t));
      const auto to = static_cast<std::uint64_t>(std::llround(t + frame_ms));
      if (!out.empty() && out.back().from_ms + out.back().length_ms >= from) out.back().length_ms = to - out.back().from_ms;
      else out.push_back({from, to - from});
    }
    at += len;
  }
  return out;
}

std::vector<SamplePiece> size_sample_pieces(const std::vector<project::TimelineClip>& clips,
                                            const std::vector<project::ClipTransition>& transitions,
                                            std::uint32_t fps, std::span<const RecordedKeyFrame> key_frames,
                                            std::span<const FramingMove> moves, PieceLengths lengths) {
  const std::uint64_t least_frames = std::max<std::uint64_t>(lengths.least_frames, 2);
  const std::size_t spread_pieces = std::max<std::size_t>(lengths.pieces, 1);
  const std::uint64_t total = scene::output_duration_ms(clips, 1);
  const double frame_ms = 1000.0 / double(std::max(fps, 1u));
  std::vector<SamplePiece> pieces;
  const auto overlaps = [](std::uint64_t a, std::uint64_t a_len, std::uint64_t b, std::uint64_t b_len) {
    return a < b + b_len && b < a + a_len;
  };
  // Each transition whole, its length of clip on either side of the cut.
  std::uint64_t cut = 0;
  for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
    cut += scene::clip_output_ms(clips[i]);
    const auto t = std::find_if(transitions.begin(), transitions.end(),
                                [&](const project::ClipTransition& c) { return c.boundary == i; });
    if (t == transitions.end() || t->duration_ms == 0) continue;
    const std::uint64_t from = cut > t->duration_ms ? cut - t->duration_ms : 0;
    const std::uint64_t to = std::min(cut + t->duration_ms, total);
    if (!pieces.empty() && from < pieces.back().from_ms + pieces.back().length_ms) continue;
    pieces.push_back({from, to - from, double(to - from), true});
  }
  const double wanted_frames = double(total) / frame_ms * lengths.share / double(spread_pieces);
  const double frames = std::clamp(std::ceil(wanted_frames), double(least_frames), double(std::max(fps, 1u)));
  const std::uint64_t length = std::min(static_cast<std::uint64_t>(std::ceil(frames * frame_ms)), total);
  // The framing's moves outside the transitions' pieces, those of a few
  // frames at least (a cut between two framings moves for one), and a piece
  // in each of up to kSizePieces of them spread over them, the j-th of n
  // (j + 1/2) / n of the way through its move (a ramp eases: its frames
  // weigh more where it moves faster), standing together for all of them.
  // Their frames are alike and the costliest to make: a third of a spread
  // piece's length (the least frames at most).
  std::vector<FramingMove> moving;
  double moving_ms = 0;
  const auto least_ms = static_cast<std::uint64_t>(std::ceil(double(kSizeLeastFrames) * frame_ms));
  for (const FramingMove& m : moves) {
    if (m.length_ms < least_ms || m.from_ms + m.length_ms > total ||
        std::any_of(pieces.begin(), pieces.end(),
                    [&](const SamplePiece& p) { return overlaps(m.from_ms, m.length_ms, p.from_ms, p.length_ms); }))
      continue;
    moving.push_back(m);
    moving_ms += double(m.length_ms);
  }
  const auto least_piece_ms = static_cast<std::uint64_t>(std::ceil(double(least_frames) * frame_ms));
  const std::uint64_t move_length = std::max(length / 3, std::min(least_ms, least_piece_ms));
  // All of them a third of the spread pieces' frames at most: where those
  // are the least frames (a GIF's 15 fps, a short take) a piece in each of
  // four moves made the sample half as costly again.
  const std::size_t affordable = std::max<std::size_t>(spread_pieces * length / 3 / std::max<std::uint64_t>(move_length, 1), 1);
  const std::size_t in_moves = std::min({spread_pieces, moving.size(), affordable});
  for (std::size_t j = 0; j < in_moves; ++j) {
    const double phase = (double(j) + 0.5) / double(in_moves);
    const FramingMove& m = moving[static_cast<std::size_t>(phase * double(moving.size()))];
    const std::uint64_t len = std::min(move_length, m.length_ms);
    const auto from = m.from_ms + static_cast<std::uint64_t>(std::floor(phase * double(m.length_ms - len)));
    pieces.push_back({from, len, moving_ms / double(in_moves), false, true});
  }
  // Where a spread piece may lie: clear of those pieces and of every move.
  const auto clear = [&](std::uint64_t from) {
    return std::none_of(pieces.begin(), pieces.end(),
                        [&](const SamplePiece& p) { return overlaps(from, length, p.from_ms, p.length_ms); }) &&
           std::none_of(moving.begin(), moving.end(),
                        [&](const FramingMove& m) { return overlaps(from, length, m.from_ms, m.length_ms); });
  };
  // The spread pieces, each centred in its share of the timeline, or moved
  // off what it would overlap to the nearest place within its share.
  const double share = double(total) / double(spread_pieces);
  const std::vector<RecordedKeyFrame> keys = key_frames_in_output(clips, key_frames);
  std::vector<SamplePiece> spread;
  for (std::size_t k = 0; k < spread_pieces && length > 0; ++k) {
    const auto centre = static_cast<std::uint64_t>(std::llround((double(k) + 0.5) * share));
    std::uint64_t from = std::min(centre > length / 2 ? centre - length / 2 : 0, total - length);
    const auto off = [&](std::uint64_t t) { return std::max(t, from) - std::min(t, from); };
    // The key frame nearest that place whose piece stays in the share. The
    // piece starts while that frame is shown, the k-th (k + 1/2) / n
    // of the way through it: a recording slower than the export shows each
    // of its frames in several of the export's, and pieces started right on
    // its frames would miss the changes every such run of frames ends with
    // (a 10-fps take exported at 30 fps was estimated at 0.73 of its file).
    const auto share_from = static_cast<std::uint64_t>(std::ceil(double(k) * share));
    const auto share_to = std::min(static_cast<std::uint64_t>(std::floor((double(k) + 1) * share)), total);
    const double phase = (double(k) + 0.5) / double(spread_pieces);
    std::optional<std::uint64_t> start;
    for (auto key = std::lower_bound(keys.begin(), keys.end(), share_from,
                                     [](const RecordedKeyFrame& f, std::uint64_t ms) { return f.at_ms < ms; });
         key != keys.end() && key->at_ms + length <= share_to; ++key) {
      const std::uint64_t at = key->at_ms + static_cast<std::uint64_t>(std::floor(key->shown_ms * phase));
      if (at + length <= share_to && clear(at) && (!start || off(at) < off(*start))) start = at;
    }
    if (!start && !clear(from)) {
      // Just after or before each thing in the way.
      const auto consider = [&](std::uint64_t at) {
        if (at >= share_from && at + length <= share_to && clear(at) && (!start || off(at) < off(*start))) start = at;
      };
      for (const SamplePiece& p : pieces) {
        consider(p.from_ms + p.length_ms);
        if (p.from_ms >= length) consider(p.from_ms - length);
      }
      for (const FramingMove& m : moving) {
        consider(m.from_ms + m.length_ms);
        if (m.from_ms >= length) consider(m.from_ms - length);
      }
      if (!start) continue;
    }
    if (start) from = *start;
    if (spread.empty() || from >= spread.back().from_ms + spread.back().length_ms)
      spread.push_back({from, length, 0, false});
  }
  double taken = 0;
  for (const SamplePiece& p : pieces) taken += p.stands_for_ms;
  for (SamplePiece& p : spread) p.stands_for_ms = std::max(double(total) - taken, 0.0) / double(spread.size());
  pieces.insert(pieces.end(), spread.begin(), spread.end());
  std::sort(pieces.begin(), pieces.end(), [](const SamplePiece& a, const SamplePiece& b) { return a.from_ms < b.from_ms; });
  return pieces;
}

std::expected<std::uint64_t, std::string> sampled_export_bytes(ExportRequest request, const std::atomic<bool>* cancel) {
  using F = settings::ExportFormat;
  const auto clips = clips_or_whole(request, request.source_duration_ms);
  const std::uint64_t total = scene::output_duration_ms(clips, request.source_duration_ms);
  // FCPXML is a document, not an encode: its size is that of the text it would write.
  if (request.format == F::fcp_xml) {
    const auto document = fcpxml_document(request);
    if (!document) return std::unexpected(document.error());
    return document->size();
  }

  const std::vector<project::ClipTransition> transitions = request.edit.transitions;
  // The recording's key frames, from the movie's index, in recording ms.
  std::vector<RecordedKeyFrame> key_frames;
  const std::uint64_t screen_offset_ms = media_offsets(request).screen_ms;
  for (const media::KeyFrame& k : media::movie_key_frames(request.screen_movie))
    key_frames.push_back({static_cast<std::uint64_t>(std::ceil(std::max(k.time, 0.0) * 1000)) + screen_offset_ms,
                          std::max(k.shown, 0.0) * 1000});
  if (!evenly_spaced(key_frames)) key_frames.clear();
  const std::vector<FramingMove> moves = framing_moves(clips, request.edit, request.fps);
  // An encoder given the whole timeline's budget has each piece start on a
  // key frame of its own (below).
  const bool keyed_pieces = spends_the_whole_budget(request.format);
  const bool chained = frames_of(request.format) == Frames::chained;
  const PieceLengths lengths{keyed_pieces ? kSizeKeyedShare : kSizeShare,
                             chained ? kSizeLeastChainedFrames : kSizeLeastFrames,
                             chained ? kSizeChainedPieces : kSizePieces};
  auto pieces = size_sample_pieces(clips, transitions, request.fps, key_frames, moves, lengths);
  // The sound is measured apart, in the process (`media::encoded_sound`):
  // muxed into the sample, it took an ffmpeg process of its own, a tenth of
  // an H.264 sample's CPU, most of it the process's start.
  const std::vector<AudioSource> sources =
      request.format == F::gif ? std::vector<AudioSource>{} : accepted_sources(request.audio);
  const bool ducked = std::any_of(sources.begin(), sources.end(),
                                  [](const AudioSource& s) { return s.role == AudioRole::music && s.duck; });
  std::vector<media::SoundPiece> sound;
  request.audio.clear();
  request.edit.clips.clear();
  request.edit.transitions.clear();
  for (SamplePiece& piece : pieces) {
    auto cut = clips_in_output_window(clips, piece.from_ms, piece.length_ms);
    // A transition's piece keeps it, at the cut between its two clips.
    if (piece.transition && cut.size() == 2) {
      const std::size_t a = request.edit.clips.size();
      std::uint64_t at = 0;
      for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
        at += scene::clip_output_ms(clips[i]);
        if (at <= piece.from_ms || at >= piece.from_ms + piece.length_ms) continue;
        for (const project::ClipTransition& t : transitions)
          if (t.boundary == i) request.edit.transitions.push_back({a, t.kind, t.duration_ms});
      }
    }
    piece.length_ms = scene::output_duration_ms(cut, 0);
    if (!sources.empty()) sound.push_back(sound_piece(cut, sources));
    for (project::TimelineClip& c : cut) request.edit.clips.push_back(std::move(c));
  }
  std::erase_if(pieces, [](const SamplePiece& p) { return p.length_ms == 0; });
  // An encoder spending the whole timeline's budget is given it for the
  // sample's pieces (see `spends_the_whole_budget`); where the export's
  // frames spend all of it, the estimate is the budget.
  double budget = 0;
  if (keyed_pieces) {
    // Each piece starts on a key frame of its own: a piece that started on
    // the change from the piece before refined that cut over its frames at
    // the quantiser the budget allows, still frames of 2-6 kB where the
    // export's weigh 0-1 kB (the estimate 1.10-1.12x the file).
    std::uint64_t at = 0;
    for (const SamplePiece& p : pieces) {
      if (at > 0) request.key_frames_ms.push_back(at);
      at += p.length_ms;
    }
    double sampled_ms = 0;
    for (const SamplePiece& p : pieces) sampled_ms += double(p.length_ms);
    request.rate_scale = double(total) / std::max(sampled_ms, 1.0);
    const auto [w, h] = scene::output_size(request.recorded_width, request.recorded_height, request.resolution,
                                           request.aspect);
    const std::uint32_t kbps = video_bitrate_kbps(w, h, std::clamp<std::uint32_t>(request.fps, 1, 120), request.compression);
    budget = std::max<double>(kbps, media::kMinBitrateKbps) * 1000 / 8 * double(total) / 1000;
  }
  // No clips would export the whole recording.
  if (request.edit.clips.empty()) return std::unexpected(std::string("the size sample holds nothing"));
  SampleFolder folder;
  auto made = base::make_private_folder("cobrune-size-");
  if (!made) return std::unexpected(std::string("no folder for the size sample"));
  folder.path = *made;
  request.output_folder = folder.path;
  request.file_stem = "sample";
  // The sample's own room is checked by the formula for its length: a
  // sample of the sample would never end.
  request.measured_bytes.reset();
  request.measured_bytes = static_cast<std::uint64_t>(double(expected_file_bytes(request)) * std::max(request.rate_scale, 1.0));
  // The project folder stays: the pointer, its clicks and the burned-in
  // captions are read from it and weigh in every frame they show in. The
  // captions file written beside the sample goes with the folder.

  const F format = request.format;
  const std::uint32_t fps = request.fps;
  const std::uint64_t sampled = scene::output_duration_ms(clips_or_whole(request, request.source_duration_ms), 1);
  job::JobManager jobs;
  auto handle = jobs.start(job::JobKind{"export-size-sample"});
  if (!handle) return std::unexpected(handle.error());
  {
    // The caller's Cancel reaches the sample's own job.
    std::jthread forward;
    if (cancel) {
      forward = std::jthread([&](std::stop_token stop) {
        base::set_current_thread_name("pivra-size-stop");
        while (!stop.stop_requested()) {
          if (cancel->load()) return jobs.request_cancel(*handle);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
    run_export_job(std::move(request), *handle);
  }
  if (cancel && cancel->load()) return std::unexpected(std::string("cancelled"));
  // The sample's encoder, compositor and readers are gone, but the
  // allocator keeps what their threads freed in arenas of their own (about
  // 110 MB for an HEVC sample at 1080p), which the export the user starts
  // next would hold beside its own: it goes back to the system now.
  malloc_trim(0);
  for (const job::JobRow& row : jobs.take_updates())
    if (row.state.kind == job::JobState::Kind::failed) return std::unexpected(row.state.error);
  const fs::path written = largest_file(folder.path);
  if (written.empty()) return std::unexpected(std::string("the size sample wrote nothing"));
  if (sampled == 0) return std::unexpected(std::string("the size sample holds nothing"));
  std::error_code ec;
  const auto bytes = fs::file_size(written, ec);
  if (ec) return std::unexpected(ec.message());
  const std::uint64_t picture = scaled_bytes(written, bytes, pieces, fps, frames_of(format), double(total), budget, keyed_pieces);
  if (sound.empty()) return picture;
  const auto encoded = media::encoded_sound(sound, kAacKbps, ducked);
  if (!encoded) return std::unexpected(encoded.error());
  double sound_s = 0;
  for (const media::SoundPiece& p : sound) sound_s += p.length_s;
  return picture + static_cast<std::uint64_t>(std::llround(
                       whole_sound_bytes(*encoded, sound_s, double(total) / 1000.0, format == F::mov_pro_res)));
}

}  // namespace pivra::render_export
