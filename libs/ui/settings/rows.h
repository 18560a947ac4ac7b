#pragma once
// The rows of the settings pages. A page is a table of row descriptors (one
// file per page: general.cpp ... advanced.cpp); one builder draws every kind
// of row the same way and attaches its handler. Every row names the setting
// it edits by its path in settings.json ("recording.countdown_secs"), so
// that a test holds the tables against the settings record: a new setting
// without a row, or a row whose handler changes another setting, shows up.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/element.h"
#include "model/settings/settings.h"
#include "ui/pickers/palette.h"
#include "ui/settings/settings_view.h"
#include "ui/state/app_state.h"
#include "ui/state/settings_options.h"

namespace pivra::settings_window {

using settings::Settings;

// What the application does once a row changed its setting, besides saving.
enum class Effect : std::uint8_t {
  None,
  Look,          // every window draws again (the theme)
  Language,      // the locale applied; menus, tray and every window in it
  SpeakerNotes,  // the notes window opened or closed with the switch
  Taskbar,       // the taskbar-entry rule applied again
  Tray,          // the tray icon shown or hidden
  VerboseLog,    // the diagnostic log follows the switch
  Autostart,     // the login entry written or removed
  Shortcuts,     // key bindings, menus, tray and global hotkeys rebuilt
};

// A boolean setting and its path.
struct Flag {
  std::string_view key;
  bool& (*get)(Settings&);
};
#define PIVRA_SETTING_FLAG(path) \
  ::pivra::settings_window::Flag { #path, [](::pivra::settings::Settings& s) -> bool& { return s.path; } }
// The accessors only name a member: reading through them changes nothing.
inline bool flag_value(const Flag& f, const Settings& s) { return f.get(const_cast<Settings&>(s)); }

using Shown = bool (*)(const Settings&);

// Starts a new card; its title and hint above it, where given.
struct Heading {
  std::string_view label;
  std::string_view hint = {};
};

struct SwitchRow {
  std::string_view id;
  Flag flag;
  std::string_view label, hint;
  Effect effect = Effect::None;
  // The state's option for this switch where it names one; else the flag flips.
  std::optional<state::SettingSwitch> named = std::nullopt;
  // The view's own handler where one is named for this switch.
  void (SettingsView::*handler)(const gui::ClickEvent&, gui::Window&, gui::Context<SettingsView>&) = nullptr;
  Shown shown = nullptr;
  // Where this desktop cannot do what the switch asks (`able` says no), the
  // hint says so instead.
  bool (*able)(const state::AppState&) = nullptr;
  std::string_view unable_hint = {};
};

struct ChoiceRow {
  std::string_view id;
  std::string_view key;
  std::string_view label, hint;
  std::vector<std::string> (*choices)(const Settings&);  // the buttons' texts
  std::size_t (*selected)(const Settings&);              // the button that is on; npos: none
  state::SettingOption (*option)(std::size_t position);  // what a click on a button does
  Effect effect = Effect::None;
  Shown shown = nullptr;
  // A hint that follows the value (instead of `hint`).
  std::string_view (*hint_for)(const Settings&) = nullptr;
};

struct FieldRow {
  std::string_view id;
  std::string_view key;
  std::string_view label, hint;
  std::string (*value)(const Settings&);
  // Takes the typed text, or says why it refuses it (the setting unchanged).
  std::optional<std::string> (*apply)(Settings&, std::string_view text);
  std::string (*placeholder)(const Settings&) = nullptr;  // shown while the value is empty
  Effect effect = Effect::None;
  Shown shown = nullptr;
};

// A credential: the keyring holds it; the row says whether one is stored.
struct KeyRow {
  std::string_view id;
  std::string_view key;
  std::string_view label, hint;
  settings::Credential credential;
  Shown shown = nullptr;
};

// A folder chosen with the desktop's folder chooser; one that cannot be
// written is refused.
struct FolderRow {
  std::string_view id;
  std::string_view key;
  std::string_view label, hint;
  std::filesystem::path (*folder)(const state::AppState&);
  void (*set)(Settings&, const std::filesystem::path&);
};

// Where a chord acts, for the conflicts between bindings: everywhere in the
// application (the recording and screenshot chords, global where the desktop
// allows), in the editor (which also hears the first kind), or in the
// screenshot pause menu only.
enum class ChordScope : std::uint8_t { Application, Editor, PauseMenu };

struct ShortcutRow {
  std::string_view id;
  std::string_view key;
  std::string& (*chord)(Settings&);
  std::string_view label;
  std::string_view hint;  // the part of the application it acts in, where it is not plain
  ShortcutSection group;
  ChordScope scope;
};
#define PIVRA_SETTING_CHORD(path) \
  #path, [](::pivra::settings::Settings& s) -> std::string& { return s.path; }
inline const std::string& chord_of(const ShortcutRow& row, const Settings& s) {
  return row.chord(const_cast<Settings&>(s));
}

struct RowContext;

// A row its page draws itself (lists, buttons, what a tool's state is);
// `key` names the settings it shows, separated by spaces, or is empty.
struct CustomRow {
  std::string_view id;
  std::string_view key;
  gui::Element (*render)(RowContext&);
  Shown shown = nullptr;
};

// The option of a choice row: one of the state's named rows, or a setter.
#define PIVRA_CHOICE_CLICK(choice)                                                         \
  [](std::size_t p) -> ::pivra::state::SettingOption {                                     \
    return ::pivra::state::ChoiceClick{::pivra::state::SettingChoice::choice, p};          \
  }
#define PIVRA_CHOICE_SET(...)                                                               \
  [](std::size_t p) -> ::pivra::state::SettingOption {                                     \
    return ::pivra::state::ChoiceSet{[](::pivra::settings::Settings& s, std::size_t p) { __VA_ARGS__; }, p}; \
  }

using Row = std::variant<Heading, SwitchRow, ChoiceRow, FieldRow, KeyRow, FolderRow, ShortcutRow, CustomRow>;

// The row's id and the settings it edits, whatever its kind.
std::string_view row_id(const Row& row);
std::string_view row_key(const Row& row);
bool row_shown(const Row& row, const Settings& s);

// What drawing a row needs.
struct RowContext {
  SettingsView& view;
  const state::AppState& state;
  gui::Window& window;
  gui::Context<SettingsView>& cx;
  const pickers::ThemePalette& palette;
};

// The rows under their headings, each group in a card; rows that are not
// shown for the current settings are left out.
gui::Element build_rows(std::span<const Row> rows, RowContext& rc);

// ---- pieces the pages' own rows share
// Label and hint at the left, `control` at the right.
gui::Element row_frame(std::string_view id, std::string_view label, std::string_view hint, gui::Element control,
                       RowContext& rc);
// A small button with a text.
gui::Element text_button(std::string id, std::string text, gui::Listener<gui::ClickEvent> click, RowContext& rc,
                         bool primary = false);
// The translated texts of message ids.
std::vector<std::string> texts(std::initializer_list<std::string_view> ids);
// "5s" in the interface's language.
std::string seconds_text(std::string_view seconds);
// Where `values` holds `value`; npos when it does not.
template <class T, std::size_t N>
std::size_t index_of(const T (&values)[N], const T& value) {
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == value) return i;
  return static_cast<std::size_t>(-1);
}
// What a field says to a number outside [min, max].
std::string number_refusal(double min, double max);
// A number typed into a field, inside [min, max], or the refusal's text.
std::optional<std::string> parse_number(std::string_view text, double min, double max, double& out);

}  // namespace pivra::settings_window
