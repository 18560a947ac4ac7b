#pragma once
// Atomic replacement of a whole file: every persisted file goes through here so
// that a crash or a full disk mid-write never leaves a truncated document.

#include <sys/types.h>

#include <expected>
#include <filesystem>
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
  std::string temp_name;
  // Mode of a file that does not exist yet; an existing file keeps its own mode.
  mode_t new_file_mode = 0644;
};

// Writes `bytes` to a temporary file in the folder of `target`, fsyncs it,
// renames it over `target` and fsyncs the folder. On failure the old file is
// untouched and the temporary file is removed.
std::expected<void, IoError> replace_file(const std::filesystem::path& target,
                                          std::string_view bytes,
                                          const ReplaceOptions& options = {});

// Reads a whole file. A missing file is an error with code ENOENT.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path);

namespace testing {
// Replaces the write(2) that replace_file uses, so tests can simulate a full
// disk or a failing device. Pass nullptr to restore the real one.
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void set_write_function(WriteFunction fn);
}  // namespace testing

}  // namespace pivra::base
