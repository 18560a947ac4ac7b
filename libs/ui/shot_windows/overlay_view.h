#pragma once
// The after-capture overlay: a card in a corner of the display the shot
// was taken on, showing a thumbnail of the shot; while the pointer is over
// it a frosted copy of the thumbnail sits behind a toolbar of pin, close,
// annotate, copy and save. The thumbnail drags out as the shot's file. The
// card closes itself after the setting's number of seconds during which
// the pointer was not over it. The window operations open it, stack the
// open cards and close them (by the overlay's id).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/state/shot_record.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr float kOverlayWidth = 232;
inline constexpr float kOverlayMargin = 16;
inline constexpr std::chrono::milliseconds kAppearStep{16};
inline constexpr std::chrono::milliseconds kAutoCloseTick{200};

// The thumbnail of a w × h shot: fitted into 200 × 140, never enlarged, at
// least 24 × 24.
gui::Size overlay_thumbnail_size(std::uint32_t width, std::uint32_t height);
// The card's height: 156 for a thumbnail lower than 96 or narrower than
// 176, else the thumbnail's height and 16.
float overlay_card_height(std::uint32_t width, std::uint32_t height);
// The distance from one card to the next in a stack (the card and 10).
float overlay_stack_step(std::uint32_t width, std::uint32_t height);
// Where a card of this height goes in an area (global points), `offset`
// points further from the corner vertically (negative counts as 0).
gui::Point overlay_origin(const gui::Bounds& area, settings::ShotOverlayCorner corner, float height,
                          float offset);
// Where the card of a shot centred at `centre` goes: at `corner` of the work
// area of the display holding the centre (edges included; the primary one
// when none does; a 1920 × 1080 display at 0, 0 without displays), clear of
// the desktop's panels, and clear of our `bar` (its frame, global points)
// where the work area has room: a first card that would cover the bar sits
// its margin above it (below it for a top corner), the stack on from there.
// Its first place and every later move (the stack restacked) go by it.
struct OverlayPlace {
  std::optional<std::size_t> display;
  gui::Bounds display_bounds{{0, 0}, {1920, 1080}};
  gui::Point origin;  // global points
};
// Clear of `bar` and of the other floating `cards` (gui::room_clear_of_all).
OverlayPlace overlay_place(gui::Point centre, float height, float offset, settings::ShotOverlayCorner corner,
                           const std::vector<gui::DisplayInfo>& displays,
                           std::optional<gui::Bounds> bar = std::nullopt, std::span<const gui::Bounds> cards = {});

// The pixels a card shows of a shot: one pixel per point when `retina_1x`
// asks for it and the shot has more, a tall shot cut to its top 10:7, the
// longer side at most 2048; none for a buffer shorter than its size.
struct OverlayPixels {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0, height = 0;
};
std::optional<OverlayPixels> overlay_preview_pixels(const state::ShotRecord& shot, bool retina_1x);
// The frosted backdrop of the preview: at most 360 wide, blurred (sigma 12)
// and lightened (each colour channel v becomes v × 0.32 + 161.84).
OverlayPixels frosted_backdrop(const OverlayPixels& preview);

class ShotOverlayView {
 public:
  // Builds the thumbnail and its backdrop and starts the appear animation
  // and, when the setting asks for one, the auto-close countdown.
  ShotOverlayView(StateHandle app, state::ShotRecord shot, std::uint64_t id, gui::Context<ShotOverlayView>& cx);

  // A card for a shot of `width` × `height` pixels at `corner` of the display
  // holding the centre (edges included; the primary one when none does; a
  // 1920 × 1080 display at 0, 0 without displays), clear of `bar` (overlay_place).
  static gui::WindowOptions window_options(gui::Point centre, float stack_offset, std::uint32_t width,
                                           std::uint32_t height, settings::ShotOverlayCorner corner,
                                           const std::vector<gui::DisplayInfo>& displays,
                                           std::optional<gui::Bounds> bar = std::nullopt,
                                           std::span<const gui::Bounds> cards = {});

  gui::Element render(gui::Window& window, gui::Context<ShotOverlayView>& cx);

  // The toolbar's handlers.
  void on_pin(gui::Window& window, gui::Context<ShotOverlayView>& cx);
  void on_close(gui::Window& window, gui::Context<ShotOverlayView>& cx);
  void on_annotate(gui::Window& window, gui::Context<ShotOverlayView>& cx);
  void on_copy(gui::Window& window, gui::Context<ShotOverlayView>& cx);
  void on_save(gui::Window& window, gui::Context<ShotOverlayView>& cx);
  // The shot's file, saved first when it has none (then kept in the view's
  // shot); `then` runs on the UI thread with it.
  void ensure_saved_path(gui::Context<ShotOverlayView>& cx,
                         std::function<void(const std::filesystem::path&, gui::App&)> then);

  static constexpr const char* kTitle = "Pivra Shot Overlay";
  static constexpr const char* kRoot = "shot-overlay";
  static constexpr const char* kThumb = "shot-overlay-thumb";
  static constexpr const char* kPin = "shot-pin";
  static constexpr const char* kClose = "shot-close";
  static constexpr const char* kAnnotate = "shot-annotate";
  static constexpr const char* kCopy = "shot-copy";
  static constexpr const char* kSave = "shot-save";

  state::ShotRecord shot;
  StateHandle app;
  std::uint64_t id = 0;
  std::shared_ptr<const gui::RenderImage> preview;
  std::shared_ptr<const gui::RenderImage> backdrop;
  float stack_offset = 0;
  float appear = 0;  // 0.1 steps to 1
  bool downscaled = false;
  bool hovered = false;
  bool drag_armed = false;
  bool presented = false;
  bool closed = false;
  // Set when the card hid itself for a follow-up: the next prune removes it.
  bool dismissed = false;

 private:
  // Hidden now, closed through the window operations 32 ms and again 150 ms later.
  void hide_and_close(gui::Window& window, gui::Context<ShotOverlayView>& cx);
};

}  // namespace pivra::shot_windows
