#pragma once
// Carrying out cobrune: and file: URLs on the UI thread: parse, log, then
// the window operations and the recording control. Any program can open
// such a URL and nothing tells who sent it, so a URL that records, captures,
// names a file or changes the desktop runs only after the user allows it in
// a small prompt that shows the command (one prompt at a time, eight more
// URLs waiting for it, the rest dropped with a log line); a file to be shown
// as a screenshot must be a regular image file. A path (an absolute one,
// as the command line's scan passes a path argument on) is the user's own
// open and runs without the prompt: links reach the application as URLs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "model/settings/settings.h"
#include "model/url_scheme/url_scheme.h"

namespace pivra::url_scheme {

struct DisplayFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What handling a URL asks of the desktop; Qt's screens, pointer and a
// message box unless a test installed others.
struct UrlSurroundings {
  std::function<std::vector<DisplayFrame>()> displays;
  std::function<std::pair<std::int32_t, std::int32_t>()> pointer;
  // Shows `text` with an Allow and a Don't Allow button; the answer comes later.
  std::function<void(std::string text, std::function<void(bool allowed, gui::App&)> answer)> confirm;
};
void set_surroundings(gui::App& app, UrlSurroundings surroundings);

// The region moved by the top-left corner of display n (1-based, 0 counts
// as 1), else of the display under the pointer, else of the first; (0, 0)
// without displays. The additions saturate.
settings::CaptureArea resolve_region(const UrlRegion& region, std::optional<std::uint32_t> display,
                                     const std::vector<DisplayFrame>& displays,
                                     std::pair<std::int32_t, std::int32_t> pointer);

// True for actions that start a recording or a capture by themselves, name
// a file or change the desktop.
bool needs_confirmation(const UrlAction& action);

// The whole handling of one URL text, or of a path named on the command line.
void handle(gui::App& app, std::string_view url);
// The parsed action, once allowed.
void carry_out(gui::App& app, const UrlAction& action);

}  // namespace pivra::url_scheme
