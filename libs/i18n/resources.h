#pragma once
// The message resources compiled into the program, ten per locale.

#include <array>
#include <span>
#include <string_view>

namespace pivra::i18n {

struct ResourceText {
  std::string_view name;  // "common", "menu", ...
  std::string_view text;  // Fluent source, UTF-8
};

inline constexpr std::array<std::string_view, 10> kResourceNames = {
    "common", "menu", "settings", "home", "record", "editor", "export", "errors", "permissions", "shot"};

// In the order of kResourceNames.
std::span<const ResourceText> en_us_resources();
std::span<const ResourceText> zh_cn_resources();

}  // namespace pivra::i18n
