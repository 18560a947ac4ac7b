#pragma once
// The application's user commands: forty-five action types in the `pivra`
// namespace, each registered with the framework's action registry while the
// program loads. Key bindings (shortcuts.h), the menus (menus.h) and the
// snapshot mode create them; each has one application-level handler
// (handlers.h). Two carry data and are made only by code.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "gui/actions.h"

namespace pivra {

// Recording
PIVRA_ACTION(NewRecording)
PIVRA_ACTION(RecordArea)
PIVRA_ACTION(RecordWindow)
PIVRA_ACTION(RecordFullScreen)
PIVRA_ACTION(RecordMobile)
PIVRA_ACTION(StopRecording)
PIVRA_ACTION(PauseRecording)
PIVRA_ACTION(CancelRecording)
PIVRA_ACTION(RestartRecording)
PIVRA_ACTION(HideRecordBar)

// Screenshots
PIVRA_ACTION(ScreenshotArea)
PIVRA_ACTION(ScreenshotFullscreen)
PIVRA_ACTION(ScreenshotWindow)
PIVRA_ACTION(ScreenshotPreviousArea)
PIVRA_ACTION(ScrollingCapture)
PIVRA_ACTION(CaptureText)
PIVRA_ACTION(TranslateText)
PIVRA_ACTION(RestoreShotOverlay)
PIVRA_ACTION(OpenShotHistory)

// Windows
PIVRA_ACTION(ShowHome)
PIVRA_ACTION(OpenSettings)
PIVRA_ACTION(OpenPermissions)
PIVRA_ACTION(OpenRecents)
PIVRA_ACTION(ShowAbout)
PIVRA_ACTION(CheckUpdates)

// Projects and the editor
PIVRA_ACTION(NewProject)
PIVRA_ACTION(OpenProject)
PIVRA_ACTION(RenameProject)
PIVRA_ACTION(RevealInFinder)
PIVRA_ACTION(SaveProject)
PIVRA_ACTION(CloseProject)
PIVRA_ACTION(ExportProject)
PIVRA_ACTION(ImportMedia)
PIVRA_ACTION(ImportImage)
PIVRA_ACTION(PasteFromClipboard)
PIVRA_ACTION(UndoEdit)
PIVRA_ACTION(RedoEdit)
PIVRA_ACTION(SplitAtPlayhead)
PIVRA_ACTION(SplitBeforePlayhead)
PIVRA_ACTION(SplitAfterPlayhead)

// The application and the UI-snapshot mode
PIVRA_ACTION(QuitApp)
PIVRA_ACTION(ShotUiWindows)
PIVRA_ACTION(ShotUiCancel)

// The window with this badge number (1 to 4) in the UI-snapshot mode.
struct ShotUiPick final : gui::ActionOf<ShotUiPick> {
  static constexpr std::string_view kName = "pivra::ShotUiPick";
  static constexpr bool kBuildsFromJson = false;
  std::uint8_t window = 1;
  bool operator==(const ShotUiPick&) const = default;
};
PIVRA_REGISTER_ACTION(ShotUiPick, "UI snapshot: the number keys 1–4 pick the application window that carries that badge.")

// A project listed among the recent ones.
struct OpenRecentProject final : gui::ActionOf<OpenRecentProject> {
  static constexpr std::string_view kName = "pivra::OpenRecentProject";
  static constexpr bool kBuildsFromJson = false;
  std::filesystem::path path;
  bool operator==(const OpenRecentProject&) const = default;
};
PIVRA_REGISTER_ACTION(OpenRecentProject, "Opens a recent project listed in the File menu.")

}  // namespace pivra
