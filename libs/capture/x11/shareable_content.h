#pragma once
// What may be captured right now: displays (RandR monitors), windows (EWMH
// clients, or the root's children when no window manager runs) and the
// applications owning them. One process-wide copy is reused for 120 s.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/error.h"
#include "capture/types.h"

namespace pivra::capture::screen {

struct DisplayDesc {
  CaptureRect bounds;  // points; width and height at least 1
  std::uint32_t pixel_width = 2, pixel_height = 2;
};

struct ContentWindow {
  std::uint32_t id = 0;
  CaptureRect frame;
  std::string title;
  std::int32_t pid = 0;
  std::string app_name;
  std::string app_id;  // the window class, the desktop's application identifier
  std::int32_t layer = 0;
  bool on_screen = false;
};

struct ContentApp {
  std::int32_t pid = 0;
  std::string name;
  std::string app_id;
};

// The band a panel keeps for itself at the top of the screen (its top
// strut, _NET_WM_STRUT_PARTIAL or _NET_WM_STRUT): root rows 0 up to
// `bottom`, over the root columns [x0, x1].
struct TopStrut {
  double bottom = 0;
  double x0 = 0, x1 = 0;
  bool operator==(const TopStrut&) const = default;
};

struct ShareableContent {
  std::vector<DisplayDesc> displays;
  std::vector<ContentWindow> windows;  // bottom to top
  std::vector<ContentApp> applications;
  std::vector<TopStrut> top_struts;  // of the top panels, the desktop's top bar

  const ContentWindow* find_window(std::uint32_t id) const;
};
using SharedContent = std::shared_ptr<const ShareableContent>;

// The process-wide cache: one fetch at a time, the fetch lock taken before the cache lock.
class ShareableCache {
 public:
  using Fetcher = std::function<CaptureResult<SharedContent>()>;
  using Now = std::function<MonoInstant()>;
  static constexpr auto kFreshFor = std::chrono::seconds(120);

  explicit ShareableCache(Fetcher fetcher, Now now = MonoClock::now)
      : fetcher_(std::move(fetcher)), now_(std::move(now)) {}
  CaptureResult<SharedContent> fetch();
  void store(SharedContent content);
  // The cached copy while it is fresh.
  SharedContent fresh() const;

 private:
  bool fresh_locked() const;
  Fetcher fetcher_;
  Now now_;
  mutable std::mutex cache_mutex_;
  std::mutex fetch_mutex_;
  SharedContent content_;
  MonoInstant fetched_at_{};
};

// Asks the X server now, bypassing the cache.
CaptureResult<SharedContent> query_shareable_content();
CaptureResult<SharedContent> fetch_shareable_content();
void store_shareable_content(SharedContent content);
// The process-wide cached copy while fresh, else nothing.
SharedContent cached_shareable_content();

// The display whose bounds contain (x + 0.5, y + 0.5), else the first; none without displays.
std::optional<DisplayDesc> display_at_point(const ShareableContent& content, double x, double y);

}  // namespace pivra::capture::screen
