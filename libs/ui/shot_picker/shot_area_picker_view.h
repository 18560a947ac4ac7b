#pragma once
// The screenshot area picker: one full-screen overlay per display showing
// the display as it stood before the picker opened (the frozen screen,
// dimmed outside the selection), on which the user drags out the area for a
// screenshot. The view's state covers the whole picker (selection and edge
// editing, in-picker annotation, the dwell panel, the fixed-size editor,
// region recording); its operations are declared here for the files that
// define them, each group under the name of its file.
//
// Built so far: the view and its keys (view.cpp), the selection's geometry
// (selection.cpp), the overlay (render.cpp) with its colours (palette.cpp)
// and the pointer handling (pointer.cpp): a dragged selection is kept for
// adjusting (its edges and corners drag, the arrows nudge, Space moves it),
// a click without a drag takes the window under it, Enter or Return
// confirms (the pickers close and the run of the picker's purpose takes the
// frozen pixels under it), Escape and a right press ask for the cancel of
// every picker (through the picker monitors' mailbox).
// The dwell panel (dwell/) opens when the pointer rests on a selection; its
// rows and letter keys say what becomes of the capture.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"
#include "gui/task.h"
#include "gui/window.h"
#include "model/annotation/annotate_doc.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/dwell/dwell.h"
#include "ui/shot_picker/fixed_size/manager.h"
#include "ui/shot_picker/region/region.h"
#include "ui/state/shot_record.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/hole_press_catcher.h"

namespace pivra::shot_picker {

using StateHandle = gui::Entity<state::AppState>;
using windows::ShotPickerMode;

// What the confirmed selection is for (the picker's mode byte).
using PickerPurpose = ShotPickerMode;

// An initial selection handed over by the opener, in global points; the
// first frame takes it (kind becomes 2).
struct PendingArea {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool placed = false;   // shown as placed: a press inside moves it, a release does not confirm
  std::uint8_t kind = 2;  // 0 plain area, 1 scrolling area, 2 none
  // A scrolling area's bar begins a session by itself, scrolling it (or by hand).
  bool start = false, autoscroll = false;
};

// An edge of the selection, or one of its corners (two edges at once).
enum class SelectionEdge : std::uint8_t {
  Left = 0, Right = 1, Top = 2, Bottom = 3, None = 4,
  TopLeft = 5, TopRight = 6, BottomLeft = 7, BottomRight = 8,
};
enum class ColorFormat : std::uint8_t { Rgb = 0, Hex = 1, Hsl = 2 };
// The edit keys the picker monitors leave for the picker (Shift in bit 8).
enum class EditKey : std::uint8_t { Left = 1, Right = 2, Up = 3, Down = 4, Backspace = 5, Delete = 6, Tab = 7 };
inline constexpr std::uint32_t kEditKeyShift = 0x100;

// How dark the picker shows the screen: black at this opacity over all of
// it while nothing is selected (the frozen still is grabbed pre-dimmed at
// it, for the first frame), and outside a selection (pre-dimmed in the
// background once the picker is open).
inline constexpr float kPickerDim = 0.4f;
inline constexpr float kPickerDimSelected = 0.6f;
// Outside the selection while the picker captures the live screen.
inline constexpr float kPickerDimLive = 184.0f / 255.0f;
// How far (points) the selection's frame lies outside a locked scrolling
// area, and its width: the capture never sees it.
inline constexpr float kLockedFrameOut = 2.0f;

// The four strips of a frame `out` wide around `area` (points).
std::vector<gui::Bounds> frame_ring(gui::Bounds area, float out);

// The dwell panel's state, actions and rest tracker (dwell/dwell.h).
using shot_dwell::DwellAction;
using shot_dwell::DwellCode;
using shot_dwell::DwellPage;
using shot_dwell::DwellPanelState;
using shot_dwell::DwellRestTracker;

// The in-picker annotation of the edit stage (annotate/annotate.h).
using shot_picker_annotate::PickerAnnotateState;
using shot_picker_annotate::reset_annotate_state;

// The fixed-size editor while it is open.
struct FixedSizeEditor {
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  std::string typed;
  std::optional<std::string> preset_id;
  std::size_t selection_start = 0, selection_end = 0;
  std::optional<gui::Point> dwell_anchor;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 1, height = 1;
  float delay = 0;
  float aspect = 1;
  bool position_on = false, size_on = true, delay_on = false, aspect_lock = false, presets_open = false;
  bool presets_typing = false;
  std::uint8_t field = 6;  // 0 x, 1 y, 2 width, 3 height, 4 delay, 5 free text, 6 none
  // Ctrl+A in the active field: the next key replaces its whole text.
  bool typed_selected = false;
  // The display the rectangle must stay on, in pixels; none checks nothing.
  std::optional<settings::CaptureArea> bounds;
};


// The actions the edit toolbar, the flyouts and the region bars hand the
// view: a tag (0..26) with an optional payload.
struct PickerAction {
  enum class Tag : std::uint8_t {
    ContinueInEditor = 0, SelectTool = 1, ToggleColorFlyout = 2, SetColor = 3, OpenCustomColor = 4,
    CustomColorDone = 5, CustomColorCancel = 6, ChooseVariant = 7, SetTextSize = 8, ToggleBold = 9,
    PickColor = 10, Undo = 11, Redo = 12, RecordRegion = 13, Close = 14, Copy = 15, Save = 16,
  };
  std::uint8_t tag = 0;
  std::optional<std::uint8_t> byte{};
  std::optional<std::uint16_t> number{};
  std::optional<std::string> text{};
};
// The playback side's actions: a code (0..27) with a position or speed, or a number.
struct RegionPlayAction {
  std::uint8_t code = 0;
  float value = 0;
  std::uint32_t number = 0;
};

struct PickerPalette;

// What the dwell actions of a picker are carried out by.
class ShotAreaPickerView {
 public:
  // ---- view.cpp
  // `frozen`: the display grabbed before the picker's windows appeared.
  ShotAreaPickerView(StateHandle app, PickerPurpose purpose, std::uint32_t display_index, PendingArea pending_area,
                     std::optional<x11_win::FrozenScreen> frozen, gui::Point display_origin,
                     gui::Context<ShotAreaPickerView>& cx);
  // The still the picker shows and crops from, and its darker copy made anew.
  void install_frozen(x11_win::FrozenScreen still, gui::Context<ShotAreaPickerView>& cx);
  bool is_idle() const;
  bool is_annotating() const;
  // A scrolling area locked or a capture running: the page shows live
  // through the area, the frame goes round it.
  bool shows_page_through() const { return capturing || scroll_locked; }
  void set_capturing(bool capturing, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void apply_window_frame(gui::Window& window);
  void refresh_window_frame(gui::Window& window);
  void hide_window(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void close_picker(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void dismiss(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  bool on_escape(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void handle_edit_key(EditKey key, bool shift, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // Escape in the picker's order: the innermost state it closes goes first;
  // at the end the whole screenshot UI is asked to close.
  void handle_escape(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The root's key listener: Escape, Enter or Return, Space, the arrows.
  void key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void key_up(const gui::KeyUpEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // Shift went down: the colour format advances when nothing is being dragged.
  void shift_pressed(gui::Context<ShotAreaPickerView>& cx);

  // ---- selection.cpp: the selection in view points and in screen points
  // The selection's rectangle in view points, none without both corners.
  std::optional<gui::Bounds> selection_bounds() const;
  // The display's size in points: the frozen still's, else the view's.
  gui::Size display_points(gui::Size window_size) const;
  // The picker's display in pixels: where a selection can lie.
  settings::CaptureArea display_px(gui::Size window_size) const;
  std::optional<settings::CaptureArea> selection_rect_px(gui::Size window_size) const;
  void set_selection_px(gui::Size window_size, std::int32_t x, std::int32_t y, std::uint32_t width,
                        std::uint32_t height);
  void remember_selection_area(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx);
  std::optional<state::FrozenImage> crop_selection_bgra(gui::Size window_size) const;
  std::optional<std::array<std::uint8_t, 3>> color_under_point(gui::Size window_size, gui::Point p) const;
  gui::Size selection_size(gui::Size window_size) const;
  // Confirms the selection: below 8 × 8 it is dropped; else it becomes the
  // last area, and the picker hides and hands the area with its frozen pixels on.
  void confirm_selection(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // Moves the active edge (or corner) to the pointer, kept inside the view.
  void drag_selection_edge(gui::Point p, gui::Size window_size, gui::Context<ShotAreaPickerView>& cx);
  void set_aspect_lock(bool shift);
  void remap_selection_to_window(gui::Window& window, bool to_window);
  void refresh_annotated_preview(gui::Size window_size);
  void apply_default_fixed_preset(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void apply_fixed_size_preset(const settings::FixedSizePreset& preset, gui::Window& window,
                               gui::Context<ShotAreaPickerView>& cx);
  // The windows of the desktop in view points, front-most first, listed
  // once on the first press (none without a window list).
  const std::vector<gui::Bounds>& desktop_windows(gui::Size window_size, gui::App& app);

  // ---- render.cpp
  gui::Element render(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The opener's initial selection, taken once on the first frame.
  void take_pending_area(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx);

  // ---- pointer.cpp: the root's pointer listeners
  void pointer_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void pointer_move(const gui::MouseMoveEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void pointer_up(const gui::MouseUpEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // Whether a press or release at `p` is a panel's (a button or panel over
  // the overlay, the pause panel, the fixed-size editor or preset manager):
  // it never reaches the selection.
  bool on_own_panel(const gui::Window& window, gui::Point p, gui::App& app) const;
  // A drag or edge drag still held ends where it was, the selection kept.
  void end_held_drag(gui::Context<ShotAreaPickerView>& cx);
  // The pointer left the window: during a take, into the area cut out of it
  // perhaps, which a drawing tool takes in at once (not at the next tick),
  // so that a press made right after reaches the drawing.
  void pointer_left(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);

  // ---- actions.cpp: outputs and picker commands
  // The selection's frozen pixels with the annotation burnt in.
  std::optional<state::FrozenImage> annotated_selection_bgra(gui::Size window_size) const;
  // The same as a shot of the selection's screen rectangle.
  std::optional<state::ShotRecord> selection_shot(gui::Size window_size) const;
  // Save and Copy on a selection the still holds no pixels of: a toast says why.
  void tell_selection_outside_picture(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void apply_picker_action(const PickerAction& action, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The edit stage's keys (Ctrl+C, Ctrl+S and the single letters); true when used.
  bool edit_stage_key(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // "c" outside the edit stage and Tab in it copy the colour under the pointer.
  bool color_key(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void note_color_copied(gui::Context<ShotAreaPickerView>& cx);
  // Two bytes: the command (1 selects the tool of the second byte, 15 copies, 16 saves; 11, 12, 13) and a tool code.
  void output_selection(std::array<std::uint8_t, 2> command, gui::Window& window,
                        gui::Context<ShotAreaPickerView>& cx);
  void start_selection_ocr(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // What the annotate window takes over when the selection is confirmed with annotations.
  void hand_annotations_over(gui::Context<ShotAreaPickerView>& cx);
  bool copy_color_at(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx);
  bool copy_color_hex_at(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx);

  // ---- dwell/actions.cpp: the dwell panel's host
  // The pointer-poll's step: the panel opens once the pointer has rested on
  // a selection for the dwell time (closes when the setting turns it off).
  void poll_dwell(gui::Context<ShotAreaPickerView>& cx);
  // Carries out a row's or a key's action.
  void apply_dwell(DwellAction action, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // A key's action while the panel is open: on another page than the first
  // only the translation's codes act; none is dropped.
  void dispatch_dwell(DwellAction action, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // A key down while the panel is open; true when it was a dwell key.
  bool dwell_key(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // What the picker monitors caught for the panel: a letter, or a dwell chord (1 recognise and copy, 2 pin).
  void dwell_monitor_input(char32_t letter, std::uint32_t chord, gui::Window& window,
                           gui::Context<ShotAreaPickerView>& cx);
  // Tells the picker monitors which letters the shown panel takes (none once it is gone).
  void publish_dwell_letters();
  // Tells them whether Escape has a step to take back here (then it comes to this window).
  void publish_escape_steps();
  // The takeover prompt stands above the overlay: it is told to step aside
  // while a panel or the toolbar of the picker lies under it (the fixed-size
  // editor and the preset manager open in the middle, where it stands), and
  // to come back once none does.
  void tell_prompt_room(const gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The panel opened at a point, on its first page.
  void open_dwell(gui::Point at);
  std::size_t fixed_preset_count(gui::App& app) const;

  // ---- annotate/view_ops.cpp: the in-picker annotation's side of the view
  // The canvas the layers are laid out on: the cropped selection's pixels,
  // else the selection's points, each at least 1.
  std::pair<float, float> canvas_size(gui::Size window_size) const;
  void commit_text_edit(gui::Window& window);
  // Stage 3 of the keys: the text layer typed in place; true when taken.
  // `in_event`: the key came as the window's event (it is stopped there when
  // used), not from the picker monitors' hand-over.
  bool text_edit_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx,
                          bool in_event = true);
  // Presses, moves and releases of the annotation (true when they were its):
  // the colour popover's first, then the text layer's and the tool's.
  bool popover_pointer_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  bool annotate_pointer_down(const gui::MouseDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  bool annotate_pointer_move(gui::Point p, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  bool annotate_pointer_up(gui::Point p, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The annotation's elements over the selection: the preview, handles, the text box, the popover.
  void render_annotation(gui::Element& root, gui::Bounds sel, gui::Window& window, const PickerPalette& p,
                         gui::Context<ShotAreaPickerView>& cx);
  // The input method's side, for the text layer typed in place.
  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                            gui::Window& w, gui::Context<ShotAreaPickerView>& cx);
  std::optional<gui::Utf16Selection> selected_text_range(gui::Window& w, gui::Context<ShotAreaPickerView>& cx);
  std::optional<gui::Utf16Range> marked_text_range(gui::Window& w, gui::Context<ShotAreaPickerView>& cx);
  void unmark_text(gui::Window& w, gui::Context<ShotAreaPickerView>& cx);
  void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window& w,
                             gui::Context<ShotAreaPickerView>& cx);
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                      std::optional<gui::Utf16Range> caret, gui::Window& w,
                                      gui::Context<ShotAreaPickerView>& cx);
  void replace_and_mark(std::optional<gui::Utf16Range> range, std::string_view text, bool mark,
                        std::optional<gui::Utf16Range> caret, gui::Window& w, gui::Context<ShotAreaPickerView>& cx);
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range range, gui::Bounds element, gui::Window& w,
                                              gui::Context<ShotAreaPickerView>& cx);
  std::optional<std::size_t> character_index_for_point(gui::Point p, gui::Window& w,
                                                       gui::Context<ShotAreaPickerView>& cx);

  // ---- fixed_size/editor_panel.cpp: the fixed-size editor's host
  void cancel_fixed_editor(gui::Context<ShotAreaPickerView>& cx);
  // The preset into the editor (opened when it is not) and onto the selection; it becomes the default.
  void load_fixed_preset(const std::string& id, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The editor's rectangle becomes the selection, which follows the pointer
  // until a click captures it (with a delay: a timed shot of it).
  void apply_fixed_editor(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // "Save as preset…": the editor's values as a new preset, whose name the
  // name dialog asks for (the editor stays open).
  void begin_save_fixed_preset(gui::Context<ShotAreaPickerView>& cx);
  // ---- fixed_size/manager_panel.cpp: a button of the preset manager's panel
  void apply_fixed_manager_action(const shot_fixed_size::ManagerAction& action, gui::Context<ShotAreaPickerView>& cx);
  // Keys while the editor is open: its fields take them; true when the editor is open.
  bool fixed_editor_key(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<ShotAreaPickerView>& cx,
                        bool in_event = true);

  // ---- region/record_mode.cpp: recording the selected area
  // The toolbar's record button: the selection is recorded from now on.
  void enter_region_recording(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void apply_region_record_action(const PickerAction& action, gui::Window& window,
                                  gui::Context<ShotAreaPickerView>& cx);
  void apply_region_play_action(RegionPlayAction action, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The recording's keys, offered first; true when used.
  bool region_record_key_down(const std::string& key, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void seek_region_playback(std::uint8_t part, float position, gui::Context<ShotAreaPickerView>& cx);
  void record_layer_keyframe(gui::Size window_size);
  // A take starts now: the clock from 0, the capture thread running.
  void reset_region_recording();
  // The take ends: its frames kept for playback, or Idle without any.
  void stop_region_take(bool say_empty, gui::Context<ShotAreaPickerView>& cx);
  void region_preview_frame();
  // Back to the edit stage, the still of the area grabbed anew in the background.
  void exit_region_recording(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // What grabs the area for a take: the test's stand-in, else the X server's.
  std::shared_ptr<RegionGrabber> take_grabber();
  void end_playback_drag();
  // The box moves with the pointer until the release (the recording keeps its area).
  void begin_box_move();
  // The take dropped for a new one, the drawing with it: phase Idle.
  void record_again();
  void save_region_export_prefs(gui::Context<ShotAreaPickerView>& cx);
  // One step of the 50 ms tick: countdown, clock, input, keyframes, preview.
  void region_tick_step(gui::Window* window, gui::Context<ShotAreaPickerView>& cx);
  // The window cut around the selection while the take shows the live
  // screen, and the grabber told where the picker draws over it. `pressed`:
  // a press through the cut with a drawing tool is on its way (the catcher
  // holds it), so the area is taken in whatever the pointer reads.
  void sync_region_window(gui::Window& window, bool pressed = false);
  // The catcher over the cut (`cut`, in the window's points), or out of the way.
  void catch_hole_presses(gui::Window& window, std::optional<gui::Bounds> cut);
  bool region_playback_key(const std::string& key, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // ---- region/playback_panel.cpp
  // The render's step: while the take plays back the window is the playback
  // panel, else the overlay; a change is made after the update, one at a time.
  void sync_playback_panel(gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  // The window made the panel around the selection (`wanted`) or the overlay
  // again, the selection kept where it is on the screen.
  void apply_playback_panel(gui::Window& window, bool wanted, gui::Context<ShotAreaPickerView>& cx);
  // The panel's own pieces over its ground: the close button.
  void render_playback_panel(gui::Element& root, gui::Size size, const PickerPalette& p,
                             gui::Context<ShotAreaPickerView>& cx);
  // ---- region/mini.cpp
  // Tells the application state when this picker's take goes into playback
  // or leaves it (the activation changes then come to the pickers).
  void sync_playback_presence(gui::Context<ShotAreaPickerView>& cx);
  // ---- region/export.cpp
  void copy_region_recording(gui::Context<ShotAreaPickerView>& cx);
  void save_region_recording(bool quick, gui::Window& window, gui::Context<ShotAreaPickerView>& cx);
  void export_region_recording(std::filesystem::path destination, bool copy, gui::Context<ShotAreaPickerView>& cx);
  // Annotation during a take: the tools draw over the live area.
  bool region_annotating() const;
  // The drawing's preview put on the latest frame (the frozen screen is old news).
  void draw_on_latest_frame();
  // What a recording draws over the picker: the area's picture where it is
  // not cut away, the frame around it, the bar.
  void render_region(gui::Element& root, gui::Bounds sel, gui::Window& window, const PickerPalette& p,
                     gui::Context<ShotAreaPickerView>& cx);

  // ==== state

  // Environment.
  StateHandle app_state;
  PickerPurpose purpose = PickerPurpose::Area;
  std::uint32_t display_index = 0;
  gui::Point display_origin;  // global points
  gui::Size display_size;     // points; the window's own size until the frozen screen tells
  PendingArea pending_area;
  gui::FocusHandle focus;

  // The frozen screen.
  std::shared_ptr<const std::vector<std::uint8_t>> frozen_bgra;
  double frozen_scale = 1;
  std::uint32_t frozen_width = 0, frozen_height = 0;
  std::shared_ptr<const gui::RenderImage> frozen_image;  // absent while capturing
  std::optional<x11_win::FrozenScreen> frozen;
  std::shared_ptr<const gui::RenderImage> frozen_selected_dim;  // the still at kPickerDimSelected

  // Selection and pointer (view points).
  std::optional<gui::Point> anchor, current, move_origin, pointer;
  std::optional<float> aspect_lock;
  SelectionEdge active_edge = SelectionEdge::None;
  bool dragging = false, moving = false, edge_dragging = false, selection_ready = false, placed = false;
  bool scroll_locked = false;
  std::optional<std::vector<gui::Bounds>> window_rects;  // desktop_windows()

  // Edit stage.
  PickerAnnotateState annotate = reset_annotate_state();
  std::optional<FixedSizeEditor> fixed_editor;
  bool fixed_manager_open = false;
  bool fixed_follow = false;  // an applied fixed size follows the pointer until a click
  std::optional<DwellPanelState> dwell;
  DwellRestTracker rest;
  // The dwell's clock (a test sets its own).
  std::function<shot_dwell::Clock::time_point()> clock = [] { return shot_dwell::Clock::now(); };
  bool dwell_letters_published = false;
  bool escape_published = false;
  bool prompt_aside_told = false;
  std::optional<gui::Bounds> prompt_box;  // the takeover prompt's, global points
  std::array<std::pair<float, float>, 5> prompt_room_placed{};  // what tell_prompt_room last looked at
  ColorFormat color_format = ColorFormat::Rgb;
  bool shift_down = false;
  std::optional<std::chrono::steady_clock::time_point> copied_at;

  // Region recording.
  std::optional<RegionRecordState> region;
  bool tick_running = false, was_playing = false;
  std::uint8_t drag_target = 3;
  // Escape during a take asks first: the take waits paused for the answer.
  bool discard_asked = false;
  std::optional<gui::WindowId> region_window;  // the window the tick updates
  bool region_covered = false;  // the selection taken in for drawing, not cut out
  std::vector<shot_annotate::ShotLayer> own_layers;  // what the cut's drawn pixels were made for
  std::vector<gui::Bounds> own_rects;                // those pixels, as rows of the selection's pixels
  // Over the cut while a drawing tool waits for the pointer to come in: a
  // press made the instant it arrives draws instead of reaching the window
  // showing through.
  std::shared_ptr<x11_win::HolePressCatcher> hole_catcher;
  // The capture thread's stand-ins (a test's fake screen and clock).
  std::function<std::shared_ptr<RegionGrabber>()> region_grabber;
  bool playback_presence_sent = false;  // what sync_playback_presence last told the state
  std::shared_ptr<RegionClock> region_clock;

  // The playback panel (region/playback_panel.cpp): the window is a managed
  // window around the selection while a take plays back.
  bool panel_mode = false;
  bool panel_step_pending = false;  // a change of the window is deferred, not yet made
  bool hidden_by_panel = false;     // another display's picker became the panel
  gui::Point saved_overlay_origin;  // the overlay's screen origin when the panel began
  gui::Point panel_origin;          // where the panel was put, screen points
  gui::Point panel_hold;            // how far the panel moved the selection from its place on the screen

  // Window.
  bool capturing = false, hidden = false, frame_dirty = false, suspended = false;
  bool activated = false;  // the first frame brought the window to the front
};

// The picker's window whole again, after a take cut the area out of it.
void uncut_region_window(gui::Window& window);

// The dwell's pointer-poll, every 16 ms for the life of the view.
gui::Task<void> dwell_poll(gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async);

// Process-wide flags shared with the picker monitors and the screenshot
// UI's poller (release stores, acquire loads).
struct PickerFlags {
  std::atomic<bool> input_suspended{false};
  std::atomic<bool> monitors_active{false};
  std::atomic<bool> escape_requested{false};
};
PickerFlags& picker_flags();

// The application became active (true) or not: the pickers set aside and
// taken back around a region playback.
void region_playback_app_active(bool active, gui::App& app);

// ---- region/mini.cpp: a take in playback put aside for the region mini window
// The picker whose take is in playback is minimised: the picker windows
// hidden, an older mini closed, the mini opened at the bottom centre of the
// display under the pointer. Nothing without a take in playback.
void open_region_mini(const StateHandle& s, gui::App& app);
void hide_picker_windows(const StateHandle& s, gui::App& app);
// Shown, raised and focused again, the minimised flag cleared.
void restore_picker_windows(const StateHandle& s, gui::App& app);
// Every window whose root view is the mini's.
void close_region_minis(gui::App& app);
// The cancel flag of every save that runs in a picker.
void cancel_region_saves(const StateHandle& s, gui::App& app);
// The first running save's percentage; none while no save runs.
std::optional<std::uint8_t> region_save_percent(const StateHandle& s, const gui::App& app);

// Three capture blocks over the still capture (background executor).
std::optional<x11_win::FrozenScreen> capture_frozen_screen(std::uint32_t display_index, std::chrono::milliseconds delay,
                                                           capture::StillOptions options);
std::optional<x11_win::FrozenScreen> recapture_screen(std::uint32_t display_index, capture::StillOptions options);
std::optional<capture::StillImage> capture_region_frame(const settings::CaptureArea& area,
                                                        capture::StillOptions options);

// ---- selection.cpp: the selection rules on plain rectangles (view points)

// The selection rectangle of two corners in any order.
gui::Bounds rect_of(gui::Point a, gui::Point b);
// The edge a point grabs: the nearest within 10 points, ties to the earlier
// of Left, Right, Top, Bottom.
SelectionEdge selection_edge_at(gui::Point p, gui::Bounds rect);
// The handle a point grabs: a corner when it lies within 10 points of both
// of its edges, else an edge as selection_edge_at.
SelectionEdge selection_handle_at(gui::Point p, gui::Bounds rect);
// The rectangle after the edge (or corner) went to the pointer: at least 8
// points a side, kept inside the view.
gui::Bounds drag_edge_to(SelectionEdge edge, gui::Bounds rect, gui::Point p, gui::Size view);
// The rectangle after one edge (or corner) moved by `by`; an arrow across
// the edge's direction changes nothing; kept inside `bounds` when given.
gui::Bounds nudge_selection_edge(SelectionEdge edge, std::optional<gui::Size> bounds, gui::Bounds rect, gui::Point by);
// The confirm button of a placed selection: a 32-point square centred on
// its bottom-right corner, kept 4 points inside the view, hit 6 around.
gui::Point confirm_button_origin(gui::Bounds rect, gui::Size view);
bool confirm_button_hit(std::optional<gui::Point> anchor, std::optional<gui::Point> current, gui::Point p,
                        gui::Size view);
// A corner of the drawn selection drawn near a window edge goes onto it.
gui::Point snap_to_window_edges(gui::Point p, const std::vector<gui::Bounds>& windows);
// The front-most window under a point.
std::optional<gui::Bounds> window_at(gui::Point p, const std::vector<gui::Bounds>& windows);

// ---- toolbar.cpp: the edit stage's toolbar
struct PickerPalette;
// The toolbar's size: its buttons, separators, gaps and paddings.
gui::Size toolbar_size();
// Its corner: under the selection, else above it, else inside it near its
// bottom; centred on it; kept 8 points inside the view.
gui::Point toolbar_origin(gui::Bounds selection, gui::Size view);
// Where its buttons are, by element id, for a selection in a view of that size.
std::vector<std::pair<std::string_view, gui::Bounds>> toolbar_button_rects(gui::Bounds selection, gui::Size view);
// The toolbar of the edit stage, placed for the selection.
gui::Element edit_toolbar(const ShotAreaPickerView& view, gui::Bounds selection, gui::Size size,
                          const PickerPalette& palette, gui::Context<ShotAreaPickerView>& cx);

// ---- render.cpp: pieces of the overlay
// The elements over the overlay that act on their own presses: the root's
// capture-phase press handler leaves presses on them to them.
// The edit toolbar and its flyout's pill are theirs, not the band around
// them: a press there (inside the selection) draws.
inline constexpr std::string_view kOwnPressIds[] = {"shot-fixed-check", "shot-picker-text-box", "shot-picker-annotate-bar",
                                                    "shot-picker-annotate-pill",
                                                    "shot-dwell-menu", "dwell-ocr-flyout", "shot-fixed-editor",
                                                    "shot-fixed-mgr", "shot-region-record-wrap", "shot-region-play-wrap",
                                                    "shot-region-export-scrim", "shot-region-export-progress-scrim",
                                                    "region-play-close"};
// A strip of thickness `t` centred on an edge of the selection (a corner: none).
gui::Element edge_strip(SelectionEdge edge, gui::Rgba color, gui::Bounds rect, float t);
// A colour as its readouts show it: rgb(R, G, B), #RRGGBB or hsl(H, S%, L%).
std::string format_color_value(ColorFormat format, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The magnifier's zoom: 120 × 120 BGRA pixels of the still around a view
// point, nearest neighbour; none outside the view or without a still.
std::optional<std::vector<std::uint8_t>> magnifier_pixels(const std::vector<std::uint8_t>& bgra, std::uint32_t width,
                                                          std::uint32_t height, gui::Size view, gui::Point p);

// The fixed-size editor over the picker (fixed_size/editor_panel.cpp).
gui::Element fixed_editor_panel(const ShotAreaPickerView& view, const PickerPalette& p,
                                gui::Context<ShotAreaPickerView>& cx);
// The preset manager over the picker (fixed_size/manager_panel.cpp).
gui::Element fixed_manager_panel(const ShotAreaPickerView& view, const PickerPalette& p,
                                 gui::Context<ShotAreaPickerView>& cx);

// The dwell panel beside the pointer, drawn from the view's state.
gui::Element dwell_panel(const ShotAreaPickerView& view, gui::Size size, const PickerPalette& palette,
                         gui::Context<ShotAreaPickerView>& cx);

// The area picker's picker-tool code of a typed key (12: none).
using shot_picker_annotate::tool_for_key;

// The cursor over the root: the crosshair while choosing, an arrow in the
// edit stage, the resize arrows over an edge, a hand over the fixed check.
gui::CursorStyle cursor_for(const ShotAreaPickerView& v, SelectionEdge hovered, bool annotating);

}  // namespace pivra::shot_picker

namespace pivra::shot_dwell {
// The language the next translation goes into: the automatic choice (5 or
// none) is Simplified Chinese (0) for a "zh" interface, else English (1).
std::uint8_t resolve_translate_target(std::optional<settings::TranslateLang> setting);
}  // namespace pivra::shot_dwell
