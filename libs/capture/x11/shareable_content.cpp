#include "capture/x11/shareable_content.h"

#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <set>

#include "capture/x11/sources.h"
#include "capture/x11/x11.h"

namespace pivra::capture::screen {

const ContentWindow* ShareableContent::find_window(std::uint32_t id) const {
  for (const auto& w : windows)
    if (w.id == id) return &w;
  return nullptr;
}

bool ShareableCache::fresh_locked() const {
  if (!content_) return false;
  const auto now = now_();
  return now < fetched_at_ || now - fetched_at_ < kFreshFor;
}

SharedContent ShareableCache::fresh() const {
  std::lock_guard lock(cache_mutex_);
  return fresh_locked() ? content_ : nullptr;
}

void ShareableCache::store(SharedContent content) {
  std::lock_guard lock(cache_mutex_);
  content_ = std::move(content);
  fetched_at_ = now_();
}

CaptureResult<SharedContent> ShareableCache::fetch() {
  {
    std::lock_guard lock(cache_mutex_);
    if (fresh_locked()) return content_;
    content_.reset();
  }
  std::lock_guard fetching(fetch_mutex_);
  {
    std::lock_guard lock(cache_mutex_);
    if (fresh_locked()) return content_;
  }
  auto fetched = fetcher_();
  if (!fetched) return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
  store(*fetched);
  return *fetched;
}

namespace {

std::vector<DisplayDesc> query_displays(x11::Connection& c) {
  std::vector<DisplayDesc> out;
  x11::Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
  if (monitors) {
    std::vector<std::pair<bool, DisplayDesc>> found;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const auto* m = it.data;
      DisplayDesc d;
      d.bounds = {double(m->x), double(m->y), double(std::max<int>(m->width, 1)),
                  double(std::max<int>(m->height, 1))};
      d.pixel_width = std::max<std::uint32_t>(m->width, 2);
      d.pixel_height = std::max<std::uint32_t>(m->height, 2);
      found.emplace_back(m->primary != 0, d);
    }
    // The main display comes first: global coordinates start at its corner.
    std::stable_sort(found.begin(), found.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [primary, d] : found) out.push_back(d);
  }
  if (out.empty()) {
    const auto* s = c.screen();
    out.push_back({{0, 0, double(std::max<int>(s->width_in_pixels, 1)),
                    double(std::max<int>(s->height_in_pixels, 1))},
                   std::max<std::uint32_t>(s->width_in_pixels, 2),
                   std::max<std::uint32_t>(s->height_in_pixels, 2)});
  }
  return out;
}

std::vector<xcb_window_t> root_children(x11::Connection& c) {
  x11::Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
  if (!tree) return {};
  const auto* kids = xcb_query_tree_children(tree.get());
  return {kids, kids + xcb_query_tree_children_length(tree.get())};
}

// The top struts of the viewable windows: the root's children and the
// managed clients (a dock a window manager framed holds it on the client).
std::vector<TopStrut> top_struts(x11::Connection& c, const std::vector<xcb_window_t>& clients) {
  std::set<xcb_window_t> windows(clients.begin(), clients.end());
  for (const auto id : root_children(c)) windows.insert(id);
  const double screen_width = c.screen()->width_in_pixels;
  std::vector<TopStrut> out;
  for (const auto id : windows) {
    if (!x11::window_viewable(c, id)) continue;
    // left, right, top, bottom, then the start and end of each along its edge.
    const auto partial = x11::cardinal_property(c, id, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL);
    if (partial.size() >= 12 && partial[2] > 0) {
      out.push_back({double(partial[2]), double(partial[8]), double(partial[9])});
      continue;
    }
    const auto plain = x11::cardinal_property(c, id, "_NET_WM_STRUT", XCB_ATOM_CARDINAL);
    if (plain.size() >= 4 && plain[2] > 0) out.push_back({double(plain[2]), 0, screen_width - 1});
  }
  return out;
}

}  // namespace

CaptureResult<SharedContent> query_shareable_content() {
  auto conn = x11::shared_connection();
  if (!conn) return std::unexpected(conn.error());
  auto& c = **conn;
  auto content = std::make_shared<ShareableContent>();
  content->displays = query_displays(c);
  const auto clients = x11::client_list_stacking(c);
  const auto windows = clients ? *clients : root_children(c);
  std::set<std::pair<std::int32_t, std::string>> apps_seen;
  for (const auto id : windows) {
    const auto rect = x11::window_rect_on_root(c, id);
    if (!rect) continue;
    ContentWindow w;
    w.id = id;
    w.frame = {double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
    w.title = sources::rule_title(x11::window_title(c, id), x11::window_role(c, id));
    w.pid = x11::window_pid(c, id);
    auto [instance, cls] = x11::window_class(c, id);
    w.app_id = cls.empty() ? instance : cls;
    w.app_name = x11::process_name(w.pid);
    if (w.app_name.empty()) w.app_name = w.app_id;
    w.layer = clients ? x11::window_layer(c, id) : 0;
    if (w.layer == x11::kDesktopLayer) continue;
    w.on_screen = x11::window_viewable(c, id) && !(clients && x11::window_hidden(c, id));
    if (!clients && !w.on_screen) continue;
    if ((w.pid > 0 || !w.app_id.empty()) && apps_seen.emplace(w.pid, w.app_id).second)
      content->applications.push_back({w.pid, w.app_name, w.app_id});
    content->windows.push_back(std::move(w));
  }
  content->top_struts = top_struts(c, clients.value_or(std::vector<xcb_window_t>{}));
  return SharedContent(std::move(content));
}

namespace {
ShareableCache& process_cache() {
  static ShareableCache cache(query_shareable_content);
  return cache;
}
}  // namespace

CaptureResult<SharedContent> fetch_shareable_content() { return process_cache().fetch(); }
void store_shareable_content(SharedContent content) { process_cache().store(std::move(content)); }
SharedContent cached_shareable_content() { return process_cache().fresh(); }

std::optional<DisplayDesc> display_at_point(const ShareableContent& content, double x, double y) {
  if (content.displays.empty()) return std::nullopt;
  const double px = x + 0.5, py = y + 0.5;
  for (const auto& d : content.displays) {
    const auto& b = d.bounds;
    if (b.x <= px && px < b.x + std::max(b.width, 1.0) && b.y <= py &&
        py < b.y + std::max(b.height, 1.0))
      return d;
  }
  return content.displays.front();
}

}  // namespace pivra::capture::screen
