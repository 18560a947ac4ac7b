#pragma once
// The home window: the recent recordings as cards with posters, a search
// over their titles, rename in place, reveal and delete, and the entries to
// the screenshot menu, the permissions window and the recents window. It
// starts no recording.
//
// The whole state lives in HomeView on the UI thread. The recordings are
// read off the UI thread whenever the application state notifies; posters
// are found or made (with ffmpeg) and decoded off the UI thread too. The
// window orchestration opens the window with window_options() and create().

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "ui/home/palette.h"
#include "ui/home/recordings.h"
#include "ui/services/brand.h"
#include "ui/toolkit/textinput.h"

namespace pivra::home {

inline constexpr std::size_t kFieldLimit = 64;  // characters of the search and rename fields
inline constexpr const char* kHomeTitle = brand::kProductName;
inline constexpr const char* kPosterName = ".poster.jpg";
inline constexpr std::uint32_t kPosterWidth = 416, kPosterHeight = 234;
// The card menu's panel, for keeping it inside the window.
inline constexpr float kMenuWidth = 200, kMenuHeight = 98, kMenuMargin = 12;

using Poster = std::shared_ptr<const gui::RenderImage>;

// Opens and decodes an image file of any format Qt reads; nothing on any error.
Poster decode_image_file(const std::filesystem::path& file);

struct HomeView {
  struct Rename {
    std::filesystem::path folder;
    toolkit::textinput::TextField field;  // the edited title
  };
  struct CardMenu {
    std::filesystem::path folder;
    gui::Point at;  // window coordinates of the press that opened it
  };

  std::vector<RecordingSummary> recordings;
  toolkit::textinput::TextField search;  // active: the search field takes typing
  std::optional<std::filesystem::path> confirm_delete;
  std::optional<CardMenu> card_menu;
  std::optional<Rename> rename;
  gui::FocusHandle focus_handle;
  StateHandle app_state;
  std::map<std::filesystem::path, Poster> posters;
  std::set<std::filesystem::path> posters_loading;
  std::set<std::filesystem::path> posters_failed;
  Listing listing;

  static gui::WindowOptions window_options();
  // Observes the state (each notification lists the recordings again), lists
  // them and starts the first poster loads.
  static HomeView create(StateHandle state, gui::Context<HomeView>& cx);

  // ---- the list
  // Reads the list again (off the UI thread); take_recordings applies it.
  void refresh_recents(gui::Context<HomeView>& cx);
  // The new list; drops the confirmation and the rename of vanished folders
  // and brings the posters up to date. The caller notifies.
  void take_recordings(std::vector<RecordingSummary> list, gui::Context<HomeView>& cx);

  // ---- actions
  void open_recording(const std::filesystem::path& folder, gui::Context<HomeView>& cx);
  void open_card_menu(const std::filesystem::path& folder, gui::Point at, gui::Window& w,
                      gui::Context<HomeView>& cx);
  void on_root_mouse_down(const gui::MouseDownEvent& e, gui::Window& w, gui::Context<HomeView>& cx);
  void start_rename(const std::filesystem::path& folder, gui::Window& w, gui::Context<HomeView>& cx);
  void reveal_recording(const std::filesystem::path& folder, gui::Context<HomeView>& cx);
  void ask_delete(const std::filesystem::path& folder, gui::Context<HomeView>& cx);
  // False when the title was refused (the field stays open).
  bool commit_rename(gui::Context<HomeView>& cx);
  void save_rename_clicked(gui::Window& w, gui::Context<HomeView>& cx);
  void confirm_delete_recording(const std::filesystem::path& folder, gui::Window& w, gui::Context<HomeView>& cx);
  void take_screenshot(gui::Context<HomeView>& cx);
  void grant_access(gui::Context<HomeView>& cx);
  void see_all_recents(gui::Window& w, gui::Context<HomeView>& cx);

  // ---- the text fields
  // The active field: the rename field while renaming, else the search
  // field while it takes typing, else none.
  toolkit::textinput::TextField* active_field();
  // Enter commits a rename, Escape leaves both fields; the field element
  // handles the editing keys itself, and every other chord (quit, close,
  // settings) goes on to the application's key bindings.
  void on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<HomeView>& cx);
  void focus_search(const gui::ClickEvent& e, gui::Window& w, gui::Context<HomeView>& cx);

  // ---- posters
  void sync_posters(gui::Context<HomeView>& cx);
  // Background thread: the cached poster, else one made from the first
  // frame of the screen (or camera) movie. Keeps the folder's modification
  // time, by which the list is ordered.
  static Poster load_poster(const std::filesystem::path& folder);
  void finish_poster(const std::filesystem::path& folder, Poster poster, gui::Context<HomeView>& cx);

  gui::Element render(gui::Window& w, gui::Context<HomeView>& cx);
};

// The recordings whose title contains the query (trimmed, any case); all of
// them for an empty query.
std::vector<const RecordingSummary*> filter_recordings(const std::vector<RecordingSummary>& list,
                                                       const std::string& query);
// Where the card menu opened at `at` is drawn: inside the window by 12 points.
gui::Point card_menu_origin(gui::Point at, gui::Size window);

// One card of the list and the note that stands for an empty list.
struct CardInputs {
  const RecordingSummary& entry;
  Poster poster;
  bool confirming = false;
  const HomeView::Rename* rename = nullptr;  // this card's rename state
};
gui::Element recording_card(const CardInputs& card, const Palette& palette, gui::Context<HomeView>& cx);
gui::Element empty_note(std::string message, const Palette& palette);

}  // namespace pivra::home
