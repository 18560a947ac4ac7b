#pragma once
// Desktop integration of a copy that runs from its build folder or an
// unpacked archive: a desktop entry that starts this very executable with the
// URL it is given (Exec=... %u), the logo as icons of the hicolor theme, and
// the registration as the handler of cobrune: links. Done again only when
// something differs, so a start where nothing changed writes nothing and
// starts no program; a failure never stops the start.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/command_runner.h"

namespace pivra::desktop_entry {

// The application's identifier: the desktop entry's and the icon's name, and
// the one that the single-instance hand-off and the windows use.
inline constexpr std::string_view kAppId = "app.vantrel.cobrune";
inline constexpr std::string_view kSchemeType = "x-scheme-handler/cobrune";
// The sizes of the hicolor theme that the icon is made in.
inline constexpr std::array<int, 8> kIconSizes{16, 24, 32, 48, 64, 128, 256, 512};

// $XDG_DATA_HOME / $XDG_CONFIG_HOME when set and absolute, else
// ~/.local/share and ~/.config; none without a home folder.
std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> config_home();

// <data>/icons/hicolor/<size>x<size>/apps/app.vantrel.cobrune.png
std::filesystem::path icon_path(const std::filesystem::path& data, int size);

// An installed copy brings its own entry and icons: <prefix>/bin/cobrune
// beside <prefix>/share/applications/app.vantrel.cobrune.desktop and the
// icon in every size under <prefix>/share/icons/hicolor. Where one of them
// is missing, the home gets its own.
bool runs_installed(const std::filesystem::path& executable);

// The entry for `executable`; none for a path that a desktop entry cannot
// hold (not UTF-8, or with a control character).
std::optional<std::string> entry_text(const std::filesystem::path& executable);

// The icon in every size, made from `logo_png`, written under `data`; the
// number written (all of kIconSizes unless a write failed, which is printed).
int write_icons(const std::filesystem::path& data, std::string_view logo_png);

// What a package installs under <prefix>/share: the entry, which starts
// `cobrune` from the PATH, and the icons.
bool write_installed_files(const std::filesystem::path& share, std::string_view logo_png);

struct Changes {
  bool entry = false;       // the desktop entry was written
  int icons = 0;            // icon files written
  bool registered = false;  // update-desktop-database and xdg-mime ran
};

// Brings the entry, the icons (made from `logo_png`) and the registration up
// to date under `data` and `config`. Failures are printed to standard error.
Changes install(const std::filesystem::path& data, const std::filesystem::path& config,
                const std::filesystem::path& executable, std::string_view logo_png,
                recording_stage::CommandRunner& runner);

// The start's step: install() for the running executable unless it runs
// installed or there is no home folder.
void bootstrap();

}  // namespace pivra::desktop_entry
