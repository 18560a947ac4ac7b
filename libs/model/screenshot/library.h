#pragma once
// The screenshot history: ".pivra-shots.json" in the screenshot folder, the
// saved shots newest first. Each user reads it, works on the copy and writes
// it back; nothing is kept between calls. Blocking file work: call it off the
// UI thread.
//
// Files are deleted only when an entry of this history names them and they
// lie inside the screenshot folder; an entry that points elsewhere leaves the
// history without its file being touched. A history file that does not read is
// moved aside (".pivra-shots.json.bad") and reported, never overwritten.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/screenshot/records.h"

namespace pivra::screenshot {

inline constexpr std::string_view kHistoryName = ".pivra-shots.json";
inline constexpr std::string_view kHistoryTempName = ".pivra-shots.json.tmp";

// Paths equal component by component (doubled and trailing separators do not matter).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The days a history keeps its entries for the retention setting: 0 reads as
// one day, so that no setting empties the history at the next listing.
inline std::uint32_t kept_days(std::uint32_t setting) { return setting == 0 ? 1 : setting; }

class ScreenshotLibrary {
 public:
  std::filesystem::path folder;
  std::vector<ShotEntry> entries;  // newest first
  std::uint32_t retention_days = 30;

  // The entries of the folder's history. A missing file is an empty history;
  // one that does not read is moved aside and leaves `problem()` set (with the
  // history empty); one that cannot be read or moved keeps the history from
  // being written at all.
  static ScreenshotLibrary read(const std::filesystem::path& folder, std::uint32_t retention_days);
  // read, then prune.
  static ScreenshotLibrary open(const std::filesystem::path& folder, std::uint32_t retention_days);

  // Drops expired entries and those whose file is gone; writes when any went.
  void prune();
  // Prunes, puts the entry first and writes.
  void record(ShotEntry entry);
  // The first entry of the path gets the new size and baked flag and loses its
  // rectangle; written. Nothing happens without a match.
  void update_entry(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                    bool baked);
  // Removes the entries of these paths, deleting their files where allowed
  // (see above); returns how many entries went.
  std::size_t delete_many(std::span<const std::filesystem::path> paths);
  // Deletes the files of every entry where allowed and empties the history.
  void clear();
  // The entries after a prune.
  std::vector<ShotEntry> list();
  // Up to n unexpired entries whose file exists, newest first; changes nothing.
  std::vector<ShotEntry> list_head_existing(std::size_t n) const;
  // The newest entry whose file exists, after a prune.
  std::optional<ShotEntry> restore_latest();

  // Writes the history file whole (atomically). The operations above ignore
  // its failure.
  std::expected<void, std::string> write() const;

  std::filesystem::path file() const { return folder / kHistoryName; }
  // Why the history file did not read, and where it went; none when it read.
  const std::optional<std::string>& problem() const { return problem_; }

  // Held by whoever reads, changes and writes a history, so that two shots
  // saved at once in this process both stay in it.
  static std::mutex& process_mutex();

 private:
  bool expired(const ShotEntry& entry, std::uint64_t cutoff) const {
    return entry.created_unix < cutoff;
  }
  std::uint64_t cutoff() const;
  // Deletes a shot's file when it is ours to delete.
  void delete_shot_file(const std::filesystem::path& path) const;

  std::optional<std::string> problem_;
  bool writable_ = true;
};

}  // namespace pivra::screenshot
