#pragma once
// cobrune: URLs and the file URLs the desktop hands over, turned into one
// command with its parameters. No input or output, no state: text in, an
// action or nothing out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pivra::url_scheme {

struct UrlRegion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const UrlRegion&) const = default;
};

// What becomes of a screenshot taken through a URL.
enum class UrlShotAction : std::uint8_t { copy, save, annotate, pin };

namespace action {
struct Capture { std::optional<UrlRegion> region; std::optional<std::uint32_t> display; bool operator==(const Capture&) const = default; };
struct CaptureArea { std::optional<UrlRegion> region; std::optional<std::uint32_t> display; std::optional<UrlShotAction> action; bool operator==(const CaptureArea&) const = default; };
struct CapturePreviousArea { std::optional<UrlShotAction> action; bool operator==(const CapturePreviousArea&) const = default; };
struct CaptureFullscreen { std::optional<std::uint32_t> display; std::optional<UrlShotAction> action; bool operator==(const CaptureFullscreen&) const = default; };
struct CaptureWindow { std::optional<UrlShotAction> action; bool operator==(const CaptureWindow&) const = default; };
struct SelfTimer { std::uint32_t delay = 3; std::optional<UrlShotAction> action; bool operator==(const SelfTimer&) const = default; };
struct ScrollingCapture { std::optional<UrlRegion> region; std::optional<std::uint32_t> display; bool start = false; bool autoscroll = false; bool operator==(const ScrollingCapture&) const = default; };
struct Pin { std::optional<std::string> filepath; bool operator==(const Pin&) const = default; };
struct RecordScreen { std::optional<UrlRegion> region; std::optional<std::uint32_t> display; bool operator==(const RecordScreen&) const = default; };
struct RecordFullscreen { std::optional<std::uint32_t> display; bool operator==(const RecordFullscreen&) const = default; };
struct RecordWindow { bool operator==(const RecordWindow&) const = default; };
struct RecordArea { std::optional<UrlRegion> region; std::optional<std::uint32_t> display; bool operator==(const RecordArea&) const = default; };
struct RecordMobile { bool operator==(const RecordMobile&) const = default; };
struct CaptureText { std::optional<std::string> filepath; std::optional<UrlRegion> region; std::optional<std::uint32_t> display; bool linebreaks = true; bool operator==(const CaptureText&) const = default; };
struct OpenAnnotate { std::optional<std::string> filepath; bool operator==(const OpenAnnotate&) const = default; };
struct OpenFromClipboard { bool operator==(const OpenFromClipboard&) const = default; };
struct ToggleDesktopIcons { bool operator==(const ToggleDesktopIcons&) const = default; };
struct HideDesktopIcons { bool operator==(const HideDesktopIcons&) const = default; };
struct ShowDesktopIcons { bool operator==(const ShowDesktopIcons&) const = default; };
struct AddQuickAccessOverlay { std::string filepath; bool operator==(const AddQuickAccessOverlay&) const = default; };
struct OpenHistory { bool operator==(const OpenHistory&) const = default; };
struct RestoreRecentlyClosed { bool operator==(const RestoreRecentlyClosed&) const = default; };
struct OpenSettings { std::optional<std::string> tab; bool operator==(const OpenSettings&) const = default; };
struct OpenHome { bool operator==(const OpenHome&) const = default; };
struct OpenFile { std::string path; bool operator==(const OpenFile&) const = default; };
}  // namespace action

using UrlAction =
    std::variant<action::Capture, action::CaptureArea, action::CapturePreviousArea,
                 action::CaptureFullscreen, action::CaptureWindow, action::SelfTimer,
                 action::ScrollingCapture, action::Pin, action::RecordScreen,
                 action::RecordFullscreen, action::RecordWindow, action::RecordArea,
                 action::RecordMobile, action::CaptureText, action::OpenAnnotate,
                 action::OpenFromClipboard, action::ToggleDesktopIcons, action::HideDesktopIcons,
                 action::ShowDesktopIcons, action::AddQuickAccessOverlay, action::OpenHistory,
                 action::RestoreRecentlyClosed, action::OpenSettings, action::OpenHome,
                 action::OpenFile>;

// No URL of ours comes near this; a longer text is not parsed at all.
inline constexpr std::size_t kMaxUrlBytes = 16384;

// The action, or nothing when the text is not a URL this application knows.
// Schemes match in any case. A file path (a "filepath" parameter, a file URL)
// must be absolute, local and free of NUL; else it counts as absent.
std::optional<UrlAction> parse(std::string_view text);

// For the log: the action's command and its parameters.
std::string describe(const UrlAction& action);

// "%XX" a byte, and with `plus_is_space` (a query's form encoding) "+" a
// space; a "%" without two hex digits stays; invalid UTF-8 becomes U+FFFD.
// A path keeps its "+": file names hold them.
std::string percent_decode(std::string_view bytes, bool plus_is_space = true);
// The absolute path of the text after "file:", or nothing (no path, a NUL in
// it, or a host other than "localhost").
std::optional<std::string> file_url_path(std::string_view rest);

}  // namespace pivra::url_scheme
