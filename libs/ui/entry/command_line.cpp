#include "ui/entry/command_line.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"

namespace pivra::ui {

namespace {
constexpr std::array<std::string_view, 4> kUrlPrefixes{"cobrune:", "vantrel:", "pivra:", "file:"};
}

bool is_url_argument(std::string_view argument) {
  if (!base::is_valid_utf8(argument)) return false;
  for (std::string_view prefix : kUrlPrefixes)
    if (argument.starts_with(prefix)) return true;
  return false;
}

std::string file_url_of(std::string_view absolute_path) {
  std::string url = "file://";
  for (const char c : absolute_path) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') url += c;
    else url += fmt::format("%{:02X}", b);
  }
  return url;
}

std::vector<std::string> url_arguments(std::span<char* const> arguments_after_program) {
  std::vector<std::string> urls;
  for (const char* argument : arguments_after_program) {
    if (!argument || !base::is_valid_utf8(argument)) continue;
    const std::string_view text = argument;
    if (is_url_argument(text)) {
      urls.emplace_back(text);
    } else if (text.starts_with('/')) {
      urls.push_back(file_url_of(text));
    } else if (!text.empty() && !text.starts_with('-')) {
      std::error_code ec;
      if (std::filesystem::exists(text, ec)) {
        const std::filesystem::path full = std::filesystem::absolute(text, ec);
        if (!ec) urls.push_back(file_url_of(full.lexically_normal().string()));
      }
    }
  }
  return urls;
}

}  // namespace pivra::ui
