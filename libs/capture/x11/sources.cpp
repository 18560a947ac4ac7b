#include "capture/x11/sources.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "capture/x11/x11.h"
#include "base/ascii.h"

namespace pivra::capture::sources {

namespace {

using base::ascii_iequals;
using base::ascii_lower;
using base::trim_space;

bool settings_exception(std::string_view title, double width, double height) {
  const auto t = trim_space(title);
  if (is_own_window_title(t)) return false;
  return t == "Settings" || t == "设置" || (width >= 700 && height >= 500);
}

bool own_small_window(std::int32_t pid, std::int32_t own_pid, std::string_view title, double width,
                      double height) {
  if (pid != own_pid) return false;
  return is_own_window_title(title) || (trim_space(title).empty() && (width < 400 || height < 120));
}

bool contains(double left, double top, double width, double height, double x, double y) {
  return x >= left && x < left + width && y >= top && y < top + height;
}

std::int32_t own_pid() { return static_cast<std::int32_t>(::getpid()); }

// Intersection, or nothing when empty.
std::optional<CaptureRect> clip(CaptureRect a, CaptureRect b) {
  const double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const double r = std::min(a.x + a.width, b.x + b.width),
               btm = std::min(a.y + a.height, b.y + b.height);
  if (r <= l || btm <= t) return std::nullopt;
  return CaptureRect{l, t, r - l, btm - t};
}

CaptureRect unite(CaptureRect a, CaptureRect b) {
  const double l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const double r = std::max(a.x + a.width, b.x + b.width),
               btm = std::max(a.y + a.height, b.y + b.height);
  return {l, t, std::max(r - l, 1.0), std::max(btm - t, 1.0)};
}

// The owner's on-screen windows clipped to the display, united with the window.
CaptureRect owner_union(CaptureRect window, std::span<const CgWindowEntry> rows,
                        std::int32_t owner_pid, CaptureRect display) {
  if (owner_pid <= 0) return window;
  std::optional<CaptureRect> box;
  for (const auto& row : rows) {
    if (row.owner_pid != owner_pid || row.width <= 1 || row.height <= 1) continue;
    if (auto c = clip({row.x, row.y, double(row.width), double(row.height)}, display))
      box = box ? unite(*box, *c) : *c;
  }
  return box ? unite(window, *box) : window;
}

std::optional<xcb_window_t> client_of_pid(x11::Connection& c, std::int32_t pid) {
  const auto clients = x11::client_list_stacking(c);
  if (!clients) return std::nullopt;
  for (auto it = clients->rbegin(); it != clients->rend(); ++it)
    if (x11::window_pid(c, *it) == pid) return *it;
  return std::nullopt;
}

bool large_enough(double width, double height) { return width >= kMinWindowSide && height >= kMinWindowSide; }

}  // namespace

bool is_own_window_title(std::string_view title) {
  static constexpr std::string_view own[] = {"Pivra Overlay",
                                             "Pivra Area Guide",
                                             "Pivra Shot",
                                             "Pivra Shot Toast",
                                             "Pivra Shot Scroll",
                                             "Pivra Shot Overlay",
                                             "Pivra Shot Overlay Toast",
                                             "Pivra Shot Scroll Preview",
                                             "Pivra Camera"};
  const auto t = trim_space(title);
  return std::ranges::find(own, t) != std::end(own) || t.starts_with("Pivra Overlay ");
}

std::string rule_title(std::string title, std::string_view role) {
  return role.starts_with("Pivra ") ? std::string(role) : std::move(title);
}

std::vector<CgWindowEntry> on_screen_windows() {
  auto conn = x11::shared_connection();
  if (!conn) return {};
  auto& c = **conn;
  const auto clients = x11::client_list_stacking(c);
  std::vector<xcb_window_t> order;
  if (clients) {
    order = *clients;
  } else {
    x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (tree) {
      const auto* kids = xcb_query_tree_children(tree.get());
      order.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
    }
  }
  std::vector<CgWindowEntry> rows;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (!x11::window_viewable(c, *it) || (clients && x11::window_hidden(c, *it))) continue;
    const auto rect = x11::window_rect_on_root(c, *it);
    const auto layer = clients ? x11::window_layer(c, *it) : 0;
    if (!rect || layer == x11::kDesktopLayer) continue;
    rows.push_back({rule_title(x11::window_title(c, *it), x11::window_role(c, *it)), *it, double(rect->x), double(rect->y),
                    std::max<std::uint32_t>(rect->width, 1),
                    std::max<std::uint32_t>(rect->height, 1), layer, x11::window_pid(c, *it)});
  }
  return rows;
}

std::optional<std::int32_t> window_owner_pid(std::uint32_t window) {
  auto conn = x11::shared_connection();
  if (!conn || !x11::window_viewable(**conn, window)) return std::nullopt;
  const auto pid = x11::window_pid(**conn, window);
  if (pid <= 0) return std::nullopt;
  return pid;
}

std::optional<CaptureRect> window_bounds(std::uint32_t window) {
  auto conn = x11::shared_connection();
  if (!conn || !x11::window_viewable(**conn, window)) return std::nullopt;
  const auto rect = x11::window_rect_on_root(**conn, window);
  if (!rect) return std::nullopt;
  return CaptureRect{double(rect->x), double(rect->y),
                     double(std::max<std::uint32_t>(rect->width, 1)),
                     double(std::max<std::uint32_t>(rect->height, 1))};
}

std::optional<std::int32_t> app_pid_at_point(double x, double y) {
  const auto me = own_pid();
  for (const auto& row : on_screen_windows())
    if (row.layer == 0 && row.owner_pid != me &&
        contains(row.x, row.y, row.width, row.height, x, y))
      return row.owner_pid > 0 ? std::optional(row.owner_pid) : std::nullopt;
  return std::nullopt;
}

std::optional<std::pair<double, double>> cursor_event_point() {
  auto conn = x11::shared_connection();
  if (!conn) return std::nullopt;
  auto& c = **conn;
  x11::Reply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr));
  if (!p) return std::nullopt;
  return std::pair{double(p->root_x), double(p->root_y)};
}

std::optional<WindowUnderPoint> pick_window_under_point(std::span<const CgWindowEntry> rows, double x,
                                                        double y, bool look_through_own,
                                                        std::int32_t me) {
  for (const auto& row : rows) {
    if (row.layer != 0 && !settings_exception(row.title, row.width, row.height)) continue;
    if (!contains(row.x, row.y, row.width, row.height, x, y)) continue;
    if (own_small_window(row.owner_pid, me, row.title, row.width, row.height)) {
      if (look_through_own) continue;
      return std::nullopt;
    }
    return WindowUnderPoint{row.number, large_enough(row.width, row.height)};
  }
  return std::nullopt;
}

std::optional<WindowUnderPoint> window_under_cursor(bool look_through_own) {
  const auto point = cursor_event_point();
  if (!point) return std::nullopt;
  const auto rows = on_screen_windows();
  return pick_window_under_point(rows, point->first, point->second, look_through_own, own_pid());
}

CaptureRect window_capture_region_for(CaptureRect window, std::span<const CgWindowEntry> rows,
                                      std::int32_t owner_pid, CaptureRect display) {
  const auto w = owner_union(window, rows, owner_pid, display);
  const double left = std::max(w.x - 320, display.x);
  const double right = std::min(w.x + w.width + 320, display.x + display.width);
  const double bottom = std::min(w.y + w.height + 280, display.y + display.height);
  return {left, display.y, std::max(right - left, 1.0), std::max(bottom - display.y, 1.0)};
}

CaptureRect window_capture_region(CaptureRect window, std::int32_t owner_pid, CaptureRect display) {
  const auto rows = on_screen_windows();
  return window_capture_region_for(window, rows, owner_pid, display);
}

CaptureRect window_crop_rect(CaptureRect display, CaptureRect window, std::int32_t owner_pid) {
  const auto rows = on_screen_windows();
  const auto united = owner_union(window, rows, owner_pid, display);
  return clip(united, display).value_or(window);
}

std::vector<WindowInfo> merge_window_list(const screen::ShareableContent& content,
                                          std::span<const CgWindowEntry> rows, std::int32_t me) {
  struct Entry {
    std::string title, app;
    std::int32_t pid;
    CaptureRect frame;
  };
  std::map<std::uint32_t, Entry> table;
  for (const auto& w : content.windows) {
    if (!w.on_screen) continue;
    const double width = std::max(std::floor(w.frame.width), 1.0),
                 height = std::max(std::floor(w.frame.height), 1.0);
    if (w.layer != 0 &&
        (is_own_window_title(w.title) || !settings_exception(w.title, width, height)))
      continue;
    if (w.title.empty() && w.app_name.empty()) continue;
    if (own_small_window(w.pid, me, w.title, width, height)) continue;
    table[w.id] = {w.title.empty() ? w.app_name : w.title,
                   w.app_name,
                   w.pid,
                   {w.frame.x, w.frame.y, width, height}};
  }
  std::vector<WindowInfo> out;
  std::int32_t z = 0;
  for (const auto& row : rows) {
    const auto this_z = z++;
    if (row.layer != 0 &&
        (is_own_window_title(row.title) || !settings_exception(row.title, row.width, row.height)))
      continue;
    auto it = table.find(row.number);
    if (it == table.end() || !large_enough(row.width, row.height)) continue;
    if (own_small_window(it->second.pid, me, it->second.title, row.width, row.height)) continue;
    out.push_back({it->second.title, it->second.app, row.number, row.x, row.y, it->second.pid,
                   row.width, row.height, this_z});
    table.erase(it);
  }
  for (const auto& [id, e] : table) {
    if (!large_enough(e.frame.width, e.frame.height)) continue;
    out.push_back({e.title, e.app, id, e.frame.x, e.frame.y, e.pid, std::uint32_t(e.frame.width),
                   std::uint32_t(e.frame.height), -1});
  }
  std::stable_sort(out.begin(), out.end(), [](const WindowInfo& a, const WindowInfo& b) {
    return static_cast<std::uint32_t>(a.z_order) < static_cast<std::uint32_t>(b.z_order);
  });
  return out;
}

std::vector<AppInfo> filter_applications(std::span<const screen::ContentApp> apps,
                                         std::int32_t me) {
  std::vector<AppInfo> out;
  for (const auto& app : apps) {
    if (app.pid == me) continue;
    if (ascii_iequals(app.name, "pivra") || ascii_iequals(app.name, "pivra-spike") ||
        ascii_iequals(app.name, "vantrel") || ascii_iequals(app.name, "cobrune"))
      continue;
    if (app.name.empty() && app.app_id.empty()) continue;
    if (ascii_iequals(app.app_id, "com.apple.loginwindow")) continue;
    if (std::ranges::any_of(out, [&](const AppInfo& a) { return a.bundle_id == app.app_id; }))
      continue;
    out.push_back({app.app_id, app.name.empty() ? app.app_id : app.name});
  }
  std::stable_sort(out.begin(), out.end(), [](const AppInfo& a, const AppInfo& b) {
    return ascii_lower(a.name) < ascii_lower(b.name);
  });
  return out;
}

CaptureResult<std::vector<WindowInfo>> list_windows() {
  auto content = screen::query_shareable_content();
  if (!content) return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
  const auto rows = on_screen_windows();
  auto list = merge_window_list(**content, rows, own_pid());
  screen::store_shareable_content(*content);
  return list;
}

CaptureResult<std::vector<DisplayInfo>> list_displays() {
  auto content = screen::query_shareable_content();
  if (!content) return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
  std::vector<DisplayInfo> out;
  std::uint32_t index = 0;
  for (const auto& d : (*content)->displays)
    out.push_back({d.bounds.x, d.bounds.y, index++,
                   std::max<std::uint32_t>(std::uint32_t(d.bounds.width), 1),
                   std::max<std::uint32_t>(std::uint32_t(d.bounds.height), 1)});
  screen::store_shareable_content(*content);
  return out;
}

CaptureResult<std::vector<AppInfo>> list_applications() {
  auto content = screen::query_shareable_content();
  if (!content) return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
  return filter_applications((*content)->applications, own_pid());
}

std::optional<std::int32_t> frontmost_pid() {
  auto conn = x11::shared_connection();
  if (!conn) return std::nullopt;
  const auto active = x11::active_window(**conn);
  if (!active) return std::nullopt;
  const auto pid = x11::window_pid(**conn, *active);
  return pid > 0 ? std::optional(pid) : std::nullopt;
}

void activate_app_by_pid(std::int32_t pid) {
  if (pid <= 0 || pid == own_pid() || frontmost_pid() == pid) return;
  auto conn = x11::shared_connection();
  if (!conn) return;
  auto& c = **conn;
  const auto window = client_of_pid(c, pid);
  if (!window) return;
  x11::request_activation(c, *window);
}

std::optional<std::string> bundle_id_for_pid(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto conn = x11::shared_connection();
  if (!conn) return std::nullopt;
  const auto window = client_of_pid(**conn, pid);
  if (!window) return std::nullopt;
  auto [instance, cls] = x11::window_class(**conn, *window);
  if (cls.empty() && instance.empty()) return std::nullopt;
  return cls.empty() ? instance : cls;
}

}  // namespace pivra::capture::sources
