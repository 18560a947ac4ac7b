#pragma once
// Files written under a hidden temporary name in their folder before they
// take their own ("." + prefix + "<process>-<serial>" + suffix): a shot
// before it is named, a media file copied into a project before it is
// listed, an export before it is done. Each is known as this process's
// while it is held, and the next writer of the folder (or the next start)
// removes what killed or crashed ones left.

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

namespace pivra::base {

// One kind of part file: its name's two ends ("cobrune-shot-", ".png.part").
struct PartFileKind {
  std::string_view prefix;  // after the leading "."
  std::string_view suffix;
};

// A part file from its naming to its end: removed at the end unless it was
// renamed (or linked) to its own name by then.
class PartFile {
 public:
  PartFile(const std::filesystem::path& folder, PartFileKind kind);
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  ~PartFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  void drop() noexcept;
  std::filesystem::path path_;
};

// A part file left this long unchanged is a crashed writer's: writers write
// theirs at once and name it right after (a copy's writes keep it fresh).
inline constexpr auto kStalePart = std::chrono::minutes(10);

// Removes the regular files of `kind` in `folder` that no writer of this
// process holds and whose writing process has ended, or that were last
// changed at least kStalePart ago, or are dated as far ahead of the clock.
// Nothing else is touched, not even a link or folder under such a name;
// what cannot be removed stays.
void remove_stale_parts(const std::filesystem::path& folder, PartFileKind kind);
// The same for files of any of `kinds`, in one pass over the folder.
void remove_stale_parts(const std::filesystem::path& folder, std::span<const PartFileKind> kinds);

// Removes every part file this process holds now, for a process that ends
// before its writers could (a quit that could not wait for them).
void remove_held_parts() noexcept;

}  // namespace pivra::base
