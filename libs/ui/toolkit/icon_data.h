#pragma once
// The icon documents and licence texts compiled into the program
// (generated from icons.manifest by embed_icons.cmake).

#include <span>
#include <string_view>

namespace pivra::toolkit::icon_data {

struct Document {
  std::string_view path;   // "icons/phosphor/x.svg"
  std::string_view bytes;  // the SVG text
};

struct Licence {
  std::string_view set;  // "Phosphor Icons"
  std::string_view text;
};

// Sorted by path.
std::span<const Document> embedded_documents();
std::span<const Licence> embedded_licences();

}  // namespace pivra::toolkit::icon_data
