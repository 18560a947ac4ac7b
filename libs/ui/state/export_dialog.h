#pragma once
// The fields of the editor's export dialog and what its elements do when
// clicked: the close button and the backdrop, the four drop-down menus (at
// most one open), the menu entries, the picture-in-picture choice, the
// file-name field (the keyboard, the caret, a double click selecting the
// whole name) and the GIF "Copy to clipboard" button, which fits the frame
// rate to the GIF rates and exports into the recordings folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/settings/settings.h"

namespace pivra::state {

enum class ExportMenu : std::uint8_t { resolution, fps, format, quality };

struct ExportDialogState {
  bool open = false;
  bool resolution_menu = false;
  bool fps_menu = false;
  bool format_menu = false;
  bool quality_menu = false;
  bool name_editing = false;
  bool keep_selection = false;  // the name field keeps caret and selection when it gains the keyboard
  bool keep_pip = true;
  std::uint8_t resolution = 0;
  std::uint8_t quality = 0;
  settings::ExportFormat format = settings::ExportFormat::mp4;
  std::uint32_t fps = 60;
  std::string name;
  std::size_t caret = 0;   // characters, not bytes
  std::size_t anchor = 0;  // the other end of the selection
  float name_scroll = 0;
  bool export_running = false;

  bool& menu_flag(ExportMenu menu);
  void close_menus();
  // The close button and a press on the backdrop.
  void close();
  // A menu's field: flips its menu and closes the other three.
  void toggle_menu(ExportMenu menu);
  void choose_resolution(std::uint8_t value);
  void choose_quality(std::uint8_t value);
  // "common-keep" is position 0, "common-remove" position 1.
  void choose_pip(std::size_t position);
  // A click on the name field; `select_all` for a double click of a button
  // other than the secondary one.
  void click_name_field(bool select_all);
};

// A format chosen in the export dialog, the rate snapped to what it offers.
// A GIF takes its own rates (10 to 24), which would make a movie's 60 a 30
// on the way back: the movie's rate is kept in `movie_fps` while a GIF is
// chosen and comes back with the next movie format.
void choose_export_format(settings::ExportFormat& format, std::uint32_t& fps, settings::ExportFormat to,
                          std::optional<std::uint32_t>& movie_fps);

// What the GIF copy needs of the editor.
struct GifCopyHost {
  bool has_screen_track = false;
  std::function<void(std::string_view message_id)> show_toast;
  std::function<void(std::string text)> show_error_toast;
  std::function<void(const std::filesystem::path& folder)> start_export;
  // Where the movie's rate is kept while the GIF is chosen (choose_export_format).
  std::optional<std::uint32_t>* movie_fps = nullptr;
};

// The recordings folder of the settings, else the default one.
std::filesystem::path recordings_folder(const settings::Settings& settings);

// "Copy to clipboard": nothing while an export runs; no screen track gives
// the toast "editor-no-screen-export"; else GIF at a GIF rate, exported into
// the recordings folder (created first; a failure shows its text).
void copy_gif(ExportDialogState& dialog, const settings::Settings& settings, const GifCopyHost& host);

}  // namespace pivra::state
