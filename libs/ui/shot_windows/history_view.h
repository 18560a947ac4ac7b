#pragma once
// The screenshot history window: the shots the screenshot folder's history
// remembers, newest first, one card each with its thumbnail, name, size and
// age, and what can be done with them (annotate, the after-capture overlay,
// pin, copy, show in the file manager, select, delete after a second click,
// clear all). The list is read and its rows built off the UI thread, ten at
// a time: the next ten come when the list is scrolled near its end, or at
// once while the rows do not fill the window. A result that comes back after
// the list was started over (its generation) is dropped.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "model/screenshot/records.h"
#include "ui/app/windows.h"
#include "ui/pickers/palette.h"
#include "ui/state/shot_record.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr std::size_t kHistoryPage = 10;
inline constexpr std::uint32_t kHistoryThumbWidth = 96, kHistoryThumbHeight = 60;
// How close to its end (points) the list must be scrolled for the next page.
inline constexpr float kHistoryNearEnd = 120;
inline constexpr std::chrono::milliseconds kHistoryScrollWatch{32};
inline constexpr std::chrono::milliseconds kHistorySpinnerTick{50};
// How often an open window words its ages again ("Just now" becomes
// "1 minute ago"); an App global, which tests shorten.
inline constexpr std::chrono::milliseconds kHistoryAgesEvery{30000};
std::chrono::milliseconds& history_ages_every(gui::App& app);

// One shown entry. `meta` (size and age) is worded by the view as it
// renders, in the interface's language of then.
struct HistoryRow {
  std::optional<capture::CaptureRect> capture_rect;
  std::filesystem::path path;
  std::string name;       // the file name, "shot.png" when it has none or is not UTF-8
  std::string size_text;  // "1920×1080"
  std::uint64_t created_unix = 0;
  std::string meta;       // "1920×1080 · Yesterday"
  std::shared_ptr<const gui::RenderImage> thumbnail;  // none when the file does not read
  bool baked = false;
  screenshot::ShotCaptureMode mode = screenshot::ShotCaptureMode::area;
};

// The row of each entry, in order (file reads and decoding: off the UI
// thread). The size comes from the image header, else from the entry.
std::vector<HistoryRow> build_history_rows(std::span<const screenshot::ShotEntry> entries);
// The row's name: the final component when it is a plain name in UTF-8.
std::string history_row_name(const std::filesystem::path& path);
// "size · age" as of `now`.
std::string history_row_meta(const HistoryRow& row, toolkit::widgets::WallTime now);

// The first page of the folder's history (read and pruned), the rest left as entries.
struct HistoryFirstPage {
  std::vector<HistoryRow> rows;
  std::vector<screenshot::ShotEntry> pending;
};
HistoryFirstPage read_history_first_page(const std::filesystem::path& folder, std::uint32_t retention_days);

// The destructive action waiting for its second click; one at a time.
struct HistoryConfirm {
  enum class Kind : std::uint8_t { None, Delete, DeleteSelected, ClearAll } kind = Kind::None;
  std::filesystem::path path;  // Delete: the entry's
  static HistoryConfirm none() { return {}; }
  static HistoryConfirm remove(std::filesystem::path p) { return {Kind::Delete, std::move(p)}; }
  bool deletes(const std::filesystem::path& p) const;
};

// Where an entry opened from the history goes.
enum class HistoryOpen : std::uint8_t { Annotate, Overlay, Pin };

// A loaded image file as the screenshot windows take it (its own path kept).
state::ShotRecord history_shot_record(const std::filesystem::path& path, std::vector<std::uint8_t> bgra,
                                      std::uint32_t width, std::uint32_t height,
                                      std::optional<capture::CaptureRect> rect, screenshot::ShotCaptureMode mode,
                                      bool baked);

class ShotHistoryView {
 public:
  // Starts the first list load and the spinner.
  ShotHistoryView(StateHandle app, gui::Context<ShotHistoryView>& cx);

  // The list read anew; the rows shown stay until the new first page lands.
  void reload(gui::Context<ShotHistoryView>& cx);
  // The next page when the list is near its end or does not scroll far.
  void load_more_if_near_end(gui::Context<ShotHistoryView>& cx);

  // The rows' and bars' actions.
  void open_entry(const HistoryRow& row, HistoryOpen where, gui::Context<ShotHistoryView>& cx);
  void copy_entry(const std::filesystem::path& path, gui::Context<ShotHistoryView>& cx);
  void reveal_entry(const std::filesystem::path& path, gui::Context<ShotHistoryView>& cx);
  void toggle_selected(const std::filesystem::path& path, gui::Context<ShotHistoryView>& cx);
  void toggle_select_all(gui::Context<ShotHistoryView>& cx);
  void ask_delete(const std::filesystem::path& path, gui::Context<ShotHistoryView>& cx);
  void delete_entry(const std::filesystem::path& path, gui::Context<ShotHistoryView>& cx);
  void delete_selected(gui::Context<ShotHistoryView>& cx);
  void clear_all(gui::Context<ShotHistoryView>& cx);

  // One later look for a next page, while the list is still of `generation`.
  void spawn_scroll_watch(std::uint64_t generation, gui::Context<ShotHistoryView>& cx);

  bool is_selected(const std::filesystem::path& path) const;
  // Every shown row selected (and at least one shown).
  bool all_shown_selected() const;

  // The window takes the keys from the start: Escape closes it.
  gui::FocusHandle focus;
  bool focused = false;
  gui::Element render(gui::Window& window, gui::Context<ShotHistoryView>& cx);

  std::vector<HistoryRow> rows;
  std::vector<screenshot::ShotEntry> pending;  // entries not yet rows, in history order
  HistoryConfirm confirm;
  std::vector<std::filesystem::path> selected;  // a set by path components
  gui::ScrollHandle scroll;
  std::uint64_t generation = 0;
  float spinner_phase = 0;
  bool loading = true;
  bool loading_more = false;
  bool opening = false;
  bool spinner_running = false;

 private:
  void start_list_load(gui::Context<ShotHistoryView>& cx);
  void ensure_spinner(gui::Context<ShotHistoryView>& cx);
  // The deletes' common end: rows, pending entries and the selection of
  // these paths dropped, the confirmation ended, the next page looked for.
  void forget_paths(std::span<const std::filesystem::path> paths, gui::Context<ShotHistoryView>& cx);
  void deselect(const std::filesystem::path& path);

  StateHandle app_;
  gui::Subscription watch_;
};

// The history's text buttons: 28 high, their label 12 points, a pointer over them.
gui::Element history_button(std::string id);
// The selection box of a row and of the select-all bar: filled with a check when on.
gui::Element history_checkbox(std::string id, bool on, const pickers::ThemePalette& p);

// One row's card (every handler holds its own copy of the row's path).
gui::Element render_history_row(const HistoryRow& row, const HistoryConfirm& confirm, bool selected,
                                const pickers::ThemePalette& p, gui::Context<ShotHistoryView>& cx);

}  // namespace pivra::shot_windows
