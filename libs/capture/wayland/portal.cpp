#include "capture/wayland/portal.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/diag.h"
#include "base/release_with.h"
#include "base/replace_file.h"
#include "base/thread_name.h"
#include "capture/hotkey_matcher.h"
#include "capture/wayland/global_shortcuts.h"

namespace pivra::capture::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
// The user may take a while in the desktop's dialog.
constexpr auto kAnswerWait = std::chrono::minutes(5);
constexpr int kCallTimeoutMs = 10'000;

// GLib's objects, each released by its own function.
template <auto release>
using Release = base::ReleaseWith<release>;
using Variant = std::unique_ptr<GVariant, Release<g_variant_unref>>;
using Bus = std::unique_ptr<GDBusConnection, Release<g_object_unref>>;
using Context = std::unique_ptr<GMainContext, Release<g_main_context_unref>>;
using Error = std::unique_ptr<GError, Release<g_error_free>>;

std::string bus_text(GError* e) { return e && e->message ? e->message : "unknown D-Bus error"; }

// Unique names for the request and session handles of this process.
std::string next_token() {
  static std::atomic<std::uint32_t> counter{0};
  return fmt::format("pivra{}_{}", ::getpid(), ++counter);
}

}  // namespace

namespace {
constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// What each portal is called in its errors, and what the user's cancel
// in its dialog declined.
struct PortalWords {
  std::string_view iface, name, declined;
};
constexpr PortalWords kPortalWords[] = {
    {kScreenCast, "screen-sharing",
     "Screen Recording (the screen-sharing request was declined: choose a screen or window when the desktop asks)"},
    {kGlobalShortcuts, "global-shortcuts",
     "Global shortcuts (the request to bind Cobrune's shortcuts was declined in the desktop's dialog)"},
};
const PortalWords& words_of(std::string_view iface) {
  for (const PortalWords& w : kPortalWords)
    if (w.iface == iface) return w;
  return kPortalWords[0];
}
}  // namespace

CaptureError answer_error(Answer answer, std::string_view what, std::string_view iface) {
  const PortalWords& words = words_of(iface);
  if (answer == Answer::Cancelled) return CaptureError::permission_denied(words.declined);
  return CaptureError::other(fmt::format("The desktop's {} portal could not {}", words.name, what));
}

// A private connection to the session bus whose signals are dispatched on
// its own context. Every blocking call gives up once `cancellable` is
// cancelled (from any thread), when it has one.
struct Connection {
  Context context{g_main_context_new()};
  Bus bus;
  std::string sender;  // unique name as the request paths spell it
  GCancellable* cancellable = nullptr;  // not owned

  static CaptureResult<Connection> open(GCancellable* cancellable = nullptr) {
    Connection c;
    c.cancellable = cancellable;
    Error error;
    GError* raw = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &raw);
    if (!address) {
      error.reset(raw);
      return std::unexpected(CaptureError::other("No session bus to reach the desktop portal", bus_text(raw)));
    }
    g_main_context_push_thread_default(c.context.get());
    c.bus.reset(g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &raw));
    g_main_context_pop_thread_default(c.context.get());
    g_free(address);
    if (!c.bus) {
      error.reset(raw);
      return std::unexpected(CaptureError::other("The session bus refused the connection", bus_text(raw)));
    }
    g_dbus_connection_set_exit_on_close(c.bus.get(), FALSE);
    std::string unique = g_dbus_connection_get_unique_name(c.bus.get());
    for (char ch : unique.substr(unique.starts_with(':') ? 1 : 0)) c.sender += ch == '.' ? '_' : ch;
    return c;
  }

  bool cancelled() const { return cancellable && g_cancellable_is_cancelled(cancellable); }

  // A plain method call on the portal object.
  CaptureResult<Variant> call(const char* iface, const char* method, GVariant* args, const GVariantType* reply) {
    GError* raw = nullptr;
    Variant out{g_dbus_connection_call_sync(bus.get(), kPortal, kPortalPath, iface, method, args, reply,
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable, &raw)};
    if (!out) {
      Error error{raw};
      return std::unexpected(CaptureError::other(fmt::format("{}.{} failed", iface, method), bus_text(raw)));
    }
    return out;
  }

  // Sleeps on the context (its signals handled) until `done()`, the
  // deadline or the cancel.
  template <class Done>
  void wait_until(Done&& done, std::optional<std::chrono::milliseconds> limit) {
    bool timed_out = false;
    std::unique_ptr<GSource, Release<g_source_unref>> timeout{limit ? g_timeout_source_new(guint(limit->count()))
                                                                    : nullptr};
    if (timeout) {
      g_source_set_callback(
          timeout.get(),
          [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &timed_out, nullptr);
      g_source_attach(timeout.get(), context.get());
    }
    // A cancel from another thread wakes the context (a wake-up sent before
    // the context sleeps ends its next sleep). Not a cancellable source:
    // GLib leaks one that is disposed while another thread cancels.
    const gulong woken =
        cancellable ? g_cancellable_connect(cancellable,
                                            G_CALLBACK(+[](GCancellable*, gpointer context) {
                                              g_main_context_wakeup(static_cast<GMainContext*>(context));
                                            }),
                                            context.get(), nullptr)
                    : 0;
    while (!done() && !timed_out && !cancelled()) g_main_context_iteration(context.get(), TRUE);
    if (timeout) g_source_destroy(timeout.get());
    // Waits for a handler running in the cancelling thread.
    if (woken) g_cancellable_disconnect(cancellable, woken);
  }

  // Calls a method that answers through a Request object and waits for its
  // Response. `args` is built around the handle token.
  CaptureResult<Variant> request(const char* method, std::string_view what,
                                 const std::function<GVariant*(const std::string& token)>& args,
                                 const char* iface = kScreenCast) {
    const std::string token = next_token();
    const std::string path = fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
    struct Reply {
      bool done = false;
      std::uint32_t code = 2;
      Variant results;
    } reply;
    // Subscribed before the call, so a quick answer is not missed.
    g_main_context_push_thread_default(context.get());
    const guint id = g_dbus_connection_signal_subscribe(
        bus.get(), kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          GVariant* results = nullptr;
          g_variant_get(params, "(u@a{sv})", &r->code, &results);
          r->results.reset(results);
          r->done = true;
        },
        &reply, nullptr);
    g_main_context_pop_thread_default(context.get());
    // NO_MATCH_RULE above: the rule is added here, scoped to this request's path.
    const std::string rule = fmt::format(
        "type='signal',sender='{}',interface='org.freedesktop.portal.Request',member='Response',path='{}'", kPortal,
        path);
    (void)call_bus("AddMatch", rule);

    auto handle = call(iface, method, args(token), G_VARIANT_TYPE("(o)"));
    if (handle) wait_until([&] { return reply.done; }, kAnswerWait);
    g_dbus_connection_signal_unsubscribe(bus.get(), id);
    if (!cancelled()) (void)call_bus("RemoveMatch", rule);  // else the connection goes, and its rules with it
    if (!handle) return std::unexpected(handle.error());
    if (!reply.done && cancelled()) return std::unexpected(CaptureError::cancelled());
    if (!reply.done) return std::unexpected(CaptureError::other(fmt::format("The desktop portal did not answer {}", method)));
    if (reply.code != 0) return std::unexpected(answer_error(Answer(reply.code), what, iface));
    return std::move(reply.results);
  }

  bool call_bus(const char* method, const std::string& rule) {
    GError* raw = nullptr;
    Variant out{g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", method, g_variant_new("(s)", rule.c_str()),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable, &raw)};
    if (raw) g_error_free(raw);
    return bool(out);
  }

  std::uint32_t property_u32(const char* name, const char* iface = kScreenCast) {
    auto out = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                    G_VARIANT_TYPE("(v)"));
    if (!out) return 0;
    GVariant* inner = nullptr;
    g_variant_get(out->get(), "(v)", &inner);
    Variant value{inner};
    return g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(inner) : 0;
  }

  // Closes a portal session without waiting for the answer (the desktop
  // may not give one); the message is out once this returns.
  void close_session(const std::string& session) {
    std::unique_ptr<GDBusMessage, Release<g_object_unref>> message{
        g_dbus_message_new_method_call(kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close")};
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    if (g_dbus_connection_send_message(bus.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr))
      g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  }
};

struct ScreenCastSession::State {
  Connection connection;
  std::string session;  // object path of the portal's session
  std::vector<StreamInfo> streams;
  std::optional<std::string> restore_token;
  std::uint32_t cursor_mode = 0;

  ~State() {
    if (session.empty() || !connection.bus) return;
    GError* raw = nullptr;
    Variant out{g_dbus_connection_call_sync(connection.bus.get(), kPortal, session.c_str(),
                                            "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw)};
    if (raw) g_error_free(raw);
  }
};

std::string_view cursor_mode_name(std::uint32_t mode) {
  static constexpr std::pair<std::uint32_t, std::string_view> kNames[] = {
      {kCursorHidden, "hidden"}, {kCursorEmbedded, "embedded"}, {kCursorMetadata, "metadata"}};
  for (const auto& [bit, name] : kNames)
    if (mode == bit) return name;
  return "as the portal likes";  // none asked
}

std::uint32_t cursor_mode_for(std::uint32_t available, PointerInStream pointer) {
  if (pointer == PointerInStream::LeftOut) {
    // Metadata keeps it out of the pixels too.
    for (const std::uint32_t mode : {kCursorHidden, kCursorMetadata})
      if (available & mode) return mode;
    return 0;
  }
  // Metadata keeps the pointer out of the pixels and gives its position; else draw it in.
  for (const std::uint32_t mode : {kCursorMetadata, kCursorEmbedded})
    if (available & mode) return mode;
  return 0;
}

PortalInfo ScreenCastSession::probe() {
  auto connection = Connection::open();
  if (!connection) return {};
  return {connection->property_u32("version"), connection->property_u32("AvailableSourceTypes"),
          connection->property_u32("AvailableCursorModes")};
}

CaptureResult<ScreenCastSession> ScreenCastSession::open(const ScreenCastChoice& choice) {
  auto connection = Connection::open();
  if (!connection) return std::unexpected(connection.error());
  auto state = std::make_unique<State>();
  state->connection = std::move(*connection);
  auto& c = state->connection;
  const std::uint32_t version = c.property_u32("version");
  if (version == 0) {
    return std::unexpected(CaptureError::permission_denied(
        "Screen Recording (this Wayland desktop offers no screen-sharing portal: install "
        "xdg-desktop-portal and the portal of your desktop, then try again)"));
  }
  const std::uint32_t modes = c.property_u32("AvailableCursorModes");
  if (!(c.property_u32("AvailableSourceTypes") & std::uint32_t(choice.kind))) {
    return std::unexpected(CaptureError::target_unavailable(
        choice.kind == SourceKind::Window
            ? "This desktop's screen-sharing portal cannot share single windows: record the display or an area"
            : "This desktop's screen-sharing portal cannot share whole screens"));
  }

  auto created = c.request("CreateSession", "open a session", [&](const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    return g_variant_new("(a{sv})", &options);
  });
  if (!created) return std::unexpected(created.error());
  const char* session = nullptr;
  if (!g_variant_lookup(created->get(), "session_handle", "&s", &session) || !session) {
    return std::unexpected(CaptureError::other("The desktop portal opened no screen-sharing session"));
  }
  state->session = session;

  state->cursor_mode = cursor_mode_for(modes, choice.pointer);
  auto selected = c.request("SelectSources", "offer the sources", [&](const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(std::uint32_t(choice.kind)));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (state->cursor_mode) {
      g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(state->cursor_mode));
    }
    if (version >= 4) {
      g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(2));  // until revoked
      if (choice.restore_token && !choice.restore_token->empty()) {
        g_variant_builder_add(&options, "{sv}", "restore_token",
                              g_variant_new_string(choice.restore_token->c_str()));
      }
    }
    return g_variant_new("(oa{sv})", state->session.c_str(), &options);
  });
  if (!selected) return std::unexpected(selected.error());

  auto started = c.request("Start", "start the stream", [&](const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return g_variant_new("(osa{sv})", state->session.c_str(), "", &options);
  });
  if (!started) return std::unexpected(started.error());
  if (const char* restore = nullptr; g_variant_lookup(started->get(), "restore_token", "&s", &restore) && restore) {
    state->restore_token = restore;
  }
  GVariant* streams_raw = g_variant_lookup_value(started->get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
  Variant streams{streams_raw};
  if (streams) {
    GVariantIter iter;
    g_variant_iter_init(&iter, streams.get());
    std::uint32_t node = 0;
    GVariant* props_raw = nullptr;
    while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &props_raw)) {
      Variant props{props_raw};
      StreamInfo info{node};
      g_variant_lookup(props.get(), "position", "(ii)", &info.x, &info.y);
      std::int32_t w = 0, h = 0;
      if (g_variant_lookup(props.get(), "size", "(ii)", &w, &h) && w > 0 && h > 0) {
        info.width = std::uint32_t(w), info.height = std::uint32_t(h);
      }
      state->streams.push_back(info);
    }
  }
  if (state->streams.empty()) {
    return std::unexpected(CaptureError::target_unavailable("The desktop portal started no stream"));
  }
  const StreamInfo& first = state->streams.front();
  diag::log(fmt::format("screen cast: started, pointer {} (offered {}), stream at {},{} size {}x{}",
                        cursor_mode_name(state->cursor_mode), modes, first.x, first.y, first.width, first.height));
  return ScreenCastSession(std::move(state));
}

ScreenCastSession::ScreenCastSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreenCastSession::ScreenCastSession(ScreenCastSession&&) noexcept = default;
ScreenCastSession& ScreenCastSession::operator=(ScreenCastSession&&) noexcept = default;
ScreenCastSession::~ScreenCastSession() = default;

const std::vector<StreamInfo>& ScreenCastSession::streams() const { return state_->streams; }
const std::optional<std::string>& ScreenCastSession::restore_token() const { return state_->restore_token; }
std::uint32_t ScreenCastSession::cursor_mode() const { return state_->cursor_mode; }

CaptureResult<base::UniqueFd> ScreenCastSession::open_pipewire_remote() {
  GUnixFDList* fds_raw = nullptr;
  GError* raw = nullptr;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  Variant out{g_dbus_connection_call_with_unix_fd_list_sync(
      state_->connection.bus.get(), kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", state_->session.c_str(), &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &fds_raw, nullptr, &raw)};
  std::unique_ptr<GUnixFDList, Release<g_object_unref>> fds{fds_raw};
  if (!out) {
    Error error{raw};
    return std::unexpected(CaptureError::other("The desktop portal gave no PipeWire connection", bus_text(raw)));
  }
  gint32 index = -1;
  g_variant_get(out.get(), "(h)", &index);
  const int fd = fds ? g_unix_fd_list_get(fds.get(), index, nullptr) : -1;
  if (fd < 0) return std::unexpected(CaptureError::other("The desktop portal gave no PipeWire connection"));
  return base::UniqueFd(fd);
}

namespace memory {
namespace {

std::optional<std::filesystem::path> folder() {
  auto log = diag::log_path();  // …/cobrune/logs/cobrune.log
  if (!log) return std::nullopt;
  return log->parent_path().parent_path() / "screencast";
}

std::string_view kind_name(SourceKind kind) { return kind == SourceKind::Window ? "window" : "monitor"; }

// "monitor", or "monitor@DP-2" for a display's own: its name kept to
// letters, digits, '-' and '_', so that it stays one file name.
std::string stem(SourceKind kind, std::string_view display) {
  std::string out(kind_name(kind));
  if (display.empty()) return out;
  out += '@';
  for (const char c : display) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  return out;
}

std::optional<std::filesystem::path> file(SourceKind kind, std::string_view suffix, std::string_view display = {}) {
  auto dir = folder();
  if (!dir) return std::nullopt;
  return *dir / fmt::format("{}.{}", stem(kind, display), suffix);
}

}  // namespace

std::optional<std::string> restore_token(SourceKind kind, std::string_view display) {
  auto path = file(kind, "token", display);
  if (!path) return std::nullopt;
  auto text = base::read_file(*path, {.max_bytes = 4096});
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

namespace {

// Keeps `kept` with `bytes` and drops `dropped`.
void keep_answer(const std::optional<std::filesystem::path>& keep, const std::optional<std::filesystem::path>& drop,
                 std::string_view bytes) {
  if (!keep || !drop) return;
  std::error_code ec;
  std::filesystem::remove(*drop, ec);
  std::filesystem::create_directories(keep->parent_path(), ec);
  // The token skips the desktop's question for this user alone.
  base::ReplaceOptions options;
  options.new_file_mode = 0600;
  if (auto r = base::replace_file(*keep, bytes, options); !r) diag::warn(r.error().message());
}

}  // namespace

// The portal hands out a new token each time; an empty file still says "granted".
void remember(SourceKind kind, const std::optional<std::string>& token, std::string_view display) {
  keep_answer(file(kind, "token", display), file(kind, "denied"), token.value_or(""));
}

void remember_denied(SourceKind kind, std::string_view display) {
  keep_answer(file(kind, "denied"), file(kind, "token", display), "");
}

Remembered last_answer(SourceKind kind) {
  std::error_code ec;
  if (auto dir = folder()) {
    const std::string own = std::string(kind_name(kind));
    for (const auto& entry : std::filesystem::directory_iterator(*dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".token" && (name.starts_with(own + ".") || name.starts_with(own + "@")))
        return Remembered::Granted;
    }
  }
  if (auto path = file(kind, "denied"); path && std::filesystem::exists(*path, ec)) return Remembered::Denied;
  return Remembered::NotAsked;
}

}  // namespace memory

CaptureResult<ScreenCastSession> open_remembered(SourceKind kind, PointerInStream pointer, std::string_view display,
                                                 Choice choice) {
  auto token = choice == Choice::Kept ? memory::restore_token(kind, display) : std::nullopt;
  auto session = ScreenCastSession::open({kind, std::move(token), pointer});
  if (!session) {
    if (session.error().kind() == CaptureError::Kind::PermissionDenied) memory::remember_denied(kind, display);
    return session;
  }
  memory::remember(kind, session->restore_token(), display);
  return session;
}

// ---------------------------------------------------------------- global shortcuts

namespace {
// The key of a shortcut spec by its X keysym name, as the portal's triggers
// spell keys: letters and digits as they are, the rest by name.
std::string keysym_name(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"return", "Return"},     {"tab", "Tab"},          {"space", "space"},       {"delete", "BackSpace"},
      {"fwd_delete", "Delete"}, {"escape", "Escape"},    {"home", "Home"},         {"end", "End"},
      {"pageup", "Page_Up"},    {"pagedown", "Page_Down"}, {"left", "Left"},        {"right", "Right"},
      {"up", "Up"},             {"down", "Down"},        {"esc", "Escape"},        {"enter", "Return"},  {"=", "equal"},           {"-", "minus"},
      {"[", "bracketleft"},     {"]", "bracketright"},   {"'", "apostrophe"},      {";", "semicolon"},
      {"\\", "backslash"},      {",", "comma"},          {"/", "slash"},           {".", "period"},
      {"`", "grave"}};
  for (const auto& [name, keysym] : kNamed)
    if (name == key) return std::string(keysym);
  if (key.size() >= 2 && key[0] == 'f') return "F" + std::string(key.substr(1));  // f5: F5
  return std::string(key);
}
}  // namespace

std::optional<std::string> portal_trigger(std::string_view spec) {
  const auto binding = parse_hotkey_spec(spec, 0);
  if (!binding || binding->double_tap || binding->key_codes.size() != 1) return std::nullopt;
  const std::string_view key = hotkey_key_name(binding->key_codes.front());
  if (key.empty()) return std::nullopt;
  // Command is Ctrl on this desktop, Option is Alt, Control is Super.
  std::string out;
  if (binding->modifiers.command) out += "CTRL+";
  if (binding->modifiers.option) out += "ALT+";
  if (binding->modifiers.shift) out += "SHIFT+";
  if (binding->modifiers.control) out += "LOGO+";
  return out + keysym_name(key);
}

std::vector<GlobalShortcut> shortcuts_of(const DesktopShortcuts& shortcuts) {
  std::vector<GlobalShortcut> out;
  for (const DesktopShortcut& s : shortcuts) {
    const std::string id = std::to_string(s.action);
    if (std::ranges::any_of(out, [&](const GlobalShortcut& g) { return g.id == id; })) continue;
    const auto trigger = portal_trigger(s.chord);
    if (!trigger) continue;  // a double tap: no desktop binds one
    out.push_back({id, s.name.empty() ? s.chord : s.name, *trigger});
  }
  return out;
}

struct GlobalShortcutsSession::State {
  std::vector<GlobalShortcut> shortcuts;
  OnActivated on_activated;
  OnState on_state;
  std::unique_ptr<GCancellable, Release<g_object_unref>> cancellable{g_cancellable_new()};
  mutable std::mutex mutex;
  mutable std::condition_variable answered;
  ShortcutsBound state = ShortcutsBound::Asking;  // under the mutex
  std::string session_path;                       // the portal's session, once open (the thread's own)
  std::thread thread;

  void tell(ShortcutsBound now) {
    {
      std::lock_guard lock(mutex);
      state = now;
      answered.notify_all();
    }
    if (on_state) on_state(now);
  }
  // The state a failed request leaves: the user's cancel declines, the rest fails.
  void tell_failed(const CaptureError& error) {
    if (error.kind() == CaptureError::Kind::PermissionDenied) {
      diag::warn(fmt::format("global shortcuts: not bound: {}", error.payload()));
      return tell(ShortcutsBound::Declined);
    }
    diag::warn("global shortcuts: not bound: " + error.message());
    tell(ShortcutsBound::Failed);
  }
  bool stopping() const { return g_cancellable_is_cancelled(cancellable.get()); }
  void run();
  // False once the desktop closed the session itself.
  bool serve(Connection& c, const std::string& session);
};

void GlobalShortcutsSession::State::run() {
  base::set_current_thread_name("pivra-shortcuts");
  auto connection = Connection::open(cancellable.get());
  if (!connection) return stopping() ? void() : tell_failed(connection.error());
  Connection& c = *connection;
  // Asked here rather than by the caller: the call waits on the desktop.
  if (c.property_u32("version", kGlobalShortcuts) == 0) {
    if (stopping()) return;
    diag::warn("global shortcuts: not bound: this desktop has no global-shortcuts portal");
    return tell(ShortcutsBound::NoPortal);
  }
  auto created = c.request(
      "CreateSession", "open a shortcuts session",
      [&](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
        return g_variant_new("(a{sv})", &options);
      },
      kGlobalShortcuts);
  if (!created) return stopping() ? void() : tell_failed(created.error());
  // A string by the portal's word; some portals send an object path.
  Variant handle{g_variant_lookup_value(created->get(), "session_handle", nullptr)};
  if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                   g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
    return tell_failed(CaptureError::other("the desktop portal opened no shortcuts session"));
  }
  const std::string session = g_variant_get_string(handle.get(), nullptr);
  if (serve(c, session)) c.close_session(session);
}

// Binds the shortcuts in `session` and hands on its presses until stopped
// or until the desktop closes the session (its chords then do nothing).
bool GlobalShortcutsSession::State::serve(Connection& c, const std::string& session) {
  // Subscribed before the binding, so that no press is missed. The session
  // is told apart here: a match on the first argument takes strings only,
  // and it is an object path.
  session_path = session;
  bool closed = false;
  g_main_context_push_thread_default(c.context.get());
  const guint closed_id = g_dbus_connection_signal_subscribe(
      c.bus.get(), kPortal, "org.freedesktop.portal.Session", "Closed", session.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
        *static_cast<bool*>(data) = true;
      },
      &closed, nullptr);
  const guint id = g_dbus_connection_signal_subscribe(
      c.bus.get(), kPortal, kGlobalShortcuts, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* of = nullptr;
        const char* shortcut = nullptr;
        g_variant_get_child(params, 0, "&o", &of);
        g_variant_get_child(params, 1, "&s", &shortcut);
        if (of && shortcut && self->session_path == of && !self->stopping()) self->on_activated(shortcut);
      },
      this, nullptr);
  g_main_context_pop_thread_default(c.context.get());

  auto bound = c.request(
      "BindShortcuts", "bind the shortcuts",
      [&](const std::string& token) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const GlobalShortcut& s : shortcuts) {
          GVariantBuilder props;
          g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(s.description.c_str()));
          if (!s.trigger.empty())
            g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(s.trigger.c_str()));
          g_variant_builder_add(&list, "(sa{sv})", s.id.c_str(), &props);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        return g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &list, "", &options);
      },
      kGlobalShortcuts);
  if (bound) {
    diag::log(fmt::format("global shortcuts: {} bound through the desktop portal", shortcuts.size()));
    tell(ShortcutsBound::Bound);
    // Presses until the cancel, which wakes the context, or the session's end.
    c.wait_until([&] { return closed; }, std::nullopt);
    if (closed && !stopping()) {
      // Said as a refusal is: a new session is asked for with the next
      // change of a chord or the next start, as after one.
      diag::warn("global shortcuts: not bound: the desktop closed their session");
      tell(ShortcutsBound::Closed);
    }
  } else if (!stopping()) {
    tell_failed(bound.error());
  }
  g_dbus_connection_signal_unsubscribe(c.bus.get(), id);
  g_dbus_connection_signal_unsubscribe(c.bus.get(), closed_id);
  return !closed;
}

std::unique_ptr<GlobalShortcutsSession> GlobalShortcutsSession::start(std::vector<GlobalShortcut> shortcuts,
                                                                      OnActivated on_activated, OnState on_state) {
  auto state = std::make_shared<State>();
  state->shortcuts = std::move(shortcuts);
  state->on_activated = std::move(on_activated);
  state->on_state = std::move(on_state);
  state->thread = std::thread([s = state.get()] { s->run(); });
  return std::make_unique<GlobalShortcutsSession>(std::move(state));
}

GlobalShortcutsSession::GlobalShortcutsSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

GlobalShortcutsSession::~GlobalShortcutsSession() {
  g_cancellable_cancel(state_->cancellable.get());
  if (state_->thread.joinable()) state_->thread.join();
}

ShortcutsBound GlobalShortcutsSession::state() const {
  std::lock_guard lock(state_->mutex);
  return state_->state;
}

ShortcutsBound GlobalShortcutsSession::wait_answered() const {
  std::unique_lock lock(state_->mutex);
  state_->answered.wait(lock, [&] { return state_->state != ShortcutsBound::Asking; });
  return state_->state;
}

}  // namespace pivra::capture::portal
