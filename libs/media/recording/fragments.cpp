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

// The samples the "trun" boxes of a "moof" (inside its "traf" boxes) list.
std::optional<std::uint64_t> listed_samples(const File& file, std::uint64_t pos, std::uint64_t end, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  std::uint64_t total = 0;
  while (pos < end) {
    const auto box = box_at(file, pos, end);
    if (!box) return std::nullopt;
    if (is(*box, "traf")) {
      const auto inner = listed_samples(file, box->begin, box->end, depth + 1);
      if (!inner) return std::nullopt;
      total += *inner;
    } else if (is(*box, "trun")) {
      unsigned char count[4];  // after the version and flags
      if (box->end - box->begin < 8 || !file.read(box->begin + 4, 4, count)) return std::nullopt;
      total += be32(count);
    }
    pos = box->end;
  }
  return total;
}

}  // namespace

std::optional<CompleteFragments> complete_fragments(const std::filesystem::path& movie) {
  const File file(movie);
  if (!file.ok()) return std::nullopt;
  CompleteFragments found;
  std::uint64_t listed = 0;  // a moof's samples, until its mdat is seen whole
  bool fragmented = false;
  for (std::uint64_t pos = 0; pos < file.size();) {
    const auto box = box_at(file, pos, file.size());
    if (!box) break;  // cut short
    if (is(*box, "moov")) {
      // A movie made to be fragmented says so in its header ("mvex"), before any fragment.
      for (std::uint64_t at = box->begin; at < box->end;) {
        const auto inner = box_at(file, at, box->end);
        if (!inner) break;
        fragmented = fragmented || is(*inner, "mvex");
        at = inner->end;
      }
      found.bytes = box->end;
    } else if (is(*box, "moof")) {
      fragmented = true;
      const auto samples = listed_samples(file, box->begin, box->end, 0);
      if (!samples) break;
      listed = *samples;
    } else {
      // A fragment counts once its media data is whole; other boxes (the
      // header, an index at the end) are kept as they are.
      if (is(*box, "mdat")) found.frames += listed;
      listed = 0;
      found.bytes = box->end;
    }
    pos = box->end;
  }
  if (!fragmented) return std::nullopt;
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
