#pragma once
// The argument readers of the edit commands, each with its own leniency:
// times, whole numbers, numbers, texts, flags and names.

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "model/commands/command.h"
#include "model/project/names.h"

namespace pivra::command {

inline std::unexpected<HostError> invalid(std::string message) {
  return std::unexpected(HostError::invalid_argument(std::move(message)));
}

// A time on the source clock; `context` names it in the clock message.
std::expected<std::uint64_t, HostError> read_source_time(const json::Value& args, std::string_view key,
                                                         std::string_view context);
std::expected<std::optional<std::uint64_t>, HostError> read_optional_source_time(
    const json::Value& args, std::string_view key, std::string_view context);

// An integer of 0 or more (an index, an id, a time): a negative one, a
// fraction or a text is none, and refused where the key is given.
std::optional<std::uint64_t> whole_number(const json::Value* v);
std::expected<std::uint64_t, HostError> read_required_whole(const json::Value& args, std::string_view key);
std::expected<std::optional<std::uint64_t>, HostError> read_optional_whole(const json::Value& args,
                                                                           std::string_view key);
// Also a fraction (rounded, a negative one 0) or a text of decimal digits.
std::optional<std::uint64_t> read_lenient_whole(const json::Value& args, std::string_view key);

// Any number; one that is not finite (at the field's width) is refused, as
// it would make the saved edit unreadable, and so is anything else under
// the key (a text, a flag).
std::expected<std::optional<double>, HostError> read_f64(const json::Value& args, std::string_view key);
std::expected<std::optional<float>, HostError> read_f32(const json::Value& args, std::string_view key);

// A string, or an integer as its decimal text.
std::optional<std::string> read_text(const json::Value& args, std::string_view key);
// Texts that go into the edit (and into every undo snapshot of it) are held
// to this many characters.
inline constexpr std::size_t kMaxTextChars = 1000;
// A text as read_text, refused with "{key} is too long (at most N characters)"
// when it holds more than kMaxTextChars.
std::expected<std::optional<std::string>, HostError> read_bounded_text(const json::Value& args,
                                                                       std::string_view key);
// Whether a text holds more than kMaxTextChars characters.
bool is_too_long(std::string_view text);
HostError too_long(std::string_view key);
// true or false only.
std::optional<bool> read_flag(const json::Value& args, std::string_view key);

// "#RRGGBB" or "#RRGGBBAA".
bool is_hex_color(std::string_view text);
// A colour text; anything else under the key (another text, a number) is
// refused with "{key} must be a colour such as #RRGGBB" rather than stored
// for the renderer to guess at. The one check of the edit commands and of
// the assistant's tool calls.
std::expected<std::optional<std::string>, HostError> read_color(const json::Value& args, std::string_view key);

// A text matched exactly against the names of E; "unknown {phrase}: {text}".
template <class E>
std::expected<std::optional<E>, HostError> read_name(const json::Value& args, std::string_view key,
                                                     std::string_view phrase) {
  auto text = read_text(args, key);
  if (!text) return std::optional<E>{};
  auto value = project::enum_from_name<E>(*text);
  if (!value) return invalid(fmt::format("unknown {}: {}", phrase, *text));
  return value;
}

}  // namespace pivra::command
