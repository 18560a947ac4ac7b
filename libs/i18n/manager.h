#pragma once
// Message lookup for the whole interface. The current locale is process-wide;
// every thread formats with its own bundles, rebuilt on its next call after
// the locale changed, so worker threads follow a language switch by
// themselves. The window side (redrawing, menus, saving the setting) belongs
// to the UI layer, which calls `init` and then refreshes what it shows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "i18n/fluent.h"
#include "i18n/locale.h"
#include "i18n/resources.h"

namespace pivra::manager {

using i18n::Args;
using i18n::Value;
using locale::Locale;

// Sets the current locale from the locale setting ("en-US", "zh-CN", any tag),
// or, when it is absent, from the first of `preferred` (en-US when empty), and
// empties the calling thread's bundles.
void init(std::optional<std::string_view> setting, std::span<const std::string> preferred);

// The same with the system's preferred languages.
void init(std::optional<std::string_view> setting);

Locale current_locale();

// The message `id` in the current locale, else in English, else `id` itself.
std::string translate(std::string_view id, const Args& args = {});

inline std::string t(std::string_view id) { return translate(id); }

// Integers: kept as numbers so plural variants select by count.
template <typename Int>
  requires std::is_integral_v<Int>
Value number(Int n) {
  if constexpr (std::is_unsigned_v<Int>) {
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::int64_t{INT64_MAX};
  }
  return static_cast<std::int64_t>(n);
}

// The argument forms the windows use; each names its arguments.
inline std::string t_with_size(std::string_view id, std::string_view name, std::size_t n) {
  return translate(id, {{std::string(name), number(n)}});
}
inline std::string t_with_u32(std::string_view id, std::string_view name, std::uint32_t n) {
  return translate(id, {{std::string(name), number(n)}});
}
inline std::string t_with_u64(std::string_view id, std::string_view name, std::uint64_t n) {
  return translate(id, {{std::string(name), number(n)}});
}
inline std::string t_with_percent(std::string_view id, std::uint32_t percent) {
  return translate(id, {{"percent", number(percent)}});
}
template <typename T>
std::string t_with_display(std::string_view id, std::string_view name, const T& value) {
  return translate(id, {{std::string(name), fmt::format("{}", value)}});
}
inline std::string t_with_str(std::string_view id, std::string_view name, std::string_view value) {
  return translate(id, {{std::string(name), std::string(value)}});
}
inline std::string t_with_string(std::string_view id, std::string_view name, std::string value) {
  return translate(id, {{std::string(name), std::move(value)}});
}
inline std::string t_with_name(std::string_view id, std::string_view name) {
  return translate(id, {{"name", std::string(name)}});
}
inline std::string t_with_error(std::string_view id, const std::error_code& error) {
  return translate(id, {{"error", error.message()}});
}
inline std::string t_with_error(std::string_view id, std::string_view error) {
  return translate(id, {{"error", std::string(error)}});
}
inline std::string t_with_width_height(std::string_view id, std::uint32_t width, std::uint32_t height) {
  return translate(id, {{"width", number(width)}, {"height", number(height)}});
}
inline std::string t_with_version_build(std::string_view id, std::string_view version, std::string_view build) {
  return translate(id, {{"version", std::string(version)}, {"build", std::string(build)}});
}
inline std::string t_with_str_and_u64(std::string_view id, std::string_view text_name, std::string_view text,
                                      std::string_view number_name, std::uint64_t n) {
  return translate(id, {{std::string(text_name), std::string(text)}, {std::string(number_name), number(n)}});
}
inline std::string t_with_i32_pair(std::string_view id, std::string_view a_name, std::int32_t a,
                                   std::string_view b_name, std::int32_t b) {
  return translate(id, {{std::string(a_name), number(a)}, {std::string(b_name), number(b)}});
}
inline std::string t_with_u64_pair(std::string_view id, std::string_view a_name, std::uint64_t a,
                                   std::string_view b_name, std::uint64_t b) {
  return translate(id, {{std::string(a_name), number(a)}, {std::string(b_name), number(b)}});
}
inline std::string t_with_u64_and_list(std::string_view id, std::string_view number_name, std::uint64_t n,
                                       std::string_view list_name, std::string_view list) {
  return translate(id, {{std::string(number_name), number(n)}, {std::string(list_name), std::string(list)}});
}
inline std::string t_with_percent_elapsed(std::string_view id, std::uint32_t percent, std::string_view elapsed) {
  return translate(id, {{"percent", number(percent)}, {"elapsed", std::string(elapsed)}});
}
inline std::string t_with_count_and_two(std::string_view id, std::uint64_t count, std::string_view a_name,
                                        std::string_view a, std::string_view b_name, std::string_view b) {
  return translate(id, {{"count", number(count)}, {std::string(a_name), std::string(a)},
                        {std::string(b_name), std::string(b)}});
}

// `id` from `primary`, else from `fallback` when given, else `id` itself.
std::string format_with_fallback(const i18n::Bundle& primary, const i18n::Bundle* fallback, std::string_view id,
                                 const Args& args);

// A bundle of the given resources, in order. Broken entries are reported on
// standard error, one line per resource, and skipped; the rest still loads.
i18n::Bundle build_bundle(std::string language, std::span<const i18n::ResourceText> resources);

// The bundle of one locale's compiled-in resources: the Chinese set for
// zh-CN exactly, the English set for every other locale.
i18n::Bundle build_bundle(const Locale& locale);

}  // namespace pivra::manager
