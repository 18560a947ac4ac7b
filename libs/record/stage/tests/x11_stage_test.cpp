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
#include <initializer_list>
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
  void activate(xcb_window_t w) { ask_window_manager(w, "_NET_ACTIVE_WINDOW", {2}); }
  // Raises the window without giving it the focus, as a pager can.
  void raise(xcb_window_t w) {
    ask_window_manager(w, "_NET_RESTACK_WINDOW", {2, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE});
  }

  void close(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
  }
  // Closes them and waits until the window manager has let them go, so
  // that what comes next starts from a desktop without them.
  void close_all(const std::vector<xcb_window_t>& windows);

  // Of `these`, those the window manager manages, bottom of the stack first.
  std::vector<xcb_window_t> stacked(const std::vector<xcb_window_t>& these) {
    auto cookie = xcb_get_property(c_, 0, screen_root(), atom("_NET_CLIENT_LIST_STACKING"),
                                   XCB_ATOM_WINDOW, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c_, cookie, nullptr), &free);
    std::vector<xcb_window_t> out;
    if (!r) return out;
    auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
    for (int i = 0, n = xcb_get_property_value_length(r.get()) / 4; i < n; ++i)
      if (std::ranges::find(these, ids[i]) != these.end()) out.push_back(ids[i]);
    return out;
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
  // An EWMH request about `w`: a client message to the root window.
  void ask_window_manager(xcb_window_t w, const char* type, std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(type);
    std::ranges::copy(data, ev.data.data32);
    xcb_send_event(c_, 0, screen_root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }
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

// `f` holds for twenty looks in a row.
bool settled(const std::function<bool()>& f) {
  int in_a_row = 0;
  return eventually([&] {
    in_a_row = f() ? in_a_row + 1 : 0;
    return in_a_row == 20;
  });
}

void TestClient::close_all(const std::vector<xcb_window_t>& windows) {
  for (xcb_window_t w : windows) close(w);
  EXPECT_TRUE(eventually([&] { return std::ranges::none_of(windows, [&](xcb_window_t w) { return managed(w); }); }));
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
  std::optional<WindowId> active_window() override { return x11_window_manager().active_window(); }
  void show_again(const std::vector<WindowId>& bottom_first, std::optional<WindowId> focused) override {
    x11_window_manager().show_again(bottom_first, focused);
  }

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
  client.close_all({other, ours, front});
  fs::remove_all(dir);
}

// The user works in a window that another one stands above. After the take
// that window has the focus again and the windows are stacked as they were;
// a window of ours that opened as the take ended (the editor) keeps the
// focus and the front, and once it closes the focus goes back to the
// user's window.
TEST(X11Stage, TheFocusGoesBackToTheWindowTheUserWorkedInAndTheStackStaysAsItWas) {
  // One client for both: a new connection would take the same window ids
  // while the window manager may still be letting go of the old windows.
  TestClient client;
  ASSERT_TRUE(client.ok()) << "no X server at DISPLAY";
  for (const bool ours_first : {false, true}) {
    SCOPED_TRACE(ours_first ? "a window of ours opened before the restore" : "no window of ours");
    const xcb_window_t bottom = client.open(1);
    const xcb_window_t worked_in = client.open(2);
    const xcb_window_t above = client.open(3);
    const std::vector<xcb_window_t> theirs{bottom, worked_in, above};
    ASSERT_TRUE(eventually([&] { return std::ranges::all_of(theirs, [&](auto w) { return client.managed(w); }); }));
    // One request at a time, each asked again only while it is not seen
    // through, until the desktop stays so: the window manager may still
    // move the focus as it lets go of another test's windows, and a
    // request on its way as the stage lists the windows would change them
    // under it.
    ASSERT_TRUE(settled([&] {
      if (client.active() != worked_in) return client.activate(worked_in), false;
      if (client.stacked(theirs) != theirs) return client.raise(above), false;
      return true;
    })) << "active " << client.active();

    const fs::path dir = fs::temp_directory_path() /
                         ("pivra-x11-stage-focus-" + std::to_string(::getpid()) + (ours_first ? "-ours" : ""));
    fs::remove_all(dir);
    NoTools tools;
    OnlyThese windows(theirs);
    auto stage = Stage::create(dir, tools, windows);
    StageOptions o;
    o.hide_other_apps = true;
    ASSERT_TRUE(stage->apply(o));
    ASSERT_TRUE(eventually([&] { return std::ranges::none_of(theirs, [&](auto w) { return client.viewable(w); }); }));

    xcb_window_t ours = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> all = theirs;
    if (ours_first) {
      ours = client.open(static_cast<std::uint32_t>(::getpid()));
      all.push_back(ours);
      ASSERT_TRUE(settled([&] {
        if (client.active() != ours) return client.activate(ours), false;
        return client.stacked(all) == all;
      }));
    }
    stage->restore();
    EXPECT_TRUE(eventually([&] { return std::ranges::all_of(theirs, [&](auto w) { return client.viewable(w); }); }));
    const xcb_window_t focused = ours_first ? ours : worked_in;
    EXPECT_TRUE(eventually([&] { return client.active() == focused && client.stacked(all) == all; }))
        << "active " << client.active() << ", wanted " << focused << "; stacked "
        << ::testing::PrintToString(client.stacked(all)) << ", wanted " << ::testing::PrintToString(all);
    if (ours_first) {
      client.close(ours);
      EXPECT_TRUE(eventually([&] { return client.active() == worked_in; })) << "active " << client.active();
    }
    client.close_all(theirs);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace pivra::recording_stage
