#pragma once
// The JSON form of settings.json: one field table per record, in the order the
// keys are written. Include where a settings record is read or written.

#include "model/settings/settings.h"
#include "json/record.h"
#include "json/value.h"

namespace pivra::settings {

// ------------------------------------------------------------ enumerations

PIVRA_ENUM(Theme, "Theme", variant(Theme::dark, "dark"), variant(Theme::light, "light"),
           variant(Theme::system, "system"));
PIVRA_ENUM(BarStyle, "BarStyle", variant(BarStyle::compact, "compact"),
           variant(BarStyle::labeled, "labeled"));
PIVRA_ENUM(SysAudioMode, "SysAudioMode", variant(SysAudioMode::off, "off"),
           variant(SysAudioMode::all_apps, "all_apps"), variant(SysAudioMode::app, "app"));
PIVRA_ENUM(CaptureSourceKind, "CaptureSourceKind",
           variant(CaptureSourceKind::display, "display"),
           variant(CaptureSourceKind::window, "window"), variant(CaptureSourceKind::area, "area"),
           variant(CaptureSourceKind::ios_device, "ios_device"));
PIVRA_ENUM(ExportFormat, "ExportFormat", variant(ExportFormat::mp4, "mp4"),
           variant(ExportFormat::mov, "mov"), variant(ExportFormat::mov_hevc, "mov_hevc"),
           variant(ExportFormat::mov_pro_res, "mov_pro_res"), variant(ExportFormat::gif, "gif"),
           variant(ExportFormat::fcp_xml, "fcp_xml"));
PIVRA_ENUM(ExportResolution, "ExportResolution", variant(ExportResolution::p720, "p720"),
           variant(ExportResolution::p1080, "p1080"), variant(ExportResolution::uhd4k, "uhd4k"),
           variant(ExportResolution::original, "original"));
PIVRA_ENUM(ExportCompression, "ExportCompression",
           variant(ExportCompression::studio, "studio"),
           variant(ExportCompression::social, "social"), variant(ExportCompression::web, "web"),
           variant(ExportCompression::web_low, "web_low"));
PIVRA_ENUM(ShotOverlayCorner, "ShotOverlayCorner",
           variant(ShotOverlayCorner::top_left, "top_left"),
           variant(ShotOverlayCorner::top_right, "top_right"),
           variant(ShotOverlayCorner::bottom_left, "bottom_left"),
           variant(ShotOverlayCorner::bottom_right, "bottom_right"));
PIVRA_ENUM(AnnotateDoneAction, "AnnotateDoneAction", variant(AnnotateDoneAction::copy, "copy"),
           variant(AnnotateDoneAction::export_file, "export").alias("save"));
PIVRA_ENUM(ShotExportFormat, "ShotExportFormat", variant(ShotExportFormat::png, "png"),
           variant(ShotExportFormat::webp, "webp"), variant(ShotExportFormat::jpeg, "jpeg"),
           variant(ShotExportFormat::gif, "gif"));
PIVRA_ENUM(TranslateLang, "TranslateLang",
           variant(TranslateLang::zh_hans, "zh-hans").alias("zh").alias("zh-CN").alias("zh-cn"),
           variant(TranslateLang::en, "en").alias("en-US").alias("en-us"),
           variant(TranslateLang::ja, "ja"), variant(TranslateLang::ko, "ko"),
           variant(TranslateLang::zh_hant, "zh-hant")
               .alias("zh-Hant")
               .alias("zh-TW")
               .alias("zh-tw"));
PIVRA_ENUM(RegionRecordFormat, "RegionRecordFormat", variant(RegionRecordFormat::gif, "gif"),
           variant(RegionRecordFormat::webp, "webp"), variant(RegionRecordFormat::mp4, "mp4"));
PIVRA_ENUM(KeyFilter, "KeyFilter", variant(KeyFilter::all, "all"),
           variant(KeyFilter::modifiers, "modifiers"), variant(KeyFilter::letters, "letters"));
PIVRA_ENUM(ProxyKind, "ProxyKind", variant(ProxyKind::off, "off"),
           variant(ProxyKind::http, "http"), variant(ProxyKind::socks5, "socks5"));
PIVRA_ENUM(TranscriptionProvider, "TranscriptionProvider",
           variant(TranscriptionProvider::elevenlabs, "elevenlabs"),
           variant(TranscriptionProvider::whisper, "whisper"));
PIVRA_ENUM(WhisperModel, "WhisperModel", variant(WhisperModel::tiny, "tiny"),
           variant(WhisperModel::base, "base"), variant(WhisperModel::small, "small"));
PIVRA_ENUM(TranscriptAudioTrack, "TranscriptAudioTrack",
           variant(TranscriptAudioTrack::mic, "mic"),
           variant(TranscriptAudioTrack::system, "system"),
           variant(TranscriptAudioTrack::mix, "mix"));
PIVRA_ENUM(AiProvider, "AiProvider", variant(AiProvider::off, "off"),
           variant(AiProvider::open_ai, "open_ai"), variant(AiProvider::anthropic, "anthropic"));

PIVRA_ENUM(WatermarkAnchor, "WatermarkAnchor", variant(WatermarkAnchor::tile, "tile"),
           variant(WatermarkAnchor::top_left, "top_left"),
           variant(WatermarkAnchor::top_right, "top_right"),
           variant(WatermarkAnchor::bottom_left, "bottom_left"),
           variant(WatermarkAnchor::bottom_right, "bottom_right"));

// ------------------------------------------------------------- value codecs

// The locale: "system" in the file is no stored locale.
struct LocaleCodec {
  template <class In>
  static json::Status read(In& in, std::optional<std::string>& out) {
    auto s = in.string("a string");
    if (!s) return std::unexpected(std::move(s.error()));
    if (*s == "system") out.reset();
    else out = std::string(*s);
    return {};
  }
  static void write(json::Writer& w, const std::optional<std::string>& v) {
    w.string(v ? std::string_view(*v) : std::string_view("system"));
  }
};

// Any value reads: a size name, an object of clamped sides, or the default.
CameraResolution camera_max_resolution_from_value(const json::Value& v);
struct CameraResolutionCodec {
  template <class In>
  static json::Status read(In& in, CameraResolution& out) {
    json::Value v;
    if (auto s = in.parse_value(v); !s) return s;
    out = camera_max_resolution_from_value(v);
    return {};
  }
  static void write(json::Writer& w, const CameraResolution& v) {
    w.begin_object();
    w.key("width");
    w.u64(v.width);
    w.key("height");
    w.u64(v.height);
    w.end_object();
  }
};
inline CameraResolutionCodec pivra_json_codec(std::type_identity<CameraResolution>) { return {}; }

// [x, y, width, height] with signed position and unsigned size.
struct CaptureAreaCodec {
  template <class In>
  static json::Status read(In& in, CaptureArea& out) {
    return json::detail::read_tuple(in, 4, [&](std::size_t i) -> json::Status {
      switch (i) {
        case 0: return json::read(in, out.x);
        case 1: return json::read(in, out.y);
        case 2: return json::read(in, out.width);
        default: return json::read(in, out.height);
      }
    });
  }
  static void write(json::Writer& w, const CaptureArea& v) {
    w.begin_array();
    w.element();
    w.i64(v.x);
    w.element();
    w.i64(v.y);
    w.element();
    w.u64(v.width);
    w.element();
    w.u64(v.height);
    w.end_array();
  }
};
inline CaptureAreaCodec pivra_json_codec(std::type_identity<CaptureArea>) { return {}; }

// ------------------------------------------------------------------ records

PIVRA_RECORD(GeneralSettings, "GeneralSettings",
             field("theme", &GeneralSettings::theme, required),
             field("locale", &GeneralSettings::locale, defaulted).via<LocaleCodec>(),
             field("show_in_menubar", &GeneralSettings::show_in_menubar, defaulted),
             field("open_at_login", &GeneralSettings::open_at_login, defaulted),
             field("permissions_prompted", &GeneralSettings::permissions_prompted, defaulted),
             field("hide_dock_icon", &GeneralSettings::hide_dock_icon, defaulted),
             // Absent in a present section means the Dock migration has not run.
             field("hide_dock_migrated", &GeneralSettings::hide_dock_migrated, defaulted)
                 .skip_if_false()
                 .default_to([](bool& b) { b = false; }),
             field("auto_check_updates", &GeneralSettings::auto_check_updates, defaulted),
             field("installation_id", &GeneralSettings::installation_id, defaulted),
             field("brand_colors", &GeneralSettings::brand_colors, defaulted));

PIVRA_RECORD(HideMenuBarIcons, "HideMenuBarIcons",
             field("wifi", &HideMenuBarIcons::wifi, defaulted),
             field("bluetooth", &HideMenuBarIcons::bluetooth, defaulted),
             field("sound", &HideMenuBarIcons::sound, defaulted),
             field("clock", &HideMenuBarIcons::clock, defaulted),
             field("battery", &HideMenuBarIcons::battery, defaulted),
             field("focus", &HideMenuBarIcons::focus, defaulted),
             field("airdrop", &HideMenuBarIcons::airdrop, defaulted),
             field("now_playing", &HideMenuBarIcons::now_playing, defaulted),
             field("screen_mirroring", &HideMenuBarIcons::screen_mirroring, defaulted),
             field("display", &HideMenuBarIcons::display, defaulted),
             field("keyboard_brightness", &HideMenuBarIcons::keyboard_brightness, defaulted),
             field("stage_manager", &HideMenuBarIcons::stage_manager, defaulted),
             field("accessibility", &HideMenuBarIcons::accessibility, defaulted),
             field("hearing", &HideMenuBarIcons::hearing, defaulted),
             field("user_switcher", &HideMenuBarIcons::user_switcher, defaulted));

PIVRA_RECORD(RecordingSettings, "RecordingSettings",
             field("bar_style", &RecordingSettings::bar_style, defaulted),
             field("countdown_secs", &RecordingSettings::countdown_secs, defaulted),
             field("screen", &RecordingSettings::screen, defaulted),
             field("sys_audio", &RecordingSettings::sys_audio, defaulted),
             field("sys_audio_mode", &RecordingSettings::sys_audio_mode, defaulted),
             field("sys_audio_app", &RecordingSettings::sys_audio_app, defaulted),
             field("mic", &RecordingSettings::mic, defaulted),
             field("camera", &RecordingSettings::camera, defaulted),
             field("pip_corner", &RecordingSettings::pip_corner, defaulted),
             field("camera_device", &RecordingSettings::camera_device, defaulted),
             field("bar_position", &RecordingSettings::bar_position, defaulted),
             field("include_menu_bar", &RecordingSettings::include_menu_bar, defaulted),
             field("hide_system_icons", &RecordingSettings::hide_system_icons, defaulted),
             field("hide_menu_bar_icons", &RecordingSettings::hide_menu_bar_icons, defaulted),
             field("hide_desktop_icons", &RecordingSettings::hide_desktop_icons, defaulted),
             field("hide_dock", &RecordingSettings::hide_dock, defaulted),
             field("hide_menu_bar", &RecordingSettings::hide_menu_bar, defaulted),
             field("hide_other_apps", &RecordingSettings::hide_other_apps, defaulted),
             field("hide_pivra", &RecordingSettings::hide_pivra, defaulted),
             field("hide_camera_preview", &RecordingSettings::hide_camera_preview, defaulted),
             field("camera_max_resolution", &RecordingSettings::camera_max_resolution, defaulted),
             field("show_speaker_notes", &RecordingSettings::show_speaker_notes, defaulted),
             field("speaker_notes", &RecordingSettings::speaker_notes, defaulted),
             field("capture_keystrokes", &RecordingSettings::capture_keystrokes, defaulted));

PIVRA_RECORD(EditingSettings, "EditingSettings",
             field("auto_zoom", &EditingSettings::auto_zoom, defaulted),
             field("zoom_scale", &EditingSettings::zoom_scale, defaulted),
             field("show_cursor", &EditingSettings::show_cursor, defaulted),
             field("smooth_cursor", &EditingSettings::smooth_cursor, defaulted),
             field("click_ripple", &EditingSettings::click_ripple, defaulted),
             field("cursor_scale", &EditingSettings::cursor_scale, defaulted),
             field("show_keystrokes", &EditingSettings::show_keystrokes, defaulted));

PIVRA_RECORD(QuickExportSettings, "QuickExportSettings",
             field("format", &QuickExportSettings::format, defaulted),
             field("fps", &QuickExportSettings::fps, defaulted),
             field("resolution", &QuickExportSettings::resolution, defaulted),
             field("compression", &QuickExportSettings::compression, defaulted),
             field("show_widget_after_record", &QuickExportSettings::show_widget_after_record,
                   defaulted),
             field("always_save_project", &QuickExportSettings::always_save_project, defaulted));

PIVRA_RECORD(ShotAnnotateToolPrefs, "ShotAnnotateToolPrefs",
             field("color", &ShotAnnotateToolPrefs::color, defaulted).skip_if_none(),
             field("stroke_px", &ShotAnnotateToolPrefs::stroke_px, defaulted).skip_if_none(),
             field("opacity", &ShotAnnotateToolPrefs::opacity, defaulted).skip_if_none(),
             field("text_size", &ShotAnnotateToolPrefs::text_size, defaulted).skip_if_none(),
             field("text_bold", &ShotAnnotateToolPrefs::text_bold, defaulted).skip_if_none(),
             field("text_bg", &ShotAnnotateToolPrefs::text_bg, defaulted).skip_if_none(),
             field("text_bg_color", &ShotAnnotateToolPrefs::text_bg_color, defaulted).skip_if_none(),
             field("text_bg_radius_px", &ShotAnnotateToolPrefs::text_bg_radius_px, defaulted)
                 .skip_if_none(),
             field("font", &ShotAnnotateToolPrefs::font, defaulted).skip_if_none(),
             field("highlight_style", &ShotAnnotateToolPrefs::highlight_style, defaulted)
                 .skip_if_none(),
             field("mosaic_style", &ShotAnnotateToolPrefs::mosaic_style, defaulted).skip_if_none(),
             field("mosaic_cell", &ShotAnnotateToolPrefs::mosaic_cell, defaulted).skip_if_none(),
             field("step_style", &ShotAnnotateToolPrefs::step_style, defaulted).skip_if_none(),
             field("step_size", &ShotAnnotateToolPrefs::step_size, defaulted).skip_if_none(),
             field("step_format", &ShotAnnotateToolPrefs::step_format, defaulted).skip_if_none(),
             field("step_text_color", &ShotAnnotateToolPrefs::step_text_color, defaulted)
                 .skip_if_none(),
             field("shape", &ShotAnnotateToolPrefs::shape, defaulted).skip_if_none(),
             field("fill", &ShotAnnotateToolPrefs::fill, defaulted).skip_if_none(),
             field("round", &ShotAnnotateToolPrefs::round, defaulted).skip_if_none(),
             field("arrow_head", &ShotAnnotateToolPrefs::arrow_head, defaulted).skip_if_none(),
             field("both_ends", &ShotAnnotateToolPrefs::both_ends, defaulted).skip_if_none(),
             field("path_kind", &ShotAnnotateToolPrefs::path_kind, defaulted).skip_if_none(),
             field("stroke_style", &ShotAnnotateToolPrefs::stroke_style, defaulted).skip_if_none(),
             field("polygon_sides", &ShotAnnotateToolPrefs::polygon_sides, defaulted)
                 .skip_if_none(),
             field("spotlight_opacity", &ShotAnnotateToolPrefs::spotlight_opacity, defaulted)
                 .skip_if_none(),
             field("spotlight_blur", &ShotAnnotateToolPrefs::spotlight_blur, defaulted)
                 .skip_if_none(),
             field("blur_radius", &ShotAnnotateToolPrefs::blur_radius, defaulted).skip_if_none(),
             field("magnify", &ShotAnnotateToolPrefs::magnify, defaulted).skip_if_none());

PIVRA_RECORD(ShotWatermark, "ShotWatermark", field("text", &ShotWatermark::text, defaulted),
             field("anchor", &ShotWatermark::anchor, defaulted),
             field("opacity", &ShotWatermark::opacity, defaulted),
             field("size", &ShotWatermark::size, defaulted),
             field("spacing", &ShotWatermark::spacing, defaulted),
             field("angle", &ShotWatermark::angle, defaulted),
             field("font", &ShotWatermark::font, defaulted),
             field("color", &ShotWatermark::color, defaulted),
             field("bold", &ShotWatermark::bold, defaulted),
             field("digital", &ShotWatermark::digital, defaulted));

PIVRA_RECORD(ShotAnnotateMemory, "ShotAnnotateMemory",
             field("arrow", &ShotAnnotateMemory::arrow, defaulted).skip_if_none(),
             field("shape", &ShotAnnotateMemory::shape, defaulted).skip_if_none(),
             field("highlighter", &ShotAnnotateMemory::highlighter, defaulted).skip_if_none(),
             field("spotlight", &ShotAnnotateMemory::spotlight, defaulted).skip_if_none(),
             field("mosaic", &ShotAnnotateMemory::mosaic, defaulted).skip_if_none(),
             field("blur", &ShotAnnotateMemory::blur, defaulted).skip_if_none(),
             field("text", &ShotAnnotateMemory::text, defaulted).skip_if_none(),
             field("step", &ShotAnnotateMemory::step, defaulted).skip_if_none(),
             field("pen", &ShotAnnotateMemory::pen, defaulted).skip_if_none(),
             field("magnifier", &ShotAnnotateMemory::magnifier, defaulted).skip_if_none(),
             field("watermark", &ShotAnnotateMemory::watermark, defaulted).skip_if_none());

PIVRA_RECORD(RegionRecordPrefs, "RegionRecordPrefs",
             field("fps", &RegionRecordPrefs::fps, defaulted),
             field("quality", &RegionRecordPrefs::quality, defaulted),
             field("delay_secs", &RegionRecordPrefs::delay_secs, defaulted),
             field("format", &RegionRecordPrefs::format, defaulted),
             field("show_cursor", &RegionRecordPrefs::show_cursor, defaulted),
             field("show_left_click", &RegionRecordPrefs::show_left_click, defaulted),
             field("show_right_click", &RegionRecordPrefs::show_right_click, defaulted),
             field("show_scroll", &RegionRecordPrefs::show_scroll, defaulted),
             field("show_keys", &RegionRecordPrefs::show_keys, defaulted),
             field("key_filter", &RegionRecordPrefs::key_filter, defaulted),
             field("progress", &RegionRecordPrefs::progress, defaulted),
             field("speed", &RegionRecordPrefs::speed, defaulted),
             field("last_dir", &RegionRecordPrefs::last_dir, defaulted).skip_if_none());

PIVRA_RECORD(FixedSizePreset, "FixedSizePreset", field("id", &FixedSizePreset::id, required),
             field("name", &FixedSizePreset::name, required),
             field("width", &FixedSizePreset::width, required),
             field("height", &FixedSizePreset::height, required),
             field("x", &FixedSizePreset::x, defaulted).skip_if_none(),
             field("y", &FixedSizePreset::y, defaulted).skip_if_none(),
             field("delay_secs", &FixedSizePreset::delay_secs, defaulted).skip_if_none(),
             field("lock_aspect", &FixedSizePreset::lock_aspect, defaulted));

PIVRA_RECORD(ScreenshotSettings, "ScreenshotSettings",
             field("save_dir", &ScreenshotSettings::save_dir, defaulted),
             field("overlay_enabled", &ScreenshotSettings::overlay_enabled, defaulted),
             field("overlay_corner", &ScreenshotSettings::overlay_corner, defaulted),
             field("overlay_auto_close_secs", &ScreenshotSettings::overlay_auto_close_secs,
                   defaulted),
             field("include_cursor", &ScreenshotSettings::include_cursor, defaulted),
             field("retina_1x", &ScreenshotSettings::retina_1x, defaulted),
             field("clean_desktop", &ScreenshotSettings::clean_desktop, defaulted),
             field("include_pivra", &ScreenshotSettings::include_pivra, defaulted),
             field("auto_copy_to_clipboard", &ScreenshotSettings::auto_copy_to_clipboard,
                   defaulted),
             field("auto_save_to_file", &ScreenshotSettings::auto_save_to_file, defaulted),
             field("history_retention_days", &ScreenshotSettings::history_retention_days,
                   defaulted),
             field("annotate_done_action", &ScreenshotSettings::annotate_done_action, defaulted),
             field("annotate_export_format", &ScreenshotSettings::annotate_export_format,
                   defaulted),
             field("annotate_export_scaled", &ScreenshotSettings::annotate_export_scaled,
                   defaulted),
             field("annotate_export_scale_pct", &ScreenshotSettings::annotate_export_scale_pct,
                   defaulted),
             field("annotate_export_jpeg_quality",
                   &ScreenshotSettings::annotate_export_jpeg_quality, defaulted),
             field("annotate_export_gif_delay_ms",
                   &ScreenshotSettings::annotate_export_gif_delay_ms, defaulted),
             field("auto_copy_on_annotate_close",
                   &ScreenshotSettings::auto_copy_on_annotate_close, defaulted),
             field("remember_annotate_style", &ScreenshotSettings::remember_annotate_style,
                   defaulted),
             field("annotate_style_memory", &ScreenshotSettings::annotate_style_memory, defaulted)
                 .skip_if([](const ShotAnnotateMemory& m) { return m.is_empty(); }),
             field("hotkey_takeover", &ScreenshotSettings::hotkey_takeover, defaulted),
             field("takeover_prompted", &ScreenshotSettings::takeover_prompted, defaulted),
             field("last_area", &ScreenshotSettings::last_area, defaulted),
             field("timed_delay_secs", &ScreenshotSettings::timed_delay_secs, defaulted),
             field("picker_dwell_ms", &ScreenshotSettings::picker_dwell_ms, defaulted),
             field("dwell_capture_annotate", &ScreenshotSettings::dwell_capture_annotate,
                   defaulted),
             field("scroll_horizontal", &ScreenshotSettings::scroll_horizontal, defaulted),
             field("translate_target_lang", &ScreenshotSettings::translate_target_lang, defaulted)
                 .skip_if_none(),
             field("fixed_size_presets", &ScreenshotSettings::fixed_size_presets, defaulted)
                 .skip_if_empty(),
             field("default_fixed_size_preset_id",
                   &ScreenshotSettings::default_fixed_size_preset_id, defaulted)
                 .skip_if_none(),
             field("region_record", &ScreenshotSettings::region_record, defaulted));

PIVRA_RECORD(RecordingShortcuts, "RecordingShortcuts",
             field("start", &RecordingShortcuts::start, defaulted),
             field("stop", &RecordingShortcuts::stop, defaulted),
             field("pause", &RecordingShortcuts::pause, defaulted),
             field("cancel", &RecordingShortcuts::cancel, defaulted),
             field("restart", &RecordingShortcuts::restart, defaulted),
             field("hide", &RecordingShortcuts::hide, defaulted),
             field("settings", &RecordingShortcuts::settings, defaulted),
             field("new_recording", &RecordingShortcuts::new_recording, defaulted));

PIVRA_RECORD(EditingShortcuts, "EditingShortcuts",
             field("play", &EditingShortcuts::play, defaulted),
             field("prev_frame", &EditingShortcuts::prev_frame, defaulted),
             field("next_frame", &EditingShortcuts::next_frame, defaulted),
             field("split", &EditingShortcuts::split, defaulted),
             field("split_before", &EditingShortcuts::split_before, defaulted),
             field("split_after", &EditingShortcuts::split_after, defaulted),
             field("undo", &EditingShortcuts::undo, defaulted),
             field("redo", &EditingShortcuts::redo, defaulted),
             field("fit", &EditingShortcuts::fit, defaulted),
             field("actual_size", &EditingShortcuts::actual_size, defaulted),
             field("export", &EditingShortcuts::export_, defaulted),
             field("palette", &EditingShortcuts::palette, defaulted));

PIVRA_RECORD(ScreenshotShortcuts, "ScreenshotShortcuts",
             field("area", &ScreenshotShortcuts::area, defaulted),
             field("fullscreen", &ScreenshotShortcuts::fullscreen, defaulted),
             field("window", &ScreenshotShortcuts::window, defaulted),
             field("previous", &ScreenshotShortcuts::previous, defaulted),
             field("scrolling", &ScreenshotShortcuts::scrolling, defaulted),
             field("ocr", &ScreenshotShortcuts::ocr, defaulted),
             field("translate", &ScreenshotShortcuts::translate, defaulted),
             field("dwell_ocr_copy", &ScreenshotShortcuts::dwell_ocr_copy, defaulted),
             field("dwell_pin", &ScreenshotShortcuts::dwell_pin, defaulted));

PIVRA_RECORD(ShortcutSettings, "ShortcutSettings",
             field("recording", &ShortcutSettings::recording, defaulted),
             field("editing", &ShortcutSettings::editing, defaulted),
             field("screenshot", &ShortcutSettings::screenshot, defaulted));

PIVRA_RECORD(ProxySettings, "ProxySettings", field("kind", &ProxySettings::kind, defaulted),
             field("host", &ProxySettings::host, defaulted),
             field("port", &ProxySettings::port, defaulted),
             field("username", &ProxySettings::username, defaulted),
             field("password", &ProxySettings::password, defaulted));

PIVRA_RECORD(AdvancedSettings, "AdvancedSettings",
             field("hw_encode", &AdvancedSettings::hw_encode, defaulted),
             field("verbose_log", &AdvancedSettings::verbose_log, defaulted),
             field("recordings_folder", &AdvancedSettings::recordings_folder, defaulted),
             field("crash_reporting", &AdvancedSettings::crash_reporting, defaulted),
             field("crash_upload_url", &AdvancedSettings::crash_upload_url, defaulted),
             field("proxy", &AdvancedSettings::proxy, defaulted),
             field("unsplash_access_key", &AdvancedSettings::unsplash_access_key, defaulted));

PIVRA_RECORD(TranscriptionSettings, "TranscriptionSettings",
             field("provider", &TranscriptionSettings::provider, defaulted),
             field("elevenlabs_api_key", &TranscriptionSettings::elevenlabs_api_key, defaulted),
             field("whisper_model", &TranscriptionSettings::whisper_model, defaulted),
             field("whisper_bin", &TranscriptionSettings::whisper_bin, defaulted),
             field("language", &TranscriptionSettings::language, defaulted),
             field("audio_track", &TranscriptionSettings::audio_track, defaulted),
             field("guided_setup_done", &TranscriptionSettings::guided_setup_done, defaulted));

PIVRA_RECORD(AiChatSettings, "AiChatSettings",
             field("provider", &AiChatSettings::provider, defaulted),
             field("api_key", &AiChatSettings::api_key, defaulted),
             field("model", &AiChatSettings::model, defaulted),
             field("base_url", &AiChatSettings::base_url, defaulted));

PIVRA_RECORD(Settings, "Settings", field("general", &Settings::general, defaulted),
             field("recording", &Settings::recording, defaulted),
             field("editing", &Settings::editing, defaulted),
             field("quick_export", &Settings::quick_export, defaulted),
             field("screenshot", &Settings::screenshot, defaulted),
             field("shortcuts", &Settings::shortcuts, defaulted),
             field("advanced", &Settings::advanced, defaulted),
             field("transcription", &Settings::transcription, defaulted),
             field("ai_chat", &Settings::ai_chat, defaulted),
             field("disabled_plugins", &Settings::disabled_plugins, defaulted).skip_if_empty(),
             field("last_source", &Settings::last_source, defaulted),
             field("last_display", &Settings::last_display, defaulted),
             field("last_window", &Settings::last_window, defaulted),
             field("last_area", &Settings::last_area, defaulted),
             field("last_ios_device", &Settings::last_ios_device, defaulted),
             field("last_bundle", &Settings::last_bundle, defaulted));

}  // namespace pivra::settings
