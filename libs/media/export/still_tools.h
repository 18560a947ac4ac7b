#pragma once
// The compositor a still engine draws with and the target it draws into,
// kept after the engine closes for the next still: opening a GL compositor
// compiles its programs (and llvmpipe the layer programs a still draws
// with), 55 ms of a 4K shot's 250, and a fresh 4K target takes another 40 ms
// of page faults on a loaded machine (its screen texture 30 more). One of each compositor kind waits, its
// target serving the next still of the same size (a screen's shots are);
// what waits longer than kStillToolsKept is dropped on the pool's own thread
// ("pivra-stills"), so an idle application does not hold the 84 MB of
// a 4K still's pictures. An engine holds its tools while it is open: no two threads share
// a compositor.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "media/export/compositor.h"

namespace pivra::media {

inline constexpr std::chrono::seconds kStillToolsKept{20};

struct StillTools {
  // Declared first, destroyed last: the pictures go before their compositor.
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<Picture> target;
  // The screen picture the last still was lent: its storage serves the next
  // one (a GL texture of the same size is written over, not made anew).
  std::unique_ptr<Picture> source;
};

// A waiting compositor of the kind (else a new one) with a target of the
// size (the waiting one, else a new one).
std::expected<StillTools, std::string> take_still_tools(CompositorKind kind, std::uint32_t width,
                                                        std::uint32_t height);
// Back to wait once the engine's own pictures are gone; dropped when one of
// the kind waits already.
void give_back_still_tools(CompositorKind kind, StillTools tools);

}  // namespace pivra::media
