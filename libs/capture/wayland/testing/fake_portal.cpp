#include "capture/wayland/testing/fake_portal.h"

#include <gio/gio.h>

#include <condition_variable>
#include <utility>
#include <string_view>

#include <fmt/format.h>

#include "base/testing/wait_for.h"

namespace pivra::capture::testing {

namespace {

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
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
  </interface>
</node>)xml";

constexpr const char* kPath = "/org/freedesktop/portal/desktop";

std::string token_of(GVariant* options, const char* key) {
  const char* token = "t";
  g_variant_lookup(options, key, "&s", &token);
  return token;
}

// The unique name as request and session paths spell it.
std::string sender_part(const char* sender) {
  std::string out;
  for (const char* p = sender + (sender[0] == ':' ? 1 : 0); *p; ++p) out += *p == '.' ? '_' : *p;
  return out;
}

}  // namespace

struct FakeShortcutsPortal::Bus {
  FakeShortcutsPortal* self = nullptr;
  std::atomic<GMainContext*> context{nullptr};  // while it is run
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* info = nullptr;
  GDBusInterfaceVTable vtable{};
  std::mutex hung_mutex;
  std::condition_variable hung_wake;

  void respond(const std::string& request, std::uint32_t code, GVariant* results) {
    g_dbus_connection_emit_signal(connection, nullptr, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  void call(const char* sender, const char* iface, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation) {
    if (std::string_view(iface) == "org.freedesktop.portal.Session") {
      ++self->closes_;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const std::string who = sender_part(sender);
    if (std::string_view(method) == "CreateSession") {
      GVariant* options = g_variant_get_child_value(params, 0);
      const std::string request = fmt_path("request", who, token_of(options, "handle_token"));
      const std::string session = fmt_path("session", who, token_of(options, "session_handle_token"));
      g_variant_unref(options);
      const guint object = g_dbus_connection_register_object(connection, session.c_str(), info->interfaces[1],
                                                             &vtable, this, nullptr, nullptr);
      {
        std::lock_guard lock(self->mutex_);
        self->session_ = session;
        self->session_object_ = object;
      }
      ++self->sessions_;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
      respond(request, 0, g_variant_builder_end(&results));
    } else if (std::string_view(method) == "BindShortcuts") {
      GVariant* list = g_variant_get_child_value(params, 1);
      GVariant* options = g_variant_get_child_value(params, 3);
      const std::string request = fmt_path("request", who, token_of(options, "handle_token"));
      {
        std::lock_guard lock(self->mutex_);
        self->bound_.clear();
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
          const char* description = "";
          const char* trigger = "";
          g_variant_lookup(props, "description", "&s", &description);
          g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
          self->bound_.push_back({id, description, trigger});
          g_variant_unref(props);
        }
      }
      ++self->binds_;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      if (const auto answer = self->options_.bind_answer) {
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (*answer == 0) g_variant_builder_add(&results, "{sv}", "shortcuts", list);
        respond(request, *answer, g_variant_builder_end(&results));
      }
      g_variant_unref(list);
      g_variant_unref(options);
    }
  }

  static std::string fmt_path(std::string_view kind, const std::string& who, const std::string& token) {
    // One format rather than a chain of +: GCC 12 takes the chain's moved
    // strings for writes out of bounds (-Warray-bounds) when it inlines them.
    return fmt::format("{}/{}/{}/{}", kPath, kind, who, token);
  }
};

FakeShortcutsPortal::FakeShortcutsPortal(const std::string& address, Options options)
    : options_(options), bus_(std::make_unique<Bus>()) {
  bus_->self = this;
  thread_ = std::thread([this, address] { run(address); });
  (void)pivra::testing::wait_for([&] { return named_.load(); }, std::chrono::seconds(10));
}

FakeShortcutsPortal::~FakeShortcutsPortal() {
  {
    std::lock_guard lock(bus_->hung_mutex);
    stop_.store(true);
  }
  bus_->hung_wake.notify_all();
  if (GMainContext* context = bus_->context.load()) g_main_context_wakeup(context);
  thread_.join();
}

std::vector<FakeShortcutsPortal::Bound> FakeShortcutsPortal::bound() const {
  std::lock_guard lock(mutex_);
  return bound_;
}

std::string FakeShortcutsPortal::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void FakeShortcutsPortal::press(const std::string& id, std::string session) {
  if (session.empty()) session = this->session();
  GError* raw = nullptr;
  g_dbus_connection_emit_signal(bus_->connection, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts",
                                "Activated",
                                g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), std::uint64_t{0},
                                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                &raw);
  if (raw) g_error_free(raw);
  g_dbus_connection_flush_sync(bus_->connection, nullptr, nullptr);
}

void FakeShortcutsPortal::close_session() {
  std::string session;
  guint object = 0;
  {
    std::lock_guard lock(mutex_);
    session = session_;
    object = std::exchange(session_object_, 0u);
  }
  if (object != 0) g_dbus_connection_unregister_object(bus_->connection, object);
  GError* raw = nullptr;
  g_dbus_connection_emit_signal(bus_->connection, nullptr, session.c_str(), "org.freedesktop.portal.Session", "Closed",
                                g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                &raw);
  if (raw) g_error_free(raw);
  g_dbus_connection_flush_sync(bus_->connection, nullptr, nullptr);
}

void FakeShortcutsPortal::run(const std::string& address) {
  Bus& b = *bus_;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  b.connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  b.info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  b.vtable.method_call = [](GDBusConnection*, const gchar* sender, const gchar*, const gchar* iface,
                            const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<Bus*>(data)->call(sender, iface, method, params, invocation);
  };
  b.vtable.get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                             gpointer) -> GVariant* {
    return std::string_view(name) == "version" ? g_variant_new_uint32(1) : nullptr;
  };
  if (b.connection) {
    g_dbus_connection_register_object(b.connection, kPath, b.info->interfaces[0], &b.vtable, &b, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(b.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned), named_.store(true);
    if (options_.hung) {
      // The calls queue on the context, which is never run.
      std::unique_lock lock(b.hung_mutex);
      b.hung_wake.wait(lock, [&] { return stop_.load(); });
    } else {
      b.context.store(context);
      while (!stop_.load()) g_main_context_iteration(context, TRUE);
    }
    g_dbus_connection_flush_sync(b.connection, nullptr, nullptr);
    g_object_unref(b.connection);
  }
  g_dbus_node_info_unref(b.info);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace pivra::capture::testing
