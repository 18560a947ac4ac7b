#include "ui/x11_win/sway_ipc.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/diag.h"
#include "base/thread_name.h"
#include "base/unique_fd.h"

namespace pivra::x11_win::sway {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetTree = 4;
constexpr std::uint32_t kGetBindingState = 12;
constexpr std::uint32_t kBindingEvent = 0x80000005u;

base::UniqueFd connect_socket() {
  const char* path = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  if (!path || !*path || std::strlen(path) >= sizeof(address.sun_path)) return {};
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// A message: the magic, the payload's length and the message type (both
// native 32-bit), then the payload.
bool send_message(int fd, std::uint32_t type, std::string_view payload) {
  std::string message(kMagic);
  const std::uint32_t length = std::uint32_t(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  return write_all(fd, message.data(), message.size());
}

struct Message {
  std::uint32_t type = 0;
  std::string payload;
};

// The next message sway sends, in the same framing; none when the socket ends.
std::optional<Message> receive_message(int fd) {
  char header[14];
  if (!read_all(fd, header, sizeof(header)) || std::string_view(header, 6) != kMagic) return std::nullopt;
  Message m;
  std::uint32_t length = 0;
  std::memcpy(&length, header + 6, 4);
  std::memcpy(&m.type, header + 10, 4);
  if (length > (1u << 20)) return std::nullopt;
  m.payload.assign(length, '\0');
  if (!read_all(fd, m.payload.data(), m.payload.size())) return std::nullopt;
  return m;
}

// One message and its answer's payload.
std::optional<std::string> ask(std::uint32_t type, std::string_view payload) {
  const base::UniqueFd fd = connect_socket();
  if (fd.get() < 0 || !send_message(fd.get(), type, payload)) return std::nullopt;
  auto answer = receive_message(fd.get());
  if (!answer) return std::nullopt;
  return std::move(answer->payload);
}

// Whether every result of an answer, each {"success": bool, ...}, is true.
bool succeeded(std::string_view answer) {
  std::string compact;
  std::copy_if(answer.begin(), answer.end(), std::back_inserter(compact), [](char c) { return c != ' '; });
  return compact.find("\"success\":true") != std::string::npos &&
         compact.find("\"success\":false") == std::string::npos;
}

// A title as a regular expression matching it alone, quoted for a criterion.
std::string exactly(std::string_view title) {
  std::string out = "^";
  for (const char c : title) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += "\\\\";
    else if (c == '"') out += '\\';
    out += c;
  }
  return out + "$";
}

// The tiled windows in the layout's order, floating ones left out: sway
// gives a window (a view) a pid, a container of others none.
void collect_tiled(const QJsonObject& node, const QString& app_id, std::vector<TiledWindow>& out) {
  if (node.value("type").toString() == "con" && node.value("pid").isDouble())
    out.push_back({node.value("id").toInteger(), node.value("app_id").toString() == app_id
                                                     ? own_tile_key(node.value("name").toString().toStdString())
                                                     : fmt::format("con {}", node.value("id").toInteger())});
  for (const QJsonValue& child : node.value("nodes").toArray()) collect_tiled(child.toObject(), app_id, out);
}

std::optional<std::vector<TiledWindow>> tiled_windows(std::string_view app_id) {
  const auto answer = ask(kGetTree, "");
  if (!answer) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(answer->data(), qsizetype(answer->size())));
  if (!doc.isObject()) return std::nullopt;
  std::vector<TiledWindow> out;
  collect_tiled(doc.object(), QString::fromUtf8(app_id.data(), qsizetype(app_id.size())), out);
  return out;
}

// The windows of other processes over (x, y) in `node` and below, floating
// ones apart, each list in drawing order.
void collect_at(const QJsonObject& node, double x, double y, int except_pid, bool floating,
                std::vector<std::int64_t>& tiled, std::vector<std::int64_t>& floating_out) {
  const QJsonObject rect = node.value("rect").toObject();
  const double left = rect.value("x").toDouble(), top = rect.value("y").toDouble();
  const bool over = x >= left && x < left + rect.value("width").toDouble() && y >= top &&
                    y < top + rect.value("height").toDouble();
  const QJsonValue pid = node.value("pid");
  if (over && pid.isDouble() && pid.toInt() != except_pid && node.value("visible").toBool(false))
    (floating ? floating_out : tiled).push_back(node.value("id").toInteger());
  for (const QJsonValue& child : node.value("nodes").toArray())
    collect_at(child.toObject(), x, y, except_pid, floating, tiled, floating_out);
  for (const QJsonValue& child : node.value("floating_nodes").toArray())
    collect_at(child.toObject(), x, y, except_pid, true, tiled, floating_out);
}

}  // namespace

bool available() { return connect_socket().get() >= 0; }

std::optional<std::int64_t> window_in_tree(std::string_view tree, double x, double y, int except_pid) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(tree.data(), qsizetype(tree.size())));
  if (!doc.isObject()) return std::nullopt;
  std::vector<std::int64_t> tiled, floating;
  collect_at(doc.object(), x, y, except_pid, false, tiled, floating);
  if (!floating.empty()) return floating.back();
  if (!tiled.empty()) return tiled.back();
  return std::nullopt;
}

bool focus_window_at(double x, double y) {
  const auto tree = ask(kGetTree, "");
  if (!tree) return false;
  const auto id = window_in_tree(*tree, x, y, int(::getpid()));
  return id && run(fmt::format("[con_id={}] focus", *id));
}

std::string own_tile_key(std::string_view title) { return fmt::format("own {}", title); }

std::optional<std::vector<std::string>> tile_order(std::string_view app_id) {
  const auto windows = tiled_windows(app_id);
  if (!windows) return std::nullopt;
  std::vector<std::string> out;
  for (const TiledWindow& w : *windows) out.push_back(w.key);
  return out;
}

std::vector<std::string> reorder_commands(const std::vector<TiledWindow>& now, const std::vector<std::string>& keys) {
  const auto once_in = [](const auto& list, const std::string& key, auto key_of) {
    return std::count_if(list.begin(), list.end(), [&](const auto& e) { return key_of(e) == key; }) == 1;
  };
  const auto own = [](const std::string& k) -> const std::string& { return k; };
  const auto window_key = [](const TiledWindow& w) -> const std::string& { return w.key; };
  // The tiles that can be told apart, in the order wanted and as they are.
  std::vector<std::string> wanted;
  for (const std::string& k : keys)
    if (once_in(keys, k, own) && once_in(now, k, window_key)) wanted.push_back(k);
  std::vector<TiledWindow> slots;
  for (const TiledWindow& w : now)
    if (std::find(wanted.begin(), wanted.end(), w.key) != wanted.end()) slots.push_back(w);
  // The i-th of those slots takes the i-th wanted tile; a swap exchanges two places.
  std::vector<std::string> commands;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (slots[i].key == wanted[i]) continue;
    const auto there = std::find_if(slots.begin() + std::ptrdiff_t(i) + 1, slots.end(),
                                    [&](const TiledWindow& w) { return w.key == wanted[i]; });
    commands.push_back(fmt::format("[con_id={}] swap container with con_id {}", slots[i].id, there->id));
    std::swap(slots[i].key, there->key);
    std::swap(slots[i].id, there->id);
  }
  return commands;
}

void restore_tile_order_when_mapped(std::string app_id, std::vector<std::string> keys) {
  const std::string own_prefix = own_tile_key("");
  // One tile has no order to lose, and other applications' alone lost none.
  if (keys.size() < 2 || std::none_of(keys.begin(), keys.end(), [&](const std::string& k) {
        return k.starts_with(own_prefix);
      }))
    return;
  std::thread([app_id = std::move(app_id), keys = std::move(keys), own_prefix] {
    base::set_current_thread_name("pivra-tiles");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (true) {
      // Ours come back; another application's window that closed meanwhile is not waited for.
      const auto now = tiled_windows(app_id);
      const bool all_back = now && std::all_of(keys.begin(), keys.end(), [&](const std::string& k) {
        return !k.starts_with(own_prefix) ||
               std::any_of(now->begin(), now->end(), [&](const TiledWindow& w) { return w.key == k; });
      });
      if (all_back) {
        for (const std::string& command : reorder_commands(*now, keys))
          if (!run(command)) diag::log(fmt::format("sway: '{}' failed", command));
        return;
      }
      if (std::chrono::steady_clock::now() > until) {
        diag::log("sway: our windows did not all come back as tiles; their order is left as it is");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }).detach();
}

std::optional<std::string> binding_mode() {
  const auto answer = ask(kGetBindingState, "");
  if (!answer) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(answer->data(), qsizetype(answer->size())));
  const QJsonValue name = doc.object().value("name");
  if (!name.isString()) return std::nullopt;
  return name.toString().toStdString();
}

bool run(std::string_view command) {
  const auto answer = ask(kRunCommand, command);
  return answer && succeeded(*answer);
}

std::string place_command(int pid, std::string_view title, int x, int y) {
  return fmt::format("[pid={} title=\"{}\"] floating enable, border none, move absolute position {} {}", pid,
                     exactly(title), x, y);
}

std::string unfocused_command(int pid, std::string_view title) {
  return fmt::format("no_focus [pid={} title=\"{}\"]", pid, exactly(title));
}

bool keep_unfocused(const std::string& title) {
  static std::mutex mutex;
  static std::set<std::string> kept;  // sway keeps each rule for its whole life
  std::lock_guard lock(mutex);
  if (kept.contains(title)) return true;
  if (!run(unfocused_command(int(::getpid()), title))) return false;
  kept.insert(title);
  return true;
}

namespace {
constexpr std::string_view kPlaceMarks = "pivra-place-";

// This process's windows titled `title` in `node` and below, floating or tiled.
void collect_titled(const QJsonObject& node, int pid, const QString& title, std::vector<QJsonObject>& out) {
  if (node.value("pid").toInt(-1) == pid && node.value("name").toString() == title) out.push_back(node);
  for (const char* list : {"nodes", "floating_nodes"})
    for (const QJsonValue& child : node.value(list).toArray()) collect_titled(child.toObject(), pid, title, out);
}

// Runs `attempt` until it succeeds (the window is mapped): off the UI
// thread, again every 10 ms for up to 3 s.
void retry_until_mapped(std::string title, std::function<bool()> attempt) {
  std::thread([title = std::move(title), attempt = std::move(attempt)] {
    base::set_current_thread_name("pivra-place");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!attempt()) {
      if (std::chrono::steady_clock::now() > until) {
        diag::log(fmt::format("sway: '{}' was not placed", title));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}
}  // namespace

void place_when_mapped(std::string title, int x, int y) {
  std::string command = place_command(int(::getpid()), title, x, y);
  retry_until_mapped(std::move(title), [command = std::move(command)] { return run(command); });
}

std::string place_mark(std::uint64_t window) { return fmt::format("{}{}-{}", kPlaceMarks, ::getpid(), window); }

std::optional<std::string> place_marked_command(std::string_view tree, int pid, std::string_view title,
                                                std::string_view mark, int x, int y) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(tree.data(), qsizetype(tree.size())));
  if (!doc.isObject()) return std::nullopt;
  std::vector<QJsonObject> found;
  collect_titled(doc.object(), pid, QString::fromUtf8(title.data(), qsizetype(title.size())), found);
  const QString own = QString::fromUtf8(mark.data(), qsizetype(mark.size()));
  const QString ours = QString::fromUtf8(kPlaceMarks.data(), qsizetype(kPlaceMarks.size()));
  std::optional<std::int64_t> marked, newest;
  for (const QJsonObject& window : found) {
    const QJsonArray marks = window.value("marks").toArray();
    const std::int64_t id = window.value("id").toInteger();
    const bool placed = std::any_of(marks.begin(), marks.end(), [&](const QJsonValue& m) {
      return m.toString().startsWith(ours);
    });
    if (marks.contains(own)) marked = id;
    else if (!placed && (!newest || id > *newest)) newest = id;
  }
  if (marked)
    return fmt::format("[con_id={}] floating enable, border none, move absolute position {} {}", *marked, x, y);
  if (newest)
    return fmt::format("[con_id={}] mark --add \"{}\", floating enable, border none, move absolute position {} {}",
                       *newest, mark, x, y);
  return std::nullopt;
}

void place_marked_when_mapped(std::string title, std::string mark, int x, int y) {
  std::string what = title;
  retry_until_mapped(std::move(what), [title = std::move(title), mark = std::move(mark), x, y] {
    const auto tree = ask(kGetTree, "");
    const auto command = tree ? place_marked_command(*tree, int(::getpid()), title, mark, x, y) : std::nullopt;
    return command && run(*command);
  });
}

std::unique_ptr<KeyWatch> KeyWatch::start(std::string key, std::function<void()> pressed) {
  static std::atomic<unsigned> watches{0};
  // The key's name goes into sway's command language: a name of letters,
  // digits and '+' or '_' alone (an XKB name, modifiers joined by '+').
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '_';
      }))
    return nullptr;
  // Subscribed before the mode, so that no press falls between them.
  base::UniqueFd events = connect_socket();
  if (events.get() < 0 || !send_message(events.get(), kSubscribe, R"(["binding"])")) return nullptr;
  const auto subscribed = receive_message(events.get());
  if (!subscribed || !succeeded(subscribed->payload)) return nullptr;
  // Back to where the user was. A mode whose name sway's quotes cannot hold
  // is left for the default one, and so is one of ours that a process which
  // ended without leaving it left behind.
  constexpr std::string_view kOwnModes = "pivra-keys-";
  std::string previous = binding_mode().value_or("default");
  if (previous.find_first_of("\"\\") != std::string::npos || previous.starts_with(kOwnModes)) previous = "default";
  std::string mode = fmt::format("{}{}-{}", kOwnModes, ::getpid(), ++watches);
  std::string back = fmt::format("mode \"{}\"", previous);
  if (!run(fmt::format("mode \"{}\" bindsym --no-warn {} {}", mode, key, back)) ||
      !run(fmt::format("mode \"{}\"", mode))) {
    diag::log(fmt::format("sway: {} could not be watched", key));
    return nullptr;
  }
  auto watch = std::make_unique<KeyWatch>(Bound{}, std::move(mode), back, std::move(events));
  // Told by the key's own name, without its modifiers, and its command.
  std::string symbol = key.substr(key.rfind('+') + 1);
  watch->reader_ = std::thread([fd = watch->events_.get(), back = std::move(back), symbol = std::move(symbol),
                                pressed = std::move(pressed)] {
    base::set_current_thread_name("pivra-sway-key");
    // Ends when the watch shuts the socket down (or sway goes).
    while (const auto m = receive_message(fd)) {
      if (m->type != kBindingEvent) continue;
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(m->payload.data(), qsizetype(m->payload.size())));
      const QJsonObject binding = doc.object().value("binding").toObject();
      if (binding.value("command").toString().toStdString() == back &&
          binding.value("symbol").toString().toStdString() == symbol)
        pressed();
    }
  });
  return watch;
}

KeyWatch::KeyWatch(Bound, std::string mode, std::string back, base::UniqueFd events)
    : mode_(std::move(mode)), back_(std::move(back)), events_(std::move(events)) {}

KeyWatch::~KeyWatch() {
  if (binding_mode() == mode_ && !run(back_)) diag::log(fmt::format("sway: could not leave the mode {}", mode_));
  ::shutdown(events_.get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
}

}  // namespace pivra::x11_win::sway
