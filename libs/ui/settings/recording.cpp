// The recording page: the record bar, the countdown, system audio, the
// camera, the speaker notes, where takes are kept, and what the desktop
// hides while a full display records.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/settings/pages.h"
#include "ui/state/capture_consent.h"

namespace pivra::settings_window {

namespace {

using settings::PipCorner;

// The camera bubble's corners in the order of the buttons.
constexpr PipCorner kCorners[] = {PipCorner::top_left, PipCorner::top_right, PipCorner::bottom_left,
                                  PipCorner::bottom_right};

struct CameraSize {
  std::uint32_t width, height;
  bool operator==(const CameraSize&) const = default;
};
constexpr CameraSize kCameraSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

const Row kRows[] = {
    ChoiceRow{.id = "bar-style",
              .key = "recording.bar_style",
              .label = "settings-bar-style",
              .hint = "settings-bar-style-hint",
              .choices = [](const Settings&) { return texts({"common-compact", "common-with-labels"}); },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.recording.bar_style); },
              .option = PIVRA_CHOICE_SET(s.recording.bar_style = p == 0 ? settings::BarStyle::compact
                                                                          : settings::BarStyle::labeled)},
    ChoiceRow{.id = "countdown",
              .key = "recording.countdown_secs",
              .label = "settings-countdown",
              .hint = "settings-countdown-hint",
              .choices = [](const Settings&) { return texts({"common-off", "settings-countdown-3", "settings-countdown-5"}); },
              .selected = [](const Settings& s) {
                constexpr std::uint8_t kSeconds[] = {0, 3, 5};
                return index_of(kSeconds, s.recording.countdown_secs);
              },
              .option = PIVRA_CHOICE_CLICK(countdown_secs)},
    ChoiceRow{.id = "system-audio",
              .key = "recording.sys_audio_mode recording.sys_audio",
              .label = "common-system-audio",
              .hint = "settings-sys-audio-hint",
              .choices = [](const Settings&) {
                return texts({"settings-sys-audio-off", "settings-sys-audio-all", "settings-sys-audio-app"});
              },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.recording.sys_audio_mode); },
              .option = PIVRA_CHOICE_CLICK(sys_audio_mode)},
    SwitchRow{.id = "speaker-notes",
              .flag = PIVRA_SETTING_FLAG(recording.show_speaker_notes),
              .label = "common-speaker-notes",
              .hint = "settings-speaker-notes-hint",
              .effect = Effect::SpeakerNotes,
              .handler = &SettingsView::toggle_speaker_notes},
    SwitchRow{.id = "capture-keystrokes",
              .flag = PIVRA_SETTING_FLAG(recording.capture_keystrokes),
              .label = "settings-capture-keystrokes",
              .hint = "settings-capture-keystrokes-hint",
              .named = state::SettingSwitch::capture_keystrokes},
    FolderRow{.id = "recordings-folder",
              .key = "advanced.recordings_folder",
              .label = "settings-save-to",
              .hint = "settings-save-to-hint",
              .folder = [](const state::AppState& st) { return st.recordings_folder(); },
              .set = [](Settings& s, const std::filesystem::path& f) { s.advanced.recordings_folder = f; }},

    Heading{"common-camera"},
    ChoiceRow{.id = "camera-corner",
              .key = "recording.pip_corner",
              .label = "settings-pip-corner",
              .hint = "record-pip-corner-hint",
              .choices = [](const Settings&) {
                return texts({"pip-top-left", "pip-top-right", "pip-bottom-left", "pip-bottom-right"});
              },
              .selected = [](const Settings& s) { return index_of(kCorners, s.recording.pip_corner); },
              .option = PIVRA_CHOICE_SET(s.recording.pip_corner = kCorners[std::min<std::size_t>(p, 3)])},
    ChoiceRow{.id = "camera-size",
              .key = "recording.camera_max_resolution",
              .label = "settings-camera-max",
              .hint = "settings-camera-max-hint",
              .choices = [](const Settings&) { return std::vector<std::string>{"720p", "1080p", "4K"}; },
              .selected = [](const Settings& s) {
                const auto& r = s.recording.camera_max_resolution;
                return index_of(kCameraSizes, CameraSize{r.width, r.height});
              },
              .option = PIVRA_CHOICE_SET(const CameraSize size = kCameraSizes[std::min<std::size_t>(p, 2)];
                                         s.recording.camera_max_resolution = {size.width, size.height})},
    SwitchRow{.id = "hide-camera-preview",
              .flag = PIVRA_SETTING_FLAG(recording.hide_camera_preview),
              .label = "record-hide-camera-preview",
              .hint = {}},

    Heading{"record-clean-desktop", "record-clean-desktop-hint"},
    SwitchRow{.id = "include-menu-bar",
              .flag = PIVRA_SETTING_FLAG(recording.include_menu_bar),
              .label = "settings-include-menu-bar",
              .hint = "settings-include-menu-bar-hint",
              .named = state::SettingSwitch::include_menu_bar},
    SwitchRow{.id = "hide-desktop-icons",
              .flag = PIVRA_SETTING_FLAG(recording.hide_desktop_icons),
              .label = "settings-hide-desktop",
              .hint = "settings-hide-desktop-hint",
              .named = state::SettingSwitch::hide_desktop_icons},
    SwitchRow{.id = "hide-panel",
              .flag = PIVRA_SETTING_FLAG(recording.hide_dock),
              .label = "settings-hide-dock-stage",
              .hint = "settings-hide-dock-stage-hint",
              .named = state::SettingSwitch::hide_dock},
    SwitchRow{.id = "hide-top-bar",
              .flag = PIVRA_SETTING_FLAG(recording.hide_menu_bar),
              .label = "settings-hide-menu-bar-stage",
              .hint = "settings-hide-menu-bar-stage-hint",
              .named = state::SettingSwitch::hide_menu_bar},
    SwitchRow{.id = "hide-other-apps",
              .flag = PIVRA_SETTING_FLAG(recording.hide_other_apps),
              .label = "settings-hide-other-apps",
              .hint = "settings-hide-other-apps-hint",
              .named = state::SettingSwitch::hide_other_apps,
              .able = &state::other_apps_hideable,
              .unable_hint = "settings-hide-other-apps-hint-unable"},
    SwitchRow{.id = "hide-own-windows",
              .flag = PIVRA_SETTING_FLAG(recording.hide_pivra),
              .label = "settings-hide-pivra",
              .hint = "settings-hide-pivra-hint",
              .named = state::SettingSwitch::hide_pivra,
              .able = &state::own_windows_left_out,
              .unable_hint = "settings-hide-pivra-hint-unable"},
};

}  // namespace

std::span<const Row> recording_rows() { return kRows; }

}  // namespace pivra::settings_window
