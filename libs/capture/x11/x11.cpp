#include "capture/x11/x11.h"

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/res.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <fstream>

namespace pivra::capture::x11 {

CaptureResult<std::shared_ptr<Connection>> Connection::open() {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
  }
  return std::shared_ptr<Connection>(new Connection(conn, it.data));
}

Connection::~Connection() { xcb_disconnect(conn_); }

void Connection::discard_events() {
  while (auto* e = xcb_poll_for_event(conn_)) std::free(e);
}

xcb_atom_t Connection::atom(std::string_view name) {
  std::lock_guard lock(atoms_mutex_);
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  atoms_.emplace(std::string(name), atom);
  return atom;
}

std::optional<std::uint8_t> Connection::extension_opcode(std::string_view name) {
  {
    std::lock_guard lock(atoms_mutex_);
    if (auto it = extensions_.find(name); it != extensions_.end()) return it->second;
  }
  Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
      conn_, xcb_query_extension(conn_, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  std::optional<std::uint8_t> opcode;
  if (reply && reply->present) opcode = reply->major_opcode;
  std::lock_guard lock(atoms_mutex_);
  extensions_.emplace(std::string(name), opcode);
  return opcode;
}

CaptureResult<std::shared_ptr<Connection>> shared_connection() {
  static std::mutex mutex;
  static std::shared_ptr<Connection> conn;
  std::lock_guard lock(mutex);
  if (!conn || conn->broken()) {
    auto opened = Connection::open();
    if (!opened) return std::unexpected(opened.error());
    conn = std::move(*opened);
  }
  conn->discard_events();
  return conn;
}

std::optional<WindowRect> window_rect_on_root(Connection& c, xcb_window_t window) {
  auto* conn = c.get();
  const auto geo_cookie = xcb_get_geometry(conn, window);
  const auto tr_cookie = xcb_translate_coordinates(conn, window, c.root(), 0, 0);
  Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, geo_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> tr(
      xcb_translate_coordinates_reply(conn, tr_cookie, nullptr));
  if (!geo || !tr) return std::nullopt;
  return WindowRect{tr->dst_x, tr->dst_y, geo->width, geo->height};
}

namespace {
Reply<xcb_get_property_reply_t> get_property(Connection& c, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type,
                                             std::uint32_t longs = 1024) {
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
      c.get(), xcb_get_property(c.get(), 0, window, property, type, 0, longs), nullptr));
}
}  // namespace

std::vector<std::uint32_t> cardinal_property(Connection& c, xcb_window_t window,
                                             std::string_view name, xcb_atom_t type) {
  auto reply = get_property(c, window, c.atom(name), type);
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int n = xcb_get_property_value_length(reply.get()) / 4;
  return {data, data + n};
}

std::string window_title(Connection& c, xcb_window_t window) {
  auto text = [&](xcb_atom_t prop, xcb_atom_t type) -> std::optional<std::string> {
    auto reply = get_property(c, window, prop, type);
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  };
  if (auto t = text(c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"))) return *t;
  return text(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY).value_or("");
}

std::string window_role(Connection& c, xcb_window_t window) {
  auto reply = get_property(c, window, c.atom("WM_WINDOW_ROLE"), XCB_GET_PROPERTY_TYPE_ANY);
  if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

namespace {
// The process of the local client that created a window, through X-Resource.
std::int32_t client_pid(Connection& c, xcb_window_t window) {
  if (!c.extension_opcode("X-Resource")) return 0;
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
      c.get(), xcb_res_query_client_ids(c.get(), 1, &spec), nullptr));
  if (!reply) return 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
       xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
      return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
  }
  return 0;
}
}  // namespace

std::int32_t window_pid(Connection& c, xcb_window_t window) {
  // Clients that do not set _NET_WM_PID are still found when they run on this machine.
  const auto v = cardinal_property(c, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
  if (!v.empty() && v[0] > 0) return static_cast<std::int32_t>(v[0]);
  return client_pid(c, window);
}

std::pair<std::string, std::string> window_class(Connection& c, xcb_window_t window) {
  auto reply = get_property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!reply || reply->format != 8) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const std::string all(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  const auto nul = all.find('\0');
  if (nul == std::string::npos) return {all, all};
  std::string cls = all.substr(nul + 1);
  if (auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
  return {all.substr(0, nul), cls};
}

bool window_viewable(Connection& c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
      c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
  return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool window_destroyed(Connection& c, xcb_window_t window) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), &error));
  const bool gone = !attrs && error && error->error_code == XCB_WINDOW;
  std::free(error);
  return gone;
}

std::optional<std::vector<xcb_window_t>> client_list_stacking(Connection& c) {
  const auto check = cardinal_property(c, c.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  if (check.empty()) return std::nullopt;
  auto list = cardinal_property(c, c.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
  if (list.empty()) list = cardinal_property(c, c.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
  return std::vector<xcb_window_t>(list.begin(), list.end());
}

std::optional<xcb_window_t> active_window(Connection& c) {
  const auto v = cardinal_property(c, c.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  if (v.empty() || v[0] == XCB_WINDOW_NONE) return std::nullopt;
  return v[0];
}

std::int32_t window_layer(Connection& c, xcb_window_t window) {
  const auto types = cardinal_property(c, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
  for (auto t : types) {
    if (t == c.atom("_NET_WM_WINDOW_TYPE_DOCK")) return 20;
    if (t == c.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION") ||
        t == c.atom("_NET_WM_WINDOW_TYPE_TOOLTIP") ||
        t == c.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU") ||
        t == c.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"))
      return 101;
    if (t == c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return kDesktopLayer;
  }
  for (auto s : cardinal_property(c, window, "_NET_WM_STATE", XCB_ATOM_ATOM))
    if (s == c.atom("_NET_WM_STATE_ABOVE")) return 3;
  return 0;
}

bool window_hidden(Connection& c, xcb_window_t window) {
  for (auto s : cardinal_property(c, window, "_NET_WM_STATE", XCB_ATOM_ATOM))
    if (s == c.atom("_NET_WM_STATE_HIDDEN")) return true;
  return false;
}

std::optional<std::uint8_t> select_raw_input(Connection& c, std::uint32_t mask) {
  const auto opcode = c.extension_opcode("XInputExtension");
  if (!opcode) return std::nullopt;
  Reply<xcb_input_xi_query_version_reply_t> v(xcb_input_xi_query_version_reply(
      c.get(), xcb_input_xi_query_version(c.get(), 2, 2), nullptr));
  if (!v || v->major_version < 2 || (v->major_version == 2 && v->minor_version < 2))
    return std::nullopt;
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
  Reply<xcb_generic_error_t> err(xcb_request_check(
      c.get(), xcb_input_xi_select_events_checked(c.get(), c.root(), 1, &selection.head)));
  if (err) return std::nullopt;
  return opcode;
}

bool wait_readable(Connection& c, int timeout_ms) {
  if (c.broken()) return false;
  pollfd pfd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
  return ::poll(&pfd, 1, timeout_ms) >= 0;
}

void request_activation(Connection& c, xcb_window_t window) {
  xcb_client_message_event_t msg{};
  msg.response_type = XCB_CLIENT_MESSAGE;
  msg.format = 32;
  msg.window = window;
  msg.type = c.atom("_NET_ACTIVE_WINDOW");
  msg.data.data32[0] = 2;  // as a pager: window managers honour it without focus-stealing checks
  msg.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c.get(), 0, c.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&msg));
  xcb_flush(c.get());
}

std::optional<CompositeWindow> CompositeWindow::redirect(Connection& c, xcb_window_t window) {
  if (!c.extension_opcode("Composite")) return std::nullopt;
  Reply<xcb_composite_query_version_reply_t> v(xcb_composite_query_version_reply(
      c.get(), xcb_composite_query_version(c.get(), 0, 4), nullptr));
  if (!v) return std::nullopt;
  Reply<xcb_generic_error_t> err(xcb_request_check(
      c.get(),
      xcb_composite_redirect_window_checked(c.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (err) return std::nullopt;
  return CompositeWindow(&c, window);
}

CompositeWindow::~CompositeWindow() {
  if (!c_) return;
  xcb_composite_unredirect_window(c_->get(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  xcb_flush(c_->get());
}

xcb_pixmap_t CompositeWindow::name_pixmap() const {
  const xcb_pixmap_t pixmap = xcb_generate_id(c_->get());
  xcb_composite_name_window_pixmap(c_->get(), window_, pixmap);
  return pixmap;
}

std::string process_name(std::int32_t pid) {
  if (pid <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace pivra::capture::x11
