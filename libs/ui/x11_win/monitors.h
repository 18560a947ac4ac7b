#pragma once
// Event monitors while a picker, the screenshot menu or the text-recognition
// window is up: keys and right clicks that the UI framework never delivers.
// The local monitor is an event filter on the whole application (it may
// swallow an event); the global one follows XInput 2 raw events on the root
// window, so it sees what goes to other applications (and only listens).
// Their findings land in an atomic mailbox that the pickers poll. Whatever
// an application installed ends with it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pivra::gui {
class App;
class Window;
}  // namespace pivra::gui

namespace pivra::x11_win {

struct PickerMailbox {
  std::atomic<bool> active{false};
  std::atomic<bool> paused{false};  // the area picker records or shows a dialog
  std::atomic<bool> cancel_requested{false};
  std::atomic<std::uint32_t> matched_hotkey{0};  // 0 none, 1 first binding, 2 second
  std::atomic<std::uint32_t> menu_key{0};
  // Low byte 1 left, 2 right, 3 up, 4 down, 5 delete, 6 forward delete, 7 tab; 0x100 with Shift.
  std::atomic<std::uint32_t> navigation_key{0};
  // The letters a dwell panel takes while it is shown (bit 0 'a' .. bit 25
  // 'z'; 0 with no panel), and the last one typed (a code point, 0 none).
  std::atomic<std::uint32_t> dwell_letters{0};
  std::atomic<std::uint32_t> dwell_letter{0};
  // An area picker has a step for Escape to take back (a colour dialog, a
  // flyout, typed text, a tool, a size editor, a dwell page): the local
  // monitor leaves Escape to its window instead of cancelling every picker.
  std::atomic<bool> escape_steps_back{false};

  // Drops the keys the monitors found that wait for a picker to read them.
  void clear_input() {
    menu_key.store(0, std::memory_order_release);
    navigation_key.store(0, std::memory_order_release);
    dwell_letter.store(0, std::memory_order_release);
    matched_hotkey.store(0, std::memory_order_release);
  }
};
PickerMailbox& picker_mailbox();

struct ShotMenuFlags {
  std::atomic<bool> open{false};
  std::atomic<bool> dismiss_requested{false};
};
ShotMenuFlags& shot_menu_flags();

struct OcrMailbox {
  std::atomic<float> x{0}, y{0};  // window points, y from the top of the content
  std::atomic<bool> context_menu_requested{false};
};
OcrMailbox& ocr_mailbox();

// Key codes and modifier bits of a monitored event (Ctrl is the command bit,
// Super the control bit, as everywhere in the application).
inline constexpr std::uint16_t kKeyEscape = 53, kKeyTab = 48, kKeyDelete = 51, kKeyForwardDelete = 117,
                               kKeyLeft = 123, kKeyRight = 124, kKeyDown = 125, kKeyUp = 126;
inline constexpr std::uint32_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;

struct MonitorEvent {
  enum class Kind : std::uint8_t { KeyDown, RightMouseDown, Other } kind = Kind::Other;
  std::uint16_t key_code = 0xFFFF;
  std::uint32_t flags = 0;
  char32_t character = 0;  // the key's character without modifiers
};

// "Shift-Cmd-A" -> "cmd-shift-a"; without a key the empty text.
std::string normalize_binding(std::string_view binding);
// The two bindings that stay live while a picker is up.
void set_picker_bindings(std::string_view first, std::string_view second);
// Stores 1 or 2 in matched_hotkey on a match.
bool match_hotkey_event(const MonitorEvent& event);

// A key down of a letter the open dwell panel takes, without Ctrl, Alt or
// Super (Shift does not matter): stored in dwell_letter (lower case) and
// true, so that the monitor swallows it.
bool capture_dwell_letter(const MonitorEvent& event);

// What the handlers do with one event. `ocr_window` tells whether a right
// click concerns the text-recognition window, `on_status_item` whether the
// event goes to the tray icon. The local handler returns whether the event
// passes on.
void global_picker_event(const MonitorEvent& event, bool ocr_window);
bool local_picker_event(const MonitorEvent& event, bool ocr_window, bool on_status_item);

void install_picker_monitors(gui::App& app);
void remove_picker_monitors();
// On sway the pickers watch Escape in a binding mode of their own (a user's
// `bindsym Escape` would take the key first); a watch of another's started
// over it (the scrolling capture's) leads back to the user's mode when it
// ends: the pickers still up watch it again.
void rewatch_picker_escape();
// Installed when the screenshot menu opens: a key or click outside the
// window titled "Pivra Shot Menu" asks the menu to close.
void install_shot_menu_monitors(gui::App& app);
void remove_shot_menu_monitor();
// Right clicks on the text-recognition window ask for its context menu; once per application.
void install_ocr_key_monitor(gui::App& app);
// The window titled "Pivra Shot OCR" that `target` is, or the first under the pointer.
gui::Window* find_ocr_window(gui::App& app, gui::Window* target);

}  // namespace pivra::x11_win
