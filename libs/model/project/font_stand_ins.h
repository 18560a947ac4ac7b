#pragma once
// The families a project may name that this desktop does not have, each
// with the installed family drawn in its place. Projects and presets made
// before the defaults named installed fonts keep their names on disk; what
// shows them (the inspector, the burnt-in subtitles) asks here.

#include <string_view>

namespace pivra::project {

struct FontStandIn {
  std::string_view named;
  std::string_view drawn;
};

// Installed with the package: fonts-noto-core and fonts-noto-cjk.
inline constexpr FontStandIn kFontStandIns[] = {
    {"SF Pro", "Noto Sans"},
    {"SF Pro Text", "Noto Sans"},
    {"SF Pro Display", "Noto Sans"},
    {"PingFang SC", "Noto Sans CJK SC"},
};

// The family drawn for `family`: its stand-in, else itself.
constexpr std::string_view drawn_font(std::string_view family) {
  for (const FontStandIn& s : kFontStandIns)
    if (s.named == family) return s.drawn;
  return family;
}

}  // namespace pivra::project
