#pragma once
// What the two preset folders share: their errors, preset ids, reading a
// folder of preset files and writing one.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/record.h"

namespace pivra::presets {

struct PresetError {
  enum class Kind : std::uint8_t { invalid_input, invalid_data, not_found, io };
  Kind kind = Kind::io;
  std::string text;
  std::error_code code;  // the system's error, for kind io

  const std::string& message() const { return text; }
};

template <class T = void>
using PresetResult = std::expected<T, PresetError>;

PresetError name_cannot_be_empty();
PresetError preset_not_found();

// Milliseconds since 1970 by the system clock; 0 before it.
std::uint64_t now_ms();

// Ids are a letter and lower-case hex digits; anything else, a path
// separator or ".." above all, names no preset file.
bool is_valid_id(std::string_view id);
// "<folder>/<id>.json", or none for an id that is not valid.
std::optional<std::filesystem::path> preset_path(const std::filesystem::path& folder,
                                                 std::string_view id);
// prefix + the clock in hex; never the id of a file already in the folder
// nor one given out before in this process, so two presets made in one
// millisecond do not overwrite each other.
std::string new_id(char prefix, const std::filesystem::path& folder);

// White space trimmed from both ends.
std::string_view trim(std::string_view text);

PresetResult<> ensure_dir(const std::filesystem::path& folder);
// Replaces the file whole.
PresetResult<> write_file(const std::filesystem::path& path, std::string_view bytes);
PresetResult<std::string> read_file(const std::filesystem::path& path);

// Every regular file of the folder whose extension is exactly ".json",
// except `skip_name`; an unreadable folder gives none.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& folder,
                                              std::string_view skip_name = {});

// A missing file is no error.
PresetResult<> remove_file(const std::filesystem::path& path);

// The presets that `read` accepts among json_files(folder, skip_name),
// newest first, equal times by name in byte order.
template <class P, class Read>
std::vector<P> read_folder(const std::filesystem::path& folder, std::string_view skip_name,
                           Read&& read) {
  std::vector<P> out;
  for (const std::filesystem::path& f : json_files(folder, skip_name))
    if (std::optional<P> p = read(f)) out.push_back(std::move(*p));
  std::stable_sort(out.begin(), out.end(), [](const P& a, const P& b) {
    if (a.created_ms != b.created_ms) return a.created_ms > b.created_ms;
    return a.name < b.name;
  });
  return out;
}

// The pretty file form; a record that cannot be written is invalid data.
template <class T>
PresetResult<std::string> pretty_json(const T& record) {
  auto text = json::to_string_pretty(record);
  if (!text)
    return std::unexpected(
        PresetError{PresetError::Kind::invalid_data, text.error().message(), {}});
  return std::move(*text);
}

// The record in its pretty file form, replacing `path` whole; the folder
// is created first.
template <class T>
PresetResult<> write_json_file(const std::filesystem::path& path, const T& record) {
  if (path.has_parent_path())
    if (auto d = ensure_dir(path.parent_path()); !d) return d;
  auto text = pretty_json(record);
  if (!text) return std::unexpected(text.error());
  return write_file(path, *text);
}

// A file's name without its last extension (a leading dot belongs to the
// name), or `fallback` when that is empty or not UTF-8: the name of a
// preset brought in without one.
std::string file_stem_or(const std::filesystem::path& file, std::string_view fallback);

// A preset file brought in from elsewhere: `parse` checks its bytes (none
// when they are not such a preset, refused with `not_ours`); it is given a
// new id in `folder` and the present time, keeps its name (the file's name
// when blank) and is written into the folder. The source is not touched.
template <class P, class Parse>
PresetResult<P> import_file(const std::filesystem::path& source, const std::filesystem::path& folder, char prefix,
                            std::string_view not_ours, std::string_view fallback_name, Parse&& parse);

// The record a file holds; none when it is missing, unreadable or malformed.
template <class T>
std::optional<T> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto record = json::from_slice<T>(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class P, class Parse>
PresetResult<P> import_file(const std::filesystem::path& source, const std::filesystem::path& folder, char prefix,
                            std::string_view not_ours, std::string_view fallback_name, Parse&& parse) {
  auto bytes = read_file(source);
  if (!bytes) return std::unexpected(bytes.error());
  std::optional<P> p = parse(std::string_view(*bytes));
  if (!p) return std::unexpected(PresetError{PresetError::Kind::invalid_data, std::string(not_ours), {}});
  if (auto d = ensure_dir(folder); !d) return std::unexpected(d.error());
  p->id = new_id(prefix, folder);
  p->created_ms = now_ms();
  if (trim(p->name).empty()) p->name = file_stem_or(source, fallback_name);
  if (auto w = write_json_file(folder / (p->id + ".json"), *p); !w) return std::unexpected(w.error());
  return std::move(*p);
}

}  // namespace pivra::presets
