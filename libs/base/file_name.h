#pragma once
// Names that files from outside (a project bundle, an AI tool call) give for
// files inside a folder of ours: joined to the folder only when they cannot
// reach outside it.

#include <string_view>

namespace pivra::base {

// A single path component: not empty, not ".", no "/", no NUL and no "..".
inline bool is_confined_file_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace pivra::base
