#pragma once
// Atomic replacement of a whole file: every persisted file goes through here so
// that a crash or a full disk mid-write never leaves a truncated document.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pivra::base {

struct IoError {
  std::string text;  // "failed to write /path/edit.json: No space left on device"
  std::error_code code;

  const std::string& message() const { return text; }
};

struct ReplaceOptions {
  // Name of the temporary file inside the target's folder (".history.json.tmp");
  // empty picks a unique name.
  std::string temp_name{};
  // Mode of a file that does not exist yet; an existing file keeps its own mode
  // unless `keep_mode` is off.
  mode_t new_file_mode = 0644;
  bool keep_mode = true;
  // A symbolic link at `target` (a settings file kept with the user's other
  // dotfiles) is written through to the file it names instead of being
  // replaced by a plain file.
  bool follow_link = false;
  // An existing target that cannot be read (no permission, a device error, a
  // folder in its place) is left as it is and the save fails with the read's
  // error: its reader fell back to defaults, and the file still holds what
  // the user had.
  bool keep_unreadable = false;
  // How long a save waits for another save of the same folder before it
  // fails with an error that `is_busy` recognises.
  std::chrono::milliseconds lock_wait{5000};
};

// The lock file of a folder's saves (see replace_file); present only while
// a save runs, or after a save was killed.
inline constexpr const char* kSaveLockName = ".cobrune-save.lock";

// Writes `bytes` to a temporary file in the folder of `target`, fsyncs it,
// renames it over `target` and fsyncs the folder. On failure the old file is
// untouched and the temporary file is removed.
//
// Saves into one folder are serialised by an advisory lock (flock, so it
// holds between threads and between processes) on the folder's lock file
// kSaveLockName: created 0600, never through a link, refused when it is not
// this user's, removed when the save ends; held from the creation of the
// temporary file to the rename. A save waits for it `lock_wait` at most.
// While it is held no other saver has a temporary file in that folder, so a
// temporary of our naming that is there is left by a crash: it is removed.
// The temporary file is created exclusively, so two savers never write into
// one file even where the file system has no locks.
std::expected<void, IoError> replace_file(const std::filesystem::path& target,
                                          std::string_view bytes,
                                          const ReplaceOptions& options = {});

// The same, the bytes made while the folder's lock is held: a save that
// merges its changes with what the file holds reads it there, so that no
// other save comes between the read and the rename. `make` is given the file
// that is written (a followed link's target); its error ends the save with
// nothing replaced.
using BytesUnderLock = std::function<std::expected<std::string, IoError>(const std::filesystem::path& target)>;
std::expected<void, IoError> replace_file_with(const std::filesystem::path& target, const BytesUnderLock& make,
                                               const ReplaceOptions& options = {});

// Files read whole are capped: a persisted name that points at an endless or
// huge file gives an error instead of exhausting memory.
inline constexpr std::size_t kDefaultReadLimit = std::size_t{64} << 20;

struct ReadOptions {
  std::size_t max_bytes = kDefaultReadLimit;
  // Off where no link is expected (the files of a bundle): a link is refused.
  bool follow_link = true;
};

// Pictures the user names (a wallpaper, a poster, a shot of the history):
// read whole before they are decoded, so that a FIFO or a device at the
// name never blocks the decoder, and only up to a size no picture reaches.
inline constexpr ReadOptions kPictureRead{.max_bytes = std::size_t{512} << 20};

// Reads a whole regular file. A missing file is an error with code ENOENT;
// anything but a regular file (a folder, a FIFO, a device) is refused with
// EINVAL or EISDIR without blocking, and a file over the limit with EFBIG.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path,
                                              const ReadOptions& options = {});

// Whether a read error means the file is not there (and so defaults apply);
// any other error means a file that exists but cannot be read.
bool is_missing(const IoError& e);

// Whether a save failed because another save of the folder held its lock
// for longer than the save would wait: trying again later may succeed.
bool is_busy(const IoError& e);

// Creates `folder` 0700 (the user's own data: a bundle, the configuration
// folder) and its missing ancestors with the usual mode. A folder that is
// there already keeps its mode.
std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder);

namespace testing {
// Replaces the write(2) that replace_file uses, so tests can simulate a full
// disk or a failing device. Pass nullptr to restore the real one.
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void set_write_function(WriteFunction fn);
// The same for the read(2) of read_file and of the check of keep_unreadable,
// so tests can simulate a file that exists but does not read.
using ReadFunction = ssize_t (*)(int fd, void* data, size_t size);
void set_read_function(ReadFunction fn);
}  // namespace testing

}  // namespace pivra::base
