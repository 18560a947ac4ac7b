#pragma once
// Text helpers of the capture layer's name and title rules.

#include <cctype>
#include <string_view>

namespace pivra::capture {

// Without leading and trailing white space.
inline std::string_view trim_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace pivra::capture
