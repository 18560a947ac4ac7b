#include "ui/services/crash_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pivra::crash {
namespace {

constexpr std::size_t kMaxFrames = 256;
constexpr std::size_t kMaxObjects = 128;
constexpr std::size_t kMaxPathBytes = 1024;
constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxSections = 512;
constexpr std::size_t kSymbolsPerRead = 2048;

// An object file some frame lies in, as the load map names it.
struct Object {
  char path[kMaxPathBytes];
  std::size_t path_size;
};

// Where a frame lies: its object, the offset in that file, and once the
// object is read, the address as its symbol tables count and the symbol.
struct Place {
  int object = -1;
  std::uint64_t file_offset = 0;
  bool has_address = false;
  std::uint64_t address = 0;  // of the looked-up byte: the call before a return address
  bool has_symbol = false;
  std::uint64_t symbol_start = 0;
  std::uint32_t symbol_name = 0;  // into the string table
};

// Static: the handler may run on a small alternate stack.
struct Scratch {
  Object objects[kMaxObjects];
  std::size_t object_count;
  Place places[kMaxFrames];
  char line[kMaxPathBytes + 256];
  char chunk[8192];
  Elf64_Phdr segments[kMaxSegments];
  Elf64_Shdr sections[kMaxSections];
  Elf64_Sym symbols[kSymbolsPerRead];
};
Scratch g_scratch;

bool read_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// A hexadecimal number, all of `s`.
bool parse_hex(std::string_view s, std::uint64_t& value) {
  value = 0;
  for (const char c : s) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return !s.empty();
}

// The next field of a load map line, past the spaces before it.
std::string_view next_field(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const std::size_t end = std::min(s.find(' '), s.size());
  const std::string_view field = s.substr(0, end);
  s.remove_prefix(end);
  return field;
}

int object_index(std::string_view path) {
  Scratch& g = g_scratch;
  for (std::size_t i = 0; i < g.object_count; ++i) {
    if (std::string_view(g.objects[i].path, g.objects[i].path_size) == path) return static_cast<int>(i);
  }
  if (g.object_count == kMaxObjects || path.size() >= kMaxPathBytes) return -1;
  Object& o = g.objects[g.object_count];
  std::memcpy(o.path, path.data(), path.size());
  o.path[path.size()] = '\0';
  o.path_size = path.size();
  return static_cast<int>(g.object_count++);
}

// One line of the load map: "start-end perms offset dev inode path" (the
// path may hold spaces).
void place_frames_in(std::string_view line, const FrameAddress* frames, std::size_t count) {
  const std::string_view range = next_field(line);
  next_field(line);  // permissions
  const std::string_view offset_field = next_field(line);
  next_field(line);  // device
  next_field(line);  // inode
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const std::size_t dash = range.find('-');
  std::uint64_t start = 0, end = 0, offset = 0;
  if (dash == std::string_view::npos || !parse_hex(range.substr(0, dash), start) ||
      !parse_hex(range.substr(dash + 1), end) || !parse_hex(offset_field, offset)) {
    return;
  }
  if (line.empty() || line.front() != '/') return;  // anonymous, the stack, [vdso]
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t looked_up = frames[i].exact ? frames[i].ip : frames[i].ip - 1;
    if (looked_up < start || looked_up >= end) continue;
    g_scratch.places[i].object = object_index(line);
    g_scratch.places[i].file_offset = looked_up - start + offset;
  }
}

// Each frame's object and offset, line by line through the load map.
void place_frames(const FrameAddress* frames, std::size_t count) {
  Scratch& g = g_scratch;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::size_t held = 0;  // bytes of an unfinished line in g.line
  bool overlong = false;  // the line being read does not fit: it is passed over
  for (;;) {
    const ssize_t n = ::read(fd, g.chunk, sizeof g.chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = g.chunk[i];
      if (c == '\n') {
        if (!overlong) place_frames_in(std::string_view(g.line, held), frames, count);
        held = 0;
        overlong = false;
      } else if (held < sizeof g.line) {
        g.line[held++] = c;
      } else {
        overlong = true;
      }
    }
  }
  ::close(fd);
}

// The frames of object `index`: their addresses from the program headers,
// their symbols from the symbol table.
void read_object(int index, FrameName* names, std::size_t count) {
  Scratch& g = g_scratch;
  const Object& object = g.objects[index];
  const int fd = ::open(object.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr header;
  if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) ||
      header.e_phnum > kMaxSegments ||
      !read_at(fd, g.segments, header.e_phnum * sizeof(Elf64_Phdr), header.e_phoff)) {
    ::close(fd);
    return;
  }
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    Place& p = g.places[i];
    if (p.object != index) continue;
    for (std::size_t s = 0; s < header.e_phnum; ++s) {
      const Elf64_Phdr& seg = g.segments[s];
      if (seg.p_type == PT_LOAD && p.file_offset >= seg.p_offset && p.file_offset - seg.p_offset < seg.p_filesz) {
        p.has_address = true;
        p.address = p.file_offset - seg.p_offset + seg.p_vaddr;
        any = true;
        break;
      }
    }
  }
  const Elf64_Shdr* table = nullptr;
  if (any && header.e_shentsize == sizeof(Elf64_Shdr) && header.e_shnum <= kMaxSections &&
      read_at(fd, g.sections, header.e_shnum * sizeof(Elf64_Shdr), header.e_shoff)) {
    // The full table where the object kept it, else the dynamic one.
    for (const Elf64_Word type : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (std::size_t s = 0; s < header.e_shnum && table == nullptr; ++s) {
        if (g.sections[s].sh_type == type && g.sections[s].sh_entsize == sizeof(Elf64_Sym) &&
            g.sections[s].sh_link < header.e_shnum)
          table = &g.sections[s];
      }
    }
  }
  if (table != nullptr) {
    const std::uint64_t total = table->sh_size / sizeof(Elf64_Sym);
    for (std::uint64_t first = 0; first < total; first += kSymbolsPerRead) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSymbolsPerRead, total - first));
      if (!read_at(fd, g.symbols, n * sizeof(Elf64_Sym), table->sh_offset + first * sizeof(Elf64_Sym))) break;
      for (std::size_t k = 0; k < n; ++k) {
        const Elf64_Sym& sym = g.symbols[k];
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || sym.st_size == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
          Place& p = g.places[i];
          if (p.object != index || !p.has_address || p.has_symbol) continue;
          if (p.address >= sym.st_value && p.address - sym.st_value < sym.st_size) {
            p.has_symbol = true;
            p.symbol_start = sym.st_value;
            p.symbol_name = sym.st_name;
          }
        }
      }
    }
  }
  const Elf64_Shdr* strings = table != nullptr ? &g.sections[table->sh_link] : nullptr;
  const std::string_view file = [&] {
    const std::string_view path(object.path, object.path_size);
    return path.substr(path.rfind('/') + 1);
  }();
  for (std::size_t i = 0; i < count; ++i) {
    const Place& p = g.places[i];
    if (p.object != index || !p.has_address) continue;
    FrameName& out = names[i];
    if (p.has_symbol && strings != nullptr && p.symbol_name < strings->sh_size) {
      const std::uint64_t left = strings->sh_size - p.symbol_name;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof out.name - 1, left));
      if (read_at(fd, out.name, want, strings->sh_offset + p.symbol_name)) {
        out.name[want] = '\0';
        out.offset = p.address - p.symbol_start;
        if (out.name[0] != '\0') continue;
      }
    }
    const std::size_t size = std::min(file.size(), sizeof out.name - 1);
    std::memcpy(out.name, file.data(), size);
    out.name[size] = '\0';
    out.offset = p.address;
  }
  ::close(fd);
}

}  // namespace

void name_frames(const FrameAddress* frames, std::size_t count, FrameName* names) {
  Scratch& g = g_scratch;
  count = std::min(count, kMaxFrames);
  g.object_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    g.places[i] = Place{};
    names[i] = FrameName{};
  }
  place_frames(frames, count);
  for (std::size_t o = 0; o < g.object_count; ++o) read_object(static_cast<int>(o), names, count);
  // Offsets count from the address itself, not the byte looked up before a return address.
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i].name[0] != '\0' && !frames[i].exact) ++names[i].offset;
  }
}

}  // namespace pivra::crash
