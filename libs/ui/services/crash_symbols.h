#pragma once
// Names for the frames of a crashing thread, found where a signal handler
// may look: the load map (/proc/self/maps) says which file holds each
// address and where, and that file's symbol table (.symtab, else .dynsym)
// which function. Everything is read with open(2) and pread(2) into static
// buffers: nothing allocates or takes a lock, so a thread that faulted
// while holding the allocator's lock (or any other) still gets its names.
// One caller at a time (the crash handler claims the record first).

#include <cstddef>
#include <cstdint>

namespace pivra::crash {

inline constexpr std::size_t kMaxFrameNameBytes = 512;

struct FrameAddress {
  std::uintptr_t ip = 0;
  // The address is the instruction's own (where a signal came), not a
  // return address, whose call lies just before it.
  bool exact = false;
};

struct FrameName {
  // The function's symbol as the object names it (mangled), or, where its
  // object has no symbol for the address, the object's file name; empty
  // when no mapped file holds the address. Zero-terminated.
  char name[kMaxFrameNameBytes] = {};
  // From the symbol's start, or the address inside the object (as its
  // symbol tables count, for a later look-up).
  std::uint64_t offset = 0;
};

// Names frames[0, count) into names[0, count).
void name_frames(const FrameAddress* frames, std::size_t count, FrameName* names);

}  // namespace pivra::crash
