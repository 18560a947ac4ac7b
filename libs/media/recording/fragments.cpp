#include "media/recording/fragments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/unique_fd.h"

namespace pivra::media::recording {
namespace {

// Containers nest a few levels deep; a damaged file gets no deeper walk than this.
constexpr int kMaxDepth = 8;

class File {
 public:
  explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_.get() >= 0 && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  bool ok() const { return fd_.get() >= 0; }
  std::uint64_t size() const { return size_; }
  bool read(std::uint64_t at, std::size_t n, unsigned char* out) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd_.get(), out, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      at += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  base::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

std::uint64_t be32(const unsigned char* p) {
  return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
}

struct Box {
  char type[4];
  std::uint64_t begin = 0;  // of its contents
  std::uint64_t end = 0;
};

// The box at `pos` inside [pos, end); none when it is cut short or damaged.
std::optional<Box> box_at(const File& file, std::uint64_t pos, std::uint64_t end) {
  unsigned char head[16];
  if (end - pos < 8 || !file.read(pos, 8, head)) return std::nullopt;
  std::uint64_t size = be32(head);
  std::uint64_t header = 8;
  if (size == 1) {
    if (end - pos < 16 || !file.read(pos + 8, 8, head + 8)) return std::nullopt;
    size = (be32(head + 8) << 32) | be32(head + 12);
    header = 16;
  } else if (size == 0) {
    size = end - pos;
  }
  if (size < header || size > end - pos) return std::nullopt;
  Box box;
  std::memcpy(box.type, head + 4, 4);
  box.begin = pos + header;
  box.end = pos + size;
  return box;
}

bool is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

std::uint64_t be64(const unsigned char* p) { return (be32(p) << 32) | be32(p + 4); }

// What one "moof" lists: its samples and, in the time scale of the track,
// where the last of them ends (its "tfdt" decode time plus their durations).
struct Listed {
  std::uint64_t samples = 0;
  std::uint64_t end_ticks = 0;
  std::vector<std::uint64_t> starts_ticks;  // of each sample, in order
};

// The "trun" sample fields present for each flag, in the order they are stored.
constexpr std::uint32_t kTrunDataOffset = 0x1, kTrunFirstFlags = 0x4, kTrunDuration = 0x100, kTrunSize = 0x200,
                        kTrunFlags = 0x400, kTrunCompositionOffset = 0x800;
// Samples a run without per-sample fields may list (hours of frames in one fragment).
constexpr std::uint64_t kMaxFieldlessRun = 1 << 20;
constexpr std::uint32_t kTfhdBaseOffset = 0x1, kTfhdDescription = 0x2, kTfhdDuration = 0x8;

// A "trun": its sample count, the sum of its sample durations (each one
// listed, else the track fragment's default) and where each sample starts
// after the first.
std::optional<Listed> read_trun(const File& file, const Box& box, std::uint64_t default_duration) {
  unsigned char head[8];  // version and flags, sample count
  if (box.end - box.begin < 8 || !file.read(box.begin, 8, head)) return std::nullopt;
  const auto flags = static_cast<std::uint32_t>(be32(head) & 0xFFFFFF);
  Listed run{be32(head + 4), 0, {}};
  if (!(flags & kTrunDuration)) {
    if (run.samples > kMaxFieldlessRun) return std::nullopt;  // damaged: no movie of ours lists that many
    for (std::uint64_t i = 0; i < run.samples; ++i) run.starts_ticks.push_back(i * default_duration);
    run.end_ticks = run.samples * default_duration;
    return run;
  }
  std::uint64_t at = box.begin + 8 + ((flags & kTrunDataOffset) ? 4 : 0) + ((flags & kTrunFirstFlags) ? 4 : 0);
  const std::uint64_t stride = 4 + ((flags & kTrunSize) ? 4 : 0) + ((flags & kTrunFlags) ? 4 : 0) +
                               ((flags & kTrunCompositionOffset) ? 4 : 0);
  if (run.samples > (box.end - std::min(at, box.end)) / stride) return std::nullopt;  // more than the box holds
  for (std::uint64_t i = 0; i < run.samples; ++i, at += stride) {
    unsigned char duration[4];
    if (!file.read(at, 4, duration)) return std::nullopt;
    run.starts_ticks.push_back(run.end_ticks);
    run.end_ticks += be32(duration);
  }
  return run;
}

// The samples the "trun" boxes of a "moof" (inside its "traf" boxes) list,
// and where they end.
std::optional<Listed> listed_samples(const File& file, std::uint64_t pos, std::uint64_t end, int depth,
                                     std::uint64_t default_duration) {
  if (depth > kMaxDepth) return std::nullopt;
  Listed total;
  std::uint64_t base = 0, runs = 0;
  std::vector<std::uint64_t> own_starts;
  while (pos < end) {
    const auto box = box_at(file, pos, end);
    if (!box) return std::nullopt;
    if (is(*box, "traf")) {
      const auto inner = listed_samples(file, box->begin, box->end, depth + 1, default_duration);
      if (!inner) return std::nullopt;
      total.samples += inner->samples;
      total.end_ticks = std::max(total.end_ticks, inner->end_ticks);
      total.starts_ticks.insert(total.starts_ticks.end(), inner->starts_ticks.begin(), inner->starts_ticks.end());
    } else if (is(*box, "tfhd")) {
      unsigned char head[24];  // version and flags, track id, then the optional fields
      const std::uint64_t n = std::min<std::uint64_t>(box->end - box->begin, sizeof head);
      if (n < 8 || !file.read(box->begin, n, head)) return std::nullopt;
      const auto flags = static_cast<std::uint32_t>(be32(head) & 0xFFFFFF);
      const std::uint64_t at = 8 + ((flags & kTfhdBaseOffset) ? 8 : 0) + ((flags & kTfhdDescription) ? 4 : 0);
      if ((flags & kTfhdDuration) && at + 4 <= n) default_duration = be32(head + at);
    } else if (is(*box, "tfdt")) {
      unsigned char head[12];
      if (box->end - box->begin < 8 || !file.read(box->begin, 8, head)) return std::nullopt;
      base = be32(head + 4);
      if (head[0] == 1 && (box->end - box->begin < 12 || !file.read(box->begin, 12, head))) return std::nullopt;
      if (head[0] == 1) base = be64(head + 4);
    } else if (is(*box, "trun")) {
      const auto run = read_trun(file, *box, default_duration);
      if (!run) return std::nullopt;
      total.samples += run->samples;
      for (const auto start : run->starts_ticks) own_starts.push_back(runs + start);
      runs += run->end_ticks;
    }
    pos = box->end;
  }
  // The runs of a track fragment follow one another from its decode time.
  for (const auto start : own_starts) total.starts_ticks.push_back(base + start);
  total.end_ticks = std::max(total.end_ticks, base + runs);
  return total;
}

// What the header says of time: the first track's time scale ("mdhd") and
// the default sample duration of the fragments ("trex"); a nested walk of
// the few boxes that hold them.
struct Timing {
  std::uint64_t timescale = 0;
  std::uint64_t default_duration = 0;
  bool fragmented = false;  // the header has "mvex"
};

void read_timing(const File& file, std::uint64_t pos, std::uint64_t end, int depth, Timing& timing) {
  if (depth > kMaxDepth) return;
  while (pos < end) {
    const auto box = box_at(file, pos, end);
    if (!box) return;
    if (is(*box, "trak") || is(*box, "mdia") || is(*box, "mvex")) {
      timing.fragmented = timing.fragmented || is(*box, "mvex");
      read_timing(file, box->begin, box->end, depth + 1, timing);
    } else if (is(*box, "mdhd") && timing.timescale == 0) {
      unsigned char head[24];  // version 1 has 64-bit times before the scale
      const std::uint64_t n = std::min<std::uint64_t>(box->end - box->begin, sizeof head);
      if (n >= 16 && file.read(box->begin, n, head)) {
        if (head[0] == 0) timing.timescale = be32(head + 12);
        else if (n >= 24) timing.timescale = be32(head + 20);
      }
    } else if (is(*box, "trex")) {
      unsigned char head[16];  // version and flags, track id, description index, duration
      if (box->end - box->begin >= 16 && file.read(box->begin, 16, head)) timing.default_duration = be32(head + 12);
    }
    pos = box->end;
  }
}

}  // namespace

std::optional<CompleteFragments> complete_fragments(const std::filesystem::path& movie, std::uint64_t starts_from) {
  const File file(movie);
  if (!file.ok()) return std::nullopt;
  CompleteFragments found;
  Timing timing;
  std::optional<Listed> listed;  // a moof's samples, until its mdat is seen whole
  std::uint64_t end_ticks = 0;
  std::optional<std::uint64_t> first_start_ticks;
  std::vector<std::uint64_t> starts_ticks;
  bool fragmented = false;
  for (std::uint64_t pos = 0; pos < file.size();) {
    const auto box = box_at(file, pos, file.size());
    if (!box) break;  // cut short
    if (is(*box, "moov")) {
      // A movie made to be fragmented says so in its header ("mvex"), before any fragment.
      read_timing(file, box->begin, box->end, 0, timing);
      fragmented = fragmented || timing.fragmented;
      found.bytes = box->end;
    } else if (is(*box, "moof")) {
      fragmented = true;
      listed = listed_samples(file, box->begin, box->end, 0, timing.default_duration);
      if (!listed) break;
    } else {
      // A fragment counts once its media data is whole; other boxes (the
      // header, an index at the end) are kept as they are.
      if (is(*box, "mdat") && listed) {
        if (!first_start_ticks && !listed->starts_ticks.empty()) first_start_ticks = listed->starts_ticks.front();
        for (std::uint64_t i = 0; i < listed->starts_ticks.size(); ++i) {
          if (found.frames + i >= starts_from) starts_ticks.push_back(listed->starts_ticks[i]);
        }
        found.frames += listed->samples;
        end_ticks = std::max(end_ticks, listed->end_ticks);
      }
      listed.reset();
      found.bytes = box->end;
    }
    pos = box->end;
  }
  if (!fragmented) return std::nullopt;
  if (timing.timescale > 0) {
    const auto ns = [&](std::uint64_t ticks) {
      return ticks / timing.timescale * 1'000'000'000 + ticks % timing.timescale * 1'000'000'000 / timing.timescale;
    };
    found.duration_ms = end_ticks * 1000 / timing.timescale;
    if (first_start_ticks) found.first_start_ns = ns(*first_start_ticks);
    for (const auto ticks : starts_ticks) found.starts_ns.push_back(ns(ticks));
  }
  return found;
}

std::optional<std::uint64_t> cut_to_complete_fragments(const std::filesystem::path& movie) {
  const auto found = complete_fragments(movie);
  if (!found) return std::nullopt;
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(movie, ec); !ec && found->bytes < size) {
    std::filesystem::resize_file(movie, found->bytes, ec);
  }
  return found->frames;
}

}  // namespace pivra::media::recording
