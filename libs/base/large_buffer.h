#pragma once
// Zeroed byte buffers of many megabytes (a composed 4K still is 51 MB) whose
// pages come as huge pages where the kernel gives them on request
// (transparent huge pages in "madvise" mode). A fresh buffer that size takes
// one page fault per 4 KiB otherwise: 12,500 for a 4K canvas, 40 ms of one
// thread on a loaded machine, against a few dozen faults of 2 MiB.

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pivra::base {

inline std::vector<std::uint8_t> zeroed_large_buffer(std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  std::vector<std::uint8_t> buffer;
  buffer.reserve(bytes);  // mapped, not yet touched
  if (bytes >= 4 * kHugePage) {
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    // Advice only: refused (no huge pages here), the buffer is the same.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  buffer.resize(bytes);
  return buffer;
}

// Frames of megabytes (a take's pictures, an editor's decoded frames, an
// export's composed ones) are allocated and freed by threads that come and
// go with each take, editor and export. The allocator would serve them from
// each thread's arena and keep them there once freed (its threshold for
// mapping a block on its own, and with it the one for giving the free top of
// an arena back, grows with every large block freed), so that every take
// and every export left the process tens of megabytes larger. From the
// first call on, blocks of a megabyte and more are mapped on their own and
// unmapped when freed, and the free tops of arenas go back past the
// allocator's first threshold. The frames a take or a played movie moves
// every few milliseconds come from pools, so a buffer is mapped once, not
// once a frame.
inline void map_large_blocks() {
  static const bool set = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
  (void)set;
}

}  // namespace pivra::base
