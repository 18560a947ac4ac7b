// Under Xvfb with openbox: the stage minimises other clients' windows
// through the window manager, the active one among them, and shows them
// again on restore; only our own windows stay.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "record/stage/recording_stage.h"
#include "base/replace_file.h"

namespace pivra::recording_stage {
namespace {

namespace fs = std::filesystem;

// A client of its own: windows that the window manager manages.
class TestClient {
 public:
  TestClient() : c_(xcb_connect(nullptr, nullptr)) {}
  ~TestClient() { xcb_disconnect(c_); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  bool ok() const { return !xcb_connection_has_error(c_); }

  xcb_window_t open(std::optional<std::uint32_t> pid) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    if (pid)
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                          32, 1, &*pid);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
  }

  bool viewable(xcb_window_t w) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> r(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &free);
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  bool managed(xcb_window_t w) {
    auto cookie = xcb_get_property(c_, 0, screen_root(), atom("_NET_CLIENT_LIST"),
                                   XCB_ATOM_WINDOW, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c_, cookie, nullptr), &free);
    if (!r) return false;
    auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
    int n = xcb_get_property_value_length(r.get()) / 4;
    return std::find(ids, ids + n, w) != ids + n;
  }

  // Asks the window manager to bring the window to the front, as a pager does.
  void activate(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    xcb_send_event(c_, 0, screen_root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }

  xcb_window_t active() {
    auto cookie = xcb_get_property(c_, 0, screen_root(), atom("_NET_ACTIVE_WINDOW"),
                                   XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c_, cookie, nullptr), &free);
    if (!r || xcb_get_property_value_length(r.get()) < 4) return XCB_WINDOW_NONE;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
  }

 private:
  xcb_window_t screen_root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  xcb_connection_t* c_;
};

// Generous: the window manager shares the machine with a parallel build.
bool eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 1000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

// The real window manager, limited to the test's own windows so that tests
// running beside this one keep theirs.
class OnlyThese final : public WindowManager {
 public:
  explicit OnlyThese(std::vector<WindowId> mine) : mine_(std::move(mine)) {}
  std::vector<WindowId> other_apps_windows() override {
    auto all = x11_window_manager().other_apps_windows();
    std::erase_if(all, [&](WindowId w) { return std::ranges::find(mine_, w) == mine_.end(); });
    return all;
  }
  void minimise(WindowId w) override { x11_window_manager().minimise(w); }
  void unminimise(WindowId w) override { x11_window_manager().unminimise(w); }

 private:
  std::vector<WindowId> mine_;
};

class NoTools final : public CommandRunner {
 public:
  CommandOutput run(const std::vector<std::string>&) override { return {}; }
};

TEST(X11Stage, HidesOtherClientsWindowsAndShowsThemAgain) {
  TestClient client;
  ASSERT_TRUE(client.ok()) << "no X server at DISPLAY";
  xcb_window_t other = client.open(1);  // a window of another process
  xcb_window_t ours = client.open(static_cast<std::uint32_t>(::getpid()));
  // The window the window manager hands the focus back to once our picker
  // closes: active when the stage applies, and no sign that the user shows it.
  xcb_window_t front = client.open(2);
  ASSERT_TRUE(eventually([&] {
    return client.managed(other) && client.managed(ours) && client.managed(front);
  }));
  // Other tests' windows may take the focus: ask for it until the listing
  // sees `front` in front.
  EXPECT_TRUE(eventually([&] {
    client.activate(front);
    if (client.active() != front) return false;
    auto listed = x11_window_manager().other_apps_windows();
    return std::ranges::find(listed, other) != listed.end() &&
           std::ranges::find(listed, front) != listed.end() &&
           std::ranges::find(listed, ours) == listed.end();
  }));

  const fs::path dir =
      fs::temp_directory_path() / ("pivra-x11-stage-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  NoTools tools;
  OnlyThese windows({other, ours, front});
  auto stage = Stage::create(dir, tools, windows);
  StageOptions o;
  o.hide_other_apps = true;
  ASSERT_TRUE(stage->apply(o));
  EXPECT_TRUE(eventually([&] { return !client.viewable(other) && !client.viewable(front); }))
      << base::read_file(stage->snapshot_path()).value_or("no snapshot") << " other=" << other
      << " front=" << front << " active=" << client.active();
  EXPECT_TRUE(client.viewable(ours));

  stage->restore();
  EXPECT_TRUE(eventually([&] { return client.viewable(other) && client.viewable(front); }));
  EXPECT_TRUE(client.viewable(ours));
  EXPECT_FALSE(fs::exists(stage->snapshot_path()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pivra::recording_stage
