#pragma once
// Every user setting of the application, persisted as settings.json in the
// configuration folder. The record is a plain value: copy it before handing
// it to background work, change it on the UI thread and save it whole.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project/style_records.h"
#include "model/settings/annotate.h"
#include "model/settings/credentials.h"
#include "base/replace_file.h"
#include "json/error.h"

namespace pivra::settings {

// ------------------------------------------------------------ enumerations

enum class Theme : std::uint8_t { dark, light, system };
enum class BarStyle : std::uint8_t { compact, labeled };
enum class SysAudioMode : std::uint8_t { off, all_apps, app };
enum class CaptureSourceKind : std::uint8_t { display, window, area, ios_device };
enum class ExportFormat : std::uint8_t { mp4, mov, mov_hevc, mov_pro_res, gif, fcp_xml };
enum class ExportResolution : std::uint8_t { p720, p1080, uhd4k, original };
enum class ExportCompression : std::uint8_t { studio, social, web, web_low };
enum class ShotOverlayCorner : std::uint8_t { top_left, top_right, bottom_left, bottom_right };
// "export" is a keyword; the stored name is "export".
enum class AnnotateDoneAction : std::uint8_t { copy, export_file };
enum class ShotExportFormat : std::uint8_t { png, webp, jpeg, gif };
enum class TranslateLang : std::uint8_t { zh_hans, en, ja, ko, zh_hant };
enum class RegionRecordFormat : std::uint8_t { gif, webp, mp4 };
enum class KeyFilter : std::uint8_t { all, modifiers, letters };
enum class ProxyKind : std::uint8_t { off, http, socks5 };
enum class TranscriptionProvider : std::uint8_t { elevenlabs, whisper };
enum class WhisperModel : std::uint8_t { tiny, base, small };
enum class TranscriptAudioTrack : std::uint8_t { mic, system, mix };
enum class AiProvider : std::uint8_t { off, open_ai, anthropic };

// The camera bubble's corners and its eight places are the style records'.
using project::PipAnchor;
using project::PipCorner;
std::optional<PipAnchor> pip_anchor_from_name(std::string_view name);

// The image format of a file name's extension, or none.
std::optional<ShotExportFormat> shot_export_format_from_path(const std::filesystem::path& path);

// ---------------------------------------------------------------- sections

struct GeneralSettings {
  Theme theme = Theme::dark;
  std::optional<std::string> locale = "en-US";  // none: follow the system ("system" in the file)
  bool show_in_menubar = true;
  bool open_at_login = false;
  bool permissions_prompted = false;
  bool hide_dock_icon = true;
  bool hide_dock_migrated = true;
  bool auto_check_updates = true;
  std::string installation_id;
  std::vector<std::string> brand_colors;

  bool operator==(const GeneralSettings&) const = default;

  // The annotation palette: the valid brand colours, else the built-in one.
  std::vector<std::string> annotate_palette() const;
};

struct HideMenuBarIcons {
  bool wifi = true;
  bool bluetooth = true;
  bool sound = true;
  bool clock = true;
  bool battery = true;
  bool focus = true;
  bool airdrop = true;
  bool now_playing = true;
  bool screen_mirroring = true;
  bool display = true;
  bool keyboard_brightness = true;
  bool stage_manager = true;
  bool accessibility = true;
  bool hearing = true;
  bool user_switcher = true;

  bool operator==(const HideMenuBarIcons&) const = default;

  // The system item names whose switch is on, in the fixed order.
  std::vector<std::string> keys_to_hide() const;
};

struct CameraResolution {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  bool operator==(const CameraResolution&) const = default;
};

// [x, y, width, height] of a capture area.
struct CaptureArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CaptureArea&) const = default;
};

// What the recording stage is asked to hide.
struct StageOptions {
  std::vector<std::string> menu_bar_item_keys;
  bool hide_desktop_icons = false;
  bool hide_dock = false;
  bool hide_menu_bar = false;
  bool hide_other_apps = false;
  bool operator==(const StageOptions&) const = default;
};

struct RecordingSettings {
  BarStyle bar_style = BarStyle::compact;
  std::uint8_t countdown_secs = 3;
  bool screen = true;
  bool sys_audio = false;  // follows sys_audio_mode after loading
  SysAudioMode sys_audio_mode = SysAudioMode::off;
  std::optional<std::string> sys_audio_app;
  bool mic = false;
  bool camera = false;
  PipCorner pip_corner = PipCorner::bottom_right;
  std::optional<std::string> camera_device;
  std::optional<std::pair<float, float>> bar_position;
  bool include_menu_bar = true;
  bool hide_system_icons = false;
  HideMenuBarIcons hide_menu_bar_icons;
  bool hide_desktop_icons = false;
  bool hide_dock = false;
  bool hide_menu_bar = false;
  bool hide_other_apps = false;
  bool hide_pivra = true;
  bool hide_camera_preview = false;
  CameraResolution camera_max_resolution;
  bool show_speaker_notes = false;
  std::string speaker_notes;
  bool capture_keystrokes = true;

  bool operator==(const RecordingSettings&) const = default;

  StageOptions stage_options() const;
};

struct EditingSettings {
  bool auto_zoom = true;
  float zoom_scale = 1.5f;
  bool show_cursor = true;
  bool smooth_cursor = true;
  bool click_ripple = true;
  float cursor_scale = 1.5f;
  bool show_keystrokes = true;

  // The factor new zoom segments take, automatic and placed by hand: the
  // setting within the range the editor's zoom scale and automatic zoom
  // level offer (1 to 2; a segment read from a project may hold up to
  // project::kMaxZoomScale), 1.5 when not a number. The settings window
  // shows and takes this range too, whatever settings.json holds.
  static constexpr double kZoomFactorMin = 1.0;
  static constexpr double kZoomFactorMax = 2.0;
  double zoom_factor() const;
  // The cursor size a new project opens with, as the editor's cursor size
  // control offers it (0.5x to 3x): the settings window takes only these.
  static constexpr double kCursorScaleMin = 0.5;
  static constexpr double kCursorScaleMax = 3.0;
  bool operator==(const EditingSettings&) const = default;
};

struct QuickExportSettings {
  ExportFormat format = ExportFormat::mp4;
  std::uint32_t fps = 60;
  ExportResolution resolution = ExportResolution::original;
  ExportCompression compression = ExportCompression::social;
  bool show_widget_after_record = true;
  bool always_save_project = false;

  bool operator==(const QuickExportSettings&) const = default;

  // Snaps fps to the rates the format allows.
  void normalize_fps();
};

// The frame rates an export format offers: GIF 10, 12, 15, 20, 24; every
// other format 30, 60.
std::span<const std::uint32_t> export_fps_options(ExportFormat format);
// The rate kept when the format offers it; else 15 for a GIF from 30 or
// more; else the nearest offered rate, the smaller one on a tie.
std::uint32_t fit_export_fps(ExportFormat format, std::uint32_t fps);

struct RegionRecordPrefs {
  std::uint32_t fps = 8;
  std::uint8_t quality = 75;
  std::uint32_t delay_secs = 0;
  RegionRecordFormat format = RegionRecordFormat::gif;
  bool show_cursor = true;
  bool show_left_click = true;
  bool show_right_click = true;
  bool show_scroll = true;
  bool show_keys = false;
  KeyFilter key_filter = KeyFilter::all;
  bool progress = false;
  float speed = 1.0f;
  std::optional<std::string> last_dir;
  bool operator==(const RegionRecordPrefs&) const = default;
};

struct FixedSizePreset {
  std::string id;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int32_t> x{};
  std::optional<std::int32_t> y{};
  std::optional<float> delay_secs{};
  bool lock_aspect = false;
  bool operator==(const FixedSizePreset&) const = default;
};

struct ScreenshotSettings {
  std::optional<std::string> save_dir;
  bool overlay_enabled = true;
  ShotOverlayCorner overlay_corner = ShotOverlayCorner::bottom_right;
  std::uint32_t overlay_auto_close_secs = 8;
  bool include_cursor = false;
  bool retina_1x = false;
  bool clean_desktop = false;
  bool include_pivra = false;
  bool auto_copy_to_clipboard = true;
  bool auto_save_to_file = true;
  std::uint32_t history_retention_days = 30;
  AnnotateDoneAction annotate_done_action = AnnotateDoneAction::copy;
  ShotExportFormat annotate_export_format = ShotExportFormat::png;
  bool annotate_export_scaled = false;
  std::uint8_t annotate_export_scale_pct = 50;
  std::uint8_t annotate_export_jpeg_quality = 90;
  std::uint32_t annotate_export_gif_delay_ms = 500;
  bool auto_copy_on_annotate_close = true;
  bool remember_annotate_style = true;
  ShotAnnotateMemory annotate_style_memory;
  bool hotkey_takeover = true;
  bool takeover_prompted = false;
  std::optional<CaptureArea> last_area;
  std::uint32_t timed_delay_secs = 3;
  std::uint32_t picker_dwell_ms = 1000;
  bool dwell_capture_annotate = false;
  bool scroll_horizontal = false;
  std::optional<TranslateLang> translate_target_lang;
  std::vector<FixedSizePreset> fixed_size_presets;
  std::optional<std::string> default_fixed_size_preset_id;
  RegionRecordPrefs region_record;

  bool operator==(const ScreenshotSettings&) const = default;

  // The folder screenshots are saved to.
  std::filesystem::path screenshot_dir() const;
  // Replaces the first preset with the same id, else appends.
  void upsert_fixed_size_preset(const FixedSizePreset& preset);
  // Removes every preset with the id; clears the default when it was that id.
  void remove_fixed_size_preset(std::string_view id);
  std::optional<FixedSizePreset> default_fixed_size_preset() const;
  // None clears the default; an id no preset has leaves it unchanged.
  void set_default_fixed_size_preset(const std::optional<std::string>& id);
};

struct RecordingShortcuts {
  std::string start = "cmd-r";
  std::string stop = "cmd-shift-r";
  std::string pause = "ctrl-shift-p";
  std::string cancel = "cmd-shift-backspace";
  std::string restart = "cmd-shift-n";
  std::string hide = "cmd-h";
  std::string settings = "cmd-,";
  std::string new_recording = "cmd-n";
  bool operator==(const RecordingShortcuts&) const = default;
};

std::string default_shortcut_palette();

struct EditingShortcuts {
  std::string play = "space";
  std::string prev_frame = "left";
  std::string next_frame = "right";
  std::string split = "cmd-2";
  std::string split_before = "cmd-1";
  std::string split_after = "cmd-3";
  std::string undo = "cmd-z";
  std::string redo = "cmd-shift-z";
  std::string fit = "0";
  std::string actual_size = "1";
  std::string export_ = "cmd-e";  // stored as "export"
  std::string palette = default_shortcut_palette();
  bool operator==(const EditingShortcuts&) const = default;
};

struct ScreenshotShortcuts {
  std::string area = "shift-cmd-4";
  std::string fullscreen = "shift-cmd-3";
  std::string window = "shift-cmd-5";
  std::string previous = "shift-cmd-6";
  std::string scrolling = "shift-alt-cmd-4";
  std::string ocr = "shift-cmd-2";
  std::string translate;
  std::string dwell_ocr_copy = "shift-c";
  std::string dwell_pin = "cmd-2";
  bool operator==(const ScreenshotShortcuts&) const = default;
};

struct ShortcutSettings {
  RecordingShortcuts recording;
  EditingShortcuts editing;
  ScreenshotShortcuts screenshot;
  bool operator==(const ShortcutSettings&) const = default;
};

struct ProxySettings {
  ProxyKind kind = ProxyKind::off;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;  // credential

  bool operator==(const ProxySettings&) const = default;

  // The proxy address with its credentials, or none when no proxy applies.
  // It holds the password: never log it.
  std::optional<std::string> uri() const;
  // The same address with the user and password left out, for logs.
  std::optional<std::string> display_uri() const;
};

struct AdvancedSettings {
  bool hw_encode = true;
  bool verbose_log = false;
  std::optional<std::filesystem::path> recordings_folder;
  bool crash_reporting = true;
  std::optional<std::string> crash_upload_url;
  ProxySettings proxy;
  std::string unsplash_access_key;  // credential
  bool operator==(const AdvancedSettings&) const = default;
};

struct TranscriptionSettings {
  TranscriptionProvider provider = TranscriptionProvider::elevenlabs;
  std::string elevenlabs_api_key;  // credential
  WhisperModel whisper_model = WhisperModel::base;
  std::optional<std::string> whisper_bin;
  std::optional<std::string> language;
  TranscriptAudioTrack audio_track = TranscriptAudioTrack::mic;
  bool guided_setup_done = false;
  bool operator==(const TranscriptionSettings&) const = default;
};

inline constexpr std::string_view kOpenAiBaseUrl = "https://api.openai.com/v1";

struct AiChatSettings {
  AiProvider provider = AiProvider::off;
  std::string api_key;  // credential
  std::string model;
  std::string base_url;

  bool operator==(const AiChatSettings&) const = default;

  // base_url without blanks and trailing slashes, else the public address.
  std::string resolved_base_url() const;
  // model when not blank, else the provider's default model.
  std::string resolved_model() const;
  // The address the key would go to is not https: the chat client warns the
  // user before sending it.
  bool key_sent_in_clear() const;
};

// ---------------------------------------------------------------- settings

// Result of a save: the credentials the store did not take. They stay in
// memory and, when settings.json already held them, in the file; the
// caller tells the user that they are not kept safely.
struct SaveReport {
  std::vector<Credential> not_in_store;
};

struct Settings {
  GeneralSettings general;
  RecordingSettings recording;
  EditingSettings editing;
  QuickExportSettings quick_export;
  ScreenshotSettings screenshot;
  ShortcutSettings shortcuts;
  AdvancedSettings advanced;
  TranscriptionSettings transcription;
  AiChatSettings ai_chat;
  std::vector<std::string> disabled_plugins;
  CaptureSourceKind last_source = CaptureSourceKind::display;
  std::uint32_t last_display = 0;
  std::optional<std::uint64_t> last_window;
  std::optional<CaptureArea> last_area;
  std::optional<std::string> last_ios_device;
  std::optional<std::filesystem::path> last_bundle;

  // Credentials whose stored value could not be read at load: a save leaves
  // their items alone rather than removing them.
  std::uint8_t credentials_unread = 0;
  // Why settings.json was left as it was at load (it exists but cannot be
  // read, or it did not read and no copy of it could be made), for the user
  // to see. While set the record holds what could be read of it (the
  // defaults for the rest), and a save refuses to overwrite the file.
  std::optional<std::string> load_error;
  // The members of settings.json that did not read at load and took their
  // defaults ("editing.cursor_scale"), for the user to be told once; every
  // other member kept what the file holds.
  std::vector<std::string> reset_members;

  // Every default (the same as a value-initialised record).
  static Settings defaults() { return Settings{}; }

  // settings.json of config_dir(), credentials from the default store.
  static Settings load();
  // Never fails: a missing file gives the defaults; one that does not read in
  // full is kept as settings.json.bak, its members that do not read take
  // their defaults (`reset_members`) and the others are kept; one that cannot be read
  // (or copied) gives the defaults with `load_error` set. Credentials come from the
  // store whether or not the file was read.
  static Settings load_from(const std::filesystem::path& dir, CredentialStore& store);
  // The same in two steps, so that the credential store (a keyring that the
  // session bus may have to start first) is asked beside other work: the
  // file alone, every credential marked unread until `read_credentials`
  // asks the store for them (on any thread, the record being its own).
  static Settings load_file();
  static Settings load_file_from(const std::filesystem::path& dir, CredentialStore& store);
  void read_credentials();
  void read_credentials_from(const std::filesystem::path& dir, CredentialStore& store);
  // Whether a start must read the credentials before anything else runs:
  // the proxy signs in (the network needs its password from the first
  // request), or the file still holds a secret, which moves into the store.
  // Otherwise they wait until a service first asks for one.
  bool credentials_needed_at_start() const;

  struct SaveOptions {
    // This copy's settings as it last read or wrote the file. Given, the
    // file is read first and only what differs between the record and
    // `base` is written over what it holds: a change that another copy of
    // the app, or a hand edit, made since stays.
    const Settings* base = nullptr;
    // How long the save waits for another save of the folder (base::is_busy).
    std::chrono::milliseconds lock_wait{5000};
  };
  std::expected<SaveReport, base::IoError> save() const;
  std::expected<SaveReport, base::IoError> save_to(const std::filesystem::path& dir, CredentialStore& store,
                                                   const SaveOptions& options) const;
  std::expected<SaveReport, base::IoError> save_to(const std::filesystem::path& dir, CredentialStore& store) const {
    return save_to(dir, store, SaveOptions{});
  }

  // Parse, read, migrate older layouts and normalise; credentials stay as
  // the file holds them.
  static std::expected<Settings, json::Error> from_json_bytes(std::string_view bytes);
  // The same, members that do not read left at their defaults and named in
  // `reset_members`; fails only on what is not a JSON document of settings.
  static std::expected<Settings, json::Error> from_json_bytes_salvaging(std::string_view bytes);
  // The pretty document, credentials as the record holds them.
  std::expected<std::string, json::Error> serialize() const;

  std::string& credential(Credential c);
  const std::string& credential(Credential c) const;

  bool operator==(const Settings& o) const;
};

// The configuration folder: $XDG_CONFIG_HOME/cobrune, else ~/.config/cobrune,
// else ".cobrune" under the current folder.
std::filesystem::path config_dir();
// ~/Videos/Cobrune (the desktop's videos folder), else "Cobrune".
std::filesystem::path default_recordings_dir();

// Area recording: the nearest of 0, 3, 5 and 10 seconds, the lower on a tie.
std::uint32_t clamp_region_record_delay(std::uint32_t secs);
// Area recording: the nearest allowed frame rate of the format.
std::uint32_t clamp_region_record_fps_for(std::uint32_t fps, RegionRecordFormat format);

}  // namespace pivra::settings
