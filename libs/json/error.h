#pragma once
// Read and write errors of the JSON engine. Messages are the exact texts the
// loaders show users ("missing field `height`"); readers of JSON text and bytes
// add " at line L column C".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pivra::json {

struct Error {
  std::string text;
  std::size_t line = 0;
  std::size_t column = 0;
  bool positioned = false;
  // The member the error is about, as a path ("editing.zoom_scale",
  // "presets[2].width"), where the reader knows it: a parsed value's reader
  // does, a text reader's position says as much.
  std::string key = {};

  // The text shown: the key, `text`, and the position when it has one.
  std::string message() const;
};

using Status = std::expected<void, Error>;

// An error at byte `index` of `input`: lines count from 1, the column is the
// number of bytes of its line before `index`.
Error error_at(std::string_view input, std::size_t index, std::string message);

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// FOUND, the description of a value in "invalid type" and "invalid value" messages.
namespace found {
inline std::string null() { return "null"; }
inline std::string boolean(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string integer(std::uint64_t v);
std::string integer(std::int64_t v);
std::string floating(double v);
std::string string(std::string_view s);
inline std::string sequence() { return "sequence"; }
inline std::string map() { return "map"; }
}  // namespace found

// The message texts of the record readers.
namespace message {
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// `names` in declaration order: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view value, const std::string_view* names, std::size_t n);
std::string expected_variants(const std::string_view* names, std::size_t n);
}  // namespace message

}  // namespace pivra::json
