#include "capture/x11/accessibility.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "capture/key_names.h"
#include "capture/x11/x11.h"
#include "capture/x11/x11_keys.h"

namespace pivra::capture {

namespace {

bool contains(const CaptureRect& r, double x, double y) {
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

double area(const CaptureRect& r) { return std::max(r.width, 0.0) * std::max(r.height, 0.0); }

std::vector<xcb_window_t> children_top_first(x11::Connection& c, xcb_window_t w) {
  x11::Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr));
  if (!tree) return {};
  const auto* kids = xcb_query_tree_children(tree.get());
  std::vector<xcb_window_t> out(kids, kids + xcb_query_tree_children_length(tree.get()));
  std::reverse(out.begin(), out.end());
  return out;
}

// Deepest viewable descendant holding the point: depth at most 20, 480 windows visited.
void deepest_at(x11::Connection& c, xcb_window_t w, double x, double y, int depth, int& visited,
                std::vector<xcb_window_t>& path) {
  if (depth >= 20) return;
  for (auto child : children_top_first(c, w)) {
    if (++visited > 480) return;
    if (!x11::window_viewable(c, child)) continue;
    const auto r = x11::window_rect_on_root(c, child);
    if (!r || !contains({double(r->x), double(r->y), double(r->width), double(r->height)}, x, y))
      continue;
    path.push_back(child);
    deepest_at(c, child, x, y, depth + 1, visited, path);
    return;
  }
}

std::mutex zorder_mutex;
std::optional<std::vector<sources::CgWindowEntry>> zorder;

}  // namespace

std::optional<ElementChain> filter_element_chain(const std::vector<UiElementInfo>& chain,
                                                 CaptureRect window_rect) {
  static constexpr std::string_view skipped_roles[] = {
      "AXHandle",   "AXColumn",     "AXUnknown",       "AXGrowArea",
      "AXSplitter", "AXLayoutItem", "AXBusyIndicator", "AXValueIndicator"};
  const double window_area = area(window_rect);
  std::vector<CaptureRect> kept;
  for (const auto& e : chain) {
    if (e.role == "AXApplication" || e.role == "AXMenuBar" || e.role == "AXWindow") break;
    if (window_area > 1 && area(e.frame) >= 0.92 * window_area) continue;
    if (std::ranges::find(skipped_roles, e.role) != std::end(skipped_roles)) continue;
    if (!kept.empty()) {
      const auto& p = kept.back();
      if (std::abs(p.x - e.frame.x) <= 1.5 && std::abs(p.y - e.frame.y) <= 1.5 &&
          std::abs(p.width - e.frame.width) <= 1.5 && std::abs(p.height - e.frame.height) <= 1.5)
        continue;
    }
    kept.push_back(e.frame);
  }
  if (kept.empty()) return std::nullopt;
  std::size_t preferred = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].width >= 6 && kept[i].height >= 6 && area(kept[i]) >= 256) {
      preferred = i;
      break;
    }
  }
  for (auto& r : kept) {
    r.x = std::round(r.x);
    r.y = std::round(r.y);
    r.width = std::max(std::round(r.width), 2.0);
    r.height = std::max(std::round(r.height), 2.0);
  }
  return ElementChain{std::move(kept), preferred};
}

std::optional<ElementChain> ui_element_chain_at(std::int32_t pid, std::uint32_t window,
                                                CaptureRect window_rect, double x, double y) {
  if (pid <= 0 || !contains(window_rect, x, y)) return std::nullopt;
  auto conn = x11::shared_connection();
  if (!conn) return std::nullopt;
  auto& c = **conn;
  std::vector<xcb_window_t> path;
  int visited = 0;
  deepest_at(c, window, x, y, 0, visited, path);
  std::vector<UiElementInfo> chain;
  for (auto it = path.rbegin(); it != path.rend() && chain.size() < 14; ++it) {
    if (const auto r = x11::window_rect_on_root(c, *it))
      chain.push_back(
          {{double(r->x), double(r->y), double(r->width), double(r->height)}, "AXGroup"});
  }
  chain.push_back({window_rect, "AXWindow"});
  return filter_element_chain(chain, window_rect);
}

std::vector<std::string> pressed_key_names() {
  auto conn = x11::shared_connection();
  if (!conn) return {};
  auto& c = **conn;
  x11::Reply<xcb_query_keymap_reply_t> map(
      xcb_query_keymap_reply(c.get(), xcb_query_keymap(c.get()), nullptr));
  if (!map) return {};
  x11::KeyMap keys(c.get());
  std::vector<std::uint16_t> down;
  for (int code = 8; code < 256; ++code)
    if (map->keys[code / 8] & (1 << (code % 8)))
      if (auto vk = keys.virtual_key(static_cast<xcb_keycode_t>(code))) down.push_back(*vk);
  return pressed_key_names_from(down);
}

void remember_scroll_zorder() {
  std::lock_guard lock(zorder_mutex);
  zorder = sources::on_screen_windows();
}

void remember_scroll_zorder_if_empty() {
  std::lock_guard lock(zorder_mutex);
  if (!zorder) zorder = sources::on_screen_windows();
}

void forget_scroll_zorder() {
  std::lock_guard lock(zorder_mutex);
  zorder.reset();
}

std::optional<std::vector<sources::CgWindowEntry>> remembered_scroll_zorder() {
  std::lock_guard lock(zorder_mutex);
  return zorder;
}

std::optional<std::int32_t> frontmost_app_pid() { return sources::frontmost_pid(); }

}  // namespace pivra::capture
