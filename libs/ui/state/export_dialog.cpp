#include "ui/state/export_dialog.h"

#include <algorithm>
#include <system_error>

#include "base/diag.h"
#include "base/utf8.h"

namespace pivra::state {

bool& ExportDialogState::menu_flag(ExportMenu menu) {
  switch (menu) {
    case ExportMenu::resolution: return resolution_menu;
    case ExportMenu::fps: return fps_menu;
    case ExportMenu::format: return format_menu;
    case ExportMenu::quality: return quality_menu;
  }
  return quality_menu;
}

void ExportDialogState::close_menus() { resolution_menu = fps_menu = format_menu = quality_menu = false; }

void ExportDialogState::close() {
  open = false;
  close_menus();
  name_editing = false;
}

void ExportDialogState::toggle_menu(ExportMenu menu) {
  const bool was_open = menu_flag(menu);
  close_menus();
  menu_flag(menu) = !was_open;
}

void ExportDialogState::choose_resolution(std::uint8_t value) {
  resolution = value;
  resolution_menu = false;
}

void ExportDialogState::choose_quality(std::uint8_t value) {
  quality = value;
  quality_menu = false;
}

void ExportDialogState::choose_pip(std::size_t position) { keep_pip = position == 0; }

void ExportDialogState::click_name_field(bool select_all) {
  close_menus();
  const std::size_t length = base::utf8_char_count(name);
  if (name_editing) {
    keep_selection = false;
  } else {
    name_editing = true;
    if (keep_selection) {
      keep_selection = false;
      caret = std::min(caret, length);
      anchor = std::min(anchor, length);
    } else {
      caret = anchor = length;
      name_scroll = 0;
    }
  }
  if (select_all) {
    anchor = 0;
    caret = length;
  }
}

void choose_export_format(settings::ExportFormat& format, std::uint32_t& fps, settings::ExportFormat to,
                          std::optional<std::uint32_t>& movie_fps) {
  using F = settings::ExportFormat;
  if (format != F::gif) movie_fps = fps;
  format = to;
  if (to != F::gif && movie_fps) fps = *movie_fps;
  fps = settings::fit_export_fps(format, fps);
}

std::filesystem::path recordings_folder(const settings::Settings& s) {
  const auto& folder = s.advanced.recordings_folder;
  if (folder && !folder->empty()) return *folder;
  return settings::default_recordings_dir();
}

void copy_gif(ExportDialogState& dialog, const settings::Settings& settings, const GifCopyHost& host) {
  diag::log("op: export gif clipboard");
  if (dialog.export_running) return;
  if (!host.has_screen_track) {
    host.show_toast("editor-no-screen-export");
    return;
  }
  std::optional<std::uint32_t> unkept;
  choose_export_format(dialog.format, dialog.fps, settings::ExportFormat::gif, host.movie_fps ? *host.movie_fps : unkept);
  const auto folder = recordings_folder(settings);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    host.show_error_toast(ec.message());
    return;
  }
  host.start_export(folder);
}

}  // namespace pivra::state
