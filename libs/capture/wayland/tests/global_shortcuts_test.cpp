// Global shortcuts through the desktop portal's GlobalShortcuts, against a
// fake portal on a private message bus of the test's own: the session it
// opens, the shortcuts it binds (the settings' chords as preferred
// triggers), the presses of its session handed back as actions, the presses
// of other sessions not, the session closed with the binding; and no binding
// where the bus has no such portal.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capture/backends/backend.h"
#include "capture/wayland/global_shortcuts.h"

extern char** environ;

namespace pivra::capture::portal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = 10s) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A message bus of the test's own, the session bus of this process while it lives.
class PrivateBus {
 public:
  PrivateBus() {
    dir_ = fs::temp_directory_path() / fmt::format("pivra-bus-{}", ::getpid());
    fs::create_directories(dir_);
    std::ofstream(dir_ / "bus.conf") << fmt::format(
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)",
        dir_.string());
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), config.data(), nullptr};
    if (::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
    if (const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS")) was_ = was;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    if (was_) ::setenv("DBUS_SESSION_BUS_ADDRESS", was_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid_ > 0) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool up() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> was_;
};

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session"><method name="Close"/></interface>
</node>)xml";

// The desktop's portal as the test plays it, on a thread of its own.
class FakePortal {
 public:
  struct Bound {
    std::string id, description, trigger;
    bool operator==(const Bound&) const = default;
  };

  explicit FakePortal(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    eventually([&] { return named_.load(); });
  }
  ~FakePortal() {
    stop_.store(true);
    if (context_) g_main_context_wakeup(context_);
    thread_.join();
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool named() const { return named_.load(); }
  std::vector<Bound> bound() const {
    std::lock_guard lock(mutex_);
    return bound_;
  }
  std::string session() const {
    std::lock_guard lock(mutex_);
    return session_;
  }
  int closes() const { return closes_.load(); }
  // A press of `id` in `session` (this session's when empty).
  void press(const std::string& id, std::string session = {}) {
    if (session.empty()) session = this->session();
    GError* raw = nullptr;
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), std::uint64_t{0},
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  &raw);
    if (raw) g_error_free(raw);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static std::string token_of(GVariant* options, const char* key) {
    const char* token = "t";
    g_variant_lookup(options, key, "&s", &token);
    return token;
  }
  static std::string sender_part(const char* sender) {
    std::string out;
    for (const char* p = sender + (sender[0] == ':' ? 1 : 0); *p; ++p) out += *p == '.' ? '_' : *p;
    return out;
  }
  void respond(const std::string& request, GVariant* results) {
    g_dbus_connection_emit_signal(bus_, nullptr, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, results), nullptr);
  }

  void call(const char* sender, const char* path, const char* iface, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation) {
    if (std::string_view(iface) == "org.freedesktop.portal.Session") {
      ++closes_;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    (void)path;
    const std::string who = sender_part(sender);
    if (std::string_view(method) == "CreateSession") {
      GVariant* options = g_variant_get_child_value(params, 0);
      const std::string request = "/org/freedesktop/portal/desktop/request/" + who + "/" + token_of(options, "handle_token");
      const std::string session =
          "/org/freedesktop/portal/desktop/session/" + who + "/" + token_of(options, "session_handle_token");
      g_variant_unref(options);
      {
        std::lock_guard lock(mutex_);
        session_ = session;
      }
      g_dbus_connection_register_object(bus_, session.c_str(), info_->interfaces[1], &vtable_, this, nullptr, nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
      respond(request, g_variant_builder_end(&results));
    } else if (std::string_view(method) == "BindShortcuts") {
      GVariant* list = g_variant_get_child_value(params, 1);
      GVariant* options = g_variant_get_child_value(params, 3);
      const std::string request = "/org/freedesktop/portal/desktop/request/" + who + "/" + token_of(options, "handle_token");
      {
        std::lock_guard lock(mutex_);
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
          const char* description = "";
          const char* trigger = "";
          g_variant_lookup(props, "description", "&s", &description);
          g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
          bound_.push_back({id, description, trigger});
          g_variant_unref(props);
        }
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "shortcuts", list);
      respond(request, g_variant_builder_end(&results));
      g_variant_unref(list);
      g_variant_unref(options);
    }
  }

  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    context_ = context;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    vtable_.method_call = [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
      static_cast<FakePortal*>(self)->call(sender, path, iface, method, params, invocation);
    };
    vtable_.get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer) -> GVariant* {
      return std::string_view(name) == "version" ? g_variant_new_uint32(1) : nullptr;
    };
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info_->interfaces[0], &vtable_, this,
                                      nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned), named_.store(true);
    while (!stop_.load()) g_main_context_iteration(context, TRUE);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::atomic<bool> stop_{false}, named_{false};
  std::atomic<int> closes_{0};
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  GDBusInterfaceVTable vtable_{};
  mutable std::mutex mutex_;
  std::vector<Bound> bound_;
  std::string session_;
};

TEST(PortalTriggerTest, ChordsOfTheSettingsAreThePortalsTriggers) {
  struct Case {
    const char* spec;
    std::optional<std::string> trigger;
  } const cases[] = {
      {"shift-cmd-4", "CTRL+SHIFT+4"},
      {"cmd-alt-a", "CTRL+ALT+a"},
      {"ctrl-shift-f5", "SHIFT+LOGO+F5"},
      {"cmd-page_up", "CTRL+Page_Up"},
      {"shift-cmd-esc", "CTRL+SHIFT+Escape"},
      {"double-shift", std::nullopt},  // no desktop binds a double tap
      {"no such key", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(portal_trigger(c.spec), c.trigger) << c.spec;
}

TEST(GlobalShortcutsTest, TheChordsAreBoundThroughThePortalAndItsPressesComeBack) {
  PrivateBus bus;
  ASSERT_TRUE(bus.up());
  FakePortal fake(bus.address());
  ASSERT_TRUE(fake.named());

  // Through the back end, as the application binds them: the actions of the
  // hotkey table, a double tap left out.
  std::mutex mutex;
  std::vector<std::uint8_t> hits;
  auto binding = backend::of(backend::Kind::Wayland)
                     .bind_shortcuts({{"shift-cmd-4", 0}, {"shift-cmd-3", 1}, {"double-shift", 4}, {"shift-cmd-r", 16}},
                                     [&](std::uint8_t action) {
                                       std::lock_guard lock(mutex);
                                       hits.push_back(action);
                                     });
  ASSERT_NE(binding, nullptr);
  ASSERT_TRUE(eventually([&] { return fake.bound().size() == 3; }));
  EXPECT_EQ(fake.bound(), (std::vector<FakePortal::Bound>{{"0", "Capture an area", "CTRL+SHIFT+4"},
                                                         {"1", "Capture the full screen", "CTRL+SHIFT+3"},
                                                         {"16", "Recording shortcut 16", "CTRL+SHIFT+r"}}));
  // Presses of this session come back, in order; those of another session
  // and ids that are no action do not (sent first, they would be first).
  fake.press("0", "/org/freedesktop/portal/desktop/session/someone/else");
  fake.press("not a number");
  fake.press("1");
  fake.press("16");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return hits.size() >= 2;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(hits, (std::vector<std::uint8_t>{1, 16}));
  }
  // Unbound with the binding: the portal's session is closed.
  binding.reset();
  EXPECT_TRUE(eventually([&] { return fake.closes() == 1; }));
}

TEST(GlobalShortcutsTest, WithoutTheirPortalNothingIsBound) {
  PrivateBus bus;
  ASSERT_TRUE(bus.up());
  EXPECT_EQ(backend::of(backend::Kind::Wayland).bind_shortcuts({{"shift-cmd-4", 0}}, [](std::uint8_t) {}), nullptr);
  EXPECT_FALSE(backend::of(backend::Kind::Wayland).hotkeys_unavailable().empty());
  // Asked directly, the session says it could not bind.
  auto session = GlobalShortcutsSession::start({{"0", "Capture an area", "CTRL+SHIFT+4"}}, [](const std::string&) {});
  EXPECT_FALSE(session->wait_bound());
}

}  // namespace
}  // namespace pivra::capture::portal
