#pragma once
// What the capture control bar's dropdown chips and its image drop do: the
// chip toggle that opens or closes a dropdown above the bar and keeps
// AppState::bar_dropdown in step, and the drop that opens every dropped
// image or screenshot package for annotation, one after the other. The bar's
// view attaches them; the popup window itself is opened through
// DropdownWindows, which the window orchestration may replace.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "gui/app.h"
#include "gui/window.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/capture_bar/bar_windows.h"

namespace pivra::bar_dropdown {

// Opens and closes the popup window. The built-in one opens it with
// BarDropdownView's window options and keeps its handle in the state's
// window slots.
class DropdownWindows {
 public:
  virtual ~DropdownWindows() = default;
  // Closes any open popup first.
  virtual void open_bar_dropdown(const StateHandle& s, BarDropdownKind kind, gui::Point origin, gui::Size size,
                                 gui::App& app);
  // Removes the popup window when one is open; leaves AppState::bar_dropdown alone.
  virtual void close_bar_dropdown(const StateHandle& s, gui::App& app);
};
DropdownWindows& dropdown_windows(gui::App& app);
void set_dropdown_windows(gui::App& app, std::shared_ptr<DropdownWindows> ops);

// What the bar knows when a chip is clicked: its window's frame (screen
// coordinates, y down), where in it the click was, and the cameras it has
// listed (none until its first listing).
struct ChipClick {
  gui::Bounds bar;
  float click_x = 0;
  std::optional<std::size_t> known_cameras;
};

// The popup's first size: as the view's table, with the lists the bar knows.
gui::Size first_dropdown_size(BarDropdownKind kind, const state::AppState& st, std::optional<std::size_t> cameras);

// A chip with a dropdown was clicked. The camera chip without camera access
// and the system-audio chip without screen-capture access ask for it and
// open the desktop's privacy settings instead. Otherwise any open popup closes; a second click on the open
// chip stops there, any other opens its kind's popup above the bar.
void toggle_dropdown_at(const StateHandle& s, BarDropdownKind kind, const ChipClick& click, gui::App& app);

// The capture control bar's dropdown hook filled in: its chips open and
// close this popup, from where the pointer is in the bar window, and files
// dropped on it in screenshot mode open for annotation.
class DropdownBarWindows : public capture_bar::BarWindows {
 public:
  void toggle_dropdown(const StateHandle& s, BarDropdownKind kind, gui::Window& bar, gui::App& app) override;
  void close_bar_dropdown(const StateHandle& s, gui::App& app) override;
  void drop_files(const StateHandle& s, const std::vector<std::filesystem::path>& paths, gui::App& app) override;

 private:
  // The cameras the last listing found, listed again in the background on
  // every opening; the camera popup's first height uses what is known at the click.
  std::shared_ptr<std::optional<std::size_t>> known_cameras_ = std::make_shared<std::optional<std::size_t>>();
};
// Installs DropdownBarWindows as the bar's window operations.
void install_dropdown_chips(gui::App& app);

// Files dropped on the bar: the images and packages among them open one by
// one, 90 ms apart; none at all gives the "That isn't an image" toast.
void drop_files(const StateHandle& s, const std::vector<std::filesystem::path>& paths, gui::App& app);

}  // namespace pivra::bar_dropdown
