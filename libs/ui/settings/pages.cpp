#include "ui/settings/pages.h"

#include <array>

namespace pivra::settings_window {

namespace {

using toolkit::Icon;

const std::array<Page, 9>& table() {
  static const std::array<Page, 9> kPages{{
      {SettingsPage::General, "general", "settings-general", "settings-general-hint", Icon::Gear, general_rows()},
      {SettingsPage::Recording, "recording", "settings-recording", "settings-recording-hint", Icon::Record,
       recording_rows()},
      {SettingsPage::Screenshot, "screenshot", "settings-screenshot", "shot-settings-hint", Icon::Crop,
       screenshot_rows()},
      {SettingsPage::Editing, "editing", "settings-editing", "settings-editing-defaults-hint", Icon::PencilSimple,
       editing_rows()},
      {SettingsPage::Export, "export", "settings-quick-export", "settings-quick-export-hint", Icon::UploadSimple,
       export_rows()},
      {SettingsPage::Shortcuts, "shortcuts", "common-shortcuts", "settings-shortcuts-hint", Icon::Keyboard,
       shortcut_rows()},
      {SettingsPage::Transcription, "transcription", "settings-transcription", "settings-transcribe-hint",
       Icon::ClosedCaptioning, transcription_rows()},
      {SettingsPage::Ai, "ai", "settings-ai-chat", "settings-ai-hint", Icon::Sparkle, ai_rows()},
      {SettingsPage::Advanced, "advanced", "settings-advanced", "settings-advanced-hint", Icon::SlidersHorizontal,
       advanced_rows()},
  }};
  return kPages;
}

}  // namespace

std::span<const Page> pages() { return table(); }

const Page& page_of(SettingsPage id) {
  const auto& all = table();
  const auto n = static_cast<std::size_t>(id);
  return n < all.size() ? all[n] : all.back();
}

}  // namespace pivra::settings_window
