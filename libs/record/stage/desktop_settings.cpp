#include "record/stage/desktop_settings.h"

#include <array>

namespace pivra::recording_stage {
namespace {

using enum StagePart;

// Desktop icons: GNOME Flashback and older Nautilus, Cinnamon's Nemo, MATE's
// Caja, Xfce's xfdesktop. The dock: the GNOME and Ubuntu dock, the bottom
// panels of Xfce and MATE. The menu bar: the top panels of Xfce and MATE.
// The GNOME top bar has no setting to hide it.
constexpr std::array kSettings = {
    DesktopSetting{"gsettings:org.gnome.desktop.background:show-desktop-icons", desktop_icons,
                   "gsettings", "org.gnome.desktop.background", "show-desktop-icons", "false",
                   "true"},
    DesktopSetting{"gsettings:org.nemo.desktop:show-desktop-icons", desktop_icons, "gsettings",
                   "org.nemo.desktop", "show-desktop-icons", "false", "true"},
    DesktopSetting{"gsettings:org.mate.background:show-desktop-icons", desktop_icons, "gsettings",
                   "org.mate.background", "show-desktop-icons", "false", "true"},
    DesktopSetting{"xfconf:xfce4-desktop:/desktop-icons/style", desktop_icons, "xfconf-query",
                   "xfce4-desktop", "/desktop-icons/style", "0", "2"},
    DesktopSetting{"gsettings:org.gnome.shell.extensions.dash-to-dock:dock-fixed", dock,
                   "gsettings", "org.gnome.shell.extensions.dash-to-dock", "dock-fixed", "false",
                   "true"},
    DesktopSetting{"gsettings:org.gnome.shell.extensions.dash-to-dock:autohide", dock,
                   "gsettings", "org.gnome.shell.extensions.dash-to-dock", "autohide", "true",
                   "false"},
    DesktopSetting{"xfconf:xfce4-panel:/panels/panel-2/autohide-behavior", dock, "xfconf-query",
                   "xfce4-panel", "/panels/panel-2/autohide-behavior", "2", "0"},
    DesktopSetting{"gsettings:org.mate.panel.toplevel:/org/mate/panel/toplevels/bottom/:auto-hide",
                   dock, "gsettings",
                   "org.mate.panel.toplevel:/org/mate/panel/toplevels/bottom/", "auto-hide",
                   "true", "false"},
    DesktopSetting{"xfconf:xfce4-panel:/panels/panel-1/autohide-behavior", menu_bar,
                   "xfconf-query", "xfce4-panel", "/panels/panel-1/autohide-behavior", "2", "0"},
    DesktopSetting{"gsettings:org.mate.panel.toplevel:/org/mate/panel/toplevels/top/:auto-hide",
                   menu_bar, "gsettings", "org.mate.panel.toplevel:/org/mate/panel/toplevels/top/",
                   "auto-hide", "true", "false"},
};

bool gsettings(const DesktopSetting& s) { return s.tool == "gsettings"; }

std::string_view trim(std::string_view v) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

}  // namespace

std::span<const DesktopSetting> desktop_settings() { return kSettings; }

const DesktopSetting* find_desktop_setting(std::string_view id) {
  for (const auto& s : kSettings)
    if (s.id == id) return &s;
  return nullptr;
}

std::vector<std::string> read_command(const DesktopSetting& s) {
  if (gsettings(s)) return {"gsettings", "get", std::string(s.where), std::string(s.key)};
  return {"xfconf-query", "-c", std::string(s.where), "-p", std::string(s.key)};
}

std::vector<std::string> write_command(const DesktopSetting& s, std::string_view value) {
  if (gsettings(s))
    return {"gsettings", "set", std::string(s.where), std::string(s.key), std::string(value)};
  return {"xfconf-query", "-c", std::string(s.where), "-p", std::string(s.key), "-s",
          std::string(value)};
}

std::optional<std::string> read_setting(CommandRunner& run, const DesktopSetting& s) {
  CommandOutput r = run.run(read_command(s));
  if (!r.ok()) return std::nullopt;
  std::string_view v = trim(r.out);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

void write_setting(CommandRunner& run, const DesktopSetting& s, std::string_view value) {
  run.run(write_command(s, value));
}

}  // namespace pivra::recording_stage
