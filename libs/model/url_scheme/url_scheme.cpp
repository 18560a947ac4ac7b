#include "model/url_scheme/url_scheme.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <functional>
#include <limits>
#include <unordered_map>

namespace pivra::url_scheme {
namespace {

using namespace action;

using base::ascii_lower;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


using Query = std::unordered_map<std::string, std::string>;

Query query_map(std::string_view query) {
  Query map;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string key = ascii_lower(percent_decode(piece.substr(0, eq)));
    if (key.empty()) continue;
    std::string value =
        eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return map;
}

std::optional<std::string> query_string(const Query& q, const std::string& key) {
  auto it = q.find(key);
  if (it == q.end()) return std::nullopt;
  return it->second;
}

template <class I>
std::optional<I> parse_int(std::string_view v) {
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    if (v.front() == '-') {
      if constexpr (std::is_unsigned_v<I>) return std::nullopt;
      negative = true;
    }
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  for (char c : v)
    if (c < '0' || c > '9') return std::nullopt;
  // Digits only from here; the sign is applied by reading it back in.
  std::string digits = negative ? "-" + std::string(v) : std::string(v);
  I out{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

std::optional<std::int32_t> query_i32(const Query& q, const std::string& key) {
  auto v = query_string(q, key);
  return v ? parse_int<std::int32_t>(*v) : std::nullopt;
}

std::optional<std::uint32_t> query_u32(const Query& q, const std::string& key) {
  auto v = query_string(q, key);
  return v ? parse_int<std::uint32_t>(*v) : std::nullopt;
}

std::optional<UrlRegion> query_region(const Query& q) {
  auto x = query_i32(q, "x"), y = query_i32(q, "y");
  auto w = query_u32(q, "width"), h = query_u32(q, "height");
  if (!x || !y || !w || !h || *w == 0 || *h == 0) return std::nullopt;
  return UrlRegion{*x, *y, *w, *h};
}

std::optional<std::uint32_t> query_display(const Query& q) {
  auto d = query_u32(q, "display");
  if (!d || *d == 0) return std::nullopt;
  return d;
}

std::optional<UrlShotAction> query_action(const Query& q) {
  auto v = query_string(q, "action");
  if (!v) return std::nullopt;
  std::string s = ascii_lower(*v);
  if (s == "copy") return UrlShotAction::copy;
  if (s == "save") return UrlShotAction::save;
  if (s == "annotate") return UrlShotAction::annotate;
  if (s == "pin") return UrlShotAction::pin;
  return std::nullopt;
}

bool query_bool(const Query& q, const std::string& key, bool fallback) {
  auto v = query_string(q, key);
  if (!v) return fallback;
  std::string s = ascii_lower(*v);
  return s == "1" || s == "on" || s == "yes" || s == "true";
}

std::uint32_t query_delay(const Query& q) {
  auto d = query_u32(q, "delay");
  if (!d) return 3;
  if (*d == 0) return 1;
  return *d > 59 ? 60 : *d;
}

// Whether `text` starts with `scheme` (ending in ":"), in any ASCII case.
bool has_scheme(std::string_view text, std::string_view scheme) {
  return text.size() >= scheme.size() && base::ascii_iequals(text.substr(0, scheme.size()), scheme);
}

// A path to open: absolute, and with no NUL, which would make the text that
// is checked and the name open(2) sees differ.
std::optional<std::string> usable_path(std::string path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<std::string> query_filepath(const Query& q) {
  auto v = query_string(q, "filepath");
  if (!v) return std::nullopt;
  std::string_view t = base::trim_space(*v);
  if (t.empty()) return std::nullopt;
  if (has_scheme(t, "file:")) return file_url_path(t.substr(5));
  return usable_path(std::string(t));
}

std::optional<std::string> query_tab(const Query& q) {
  auto v = query_string(q, "tab");
  if (!v || v->empty()) return std::nullopt;
  return v;
}

struct Command {
  std::string_view name;
  std::function<std::optional<UrlAction>(const Query&)> make;
};

template <class A>
Command plain(std::string_view name) {
  return {name, [](const Query&) -> std::optional<UrlAction> { return A{}; }};
}

const std::array<Command, 25>& commands() {
  static const std::array<Command, 25> table = {{
      {"capture", [](const Query& q) -> std::optional<UrlAction> {
         return Capture{query_region(q), query_display(q)};
       }},
      {"all-in-one", [](const Query& q) -> std::optional<UrlAction> {
         return Capture{query_region(q), query_display(q)};
       }},
      {"capture-area", [](const Query& q) -> std::optional<UrlAction> {
         return CaptureArea{query_region(q), query_display(q), query_action(q)};
       }},
      {"capture-previous-area", [](const Query& q) -> std::optional<UrlAction> {
         return CapturePreviousArea{query_action(q)};
       }},
      {"capture-fullscreen", [](const Query& q) -> std::optional<UrlAction> {
         return CaptureFullscreen{query_display(q), query_action(q)};
       }},
      {"capture-window", [](const Query& q) -> std::optional<UrlAction> {
         return CaptureWindow{query_action(q)};
       }},
      {"self-timer", [](const Query& q) -> std::optional<UrlAction> {
         return SelfTimer{query_delay(q), query_action(q)};
       }},
      {"scrolling-capture", [](const Query& q) -> std::optional<UrlAction> {
         return ScrollingCapture{query_region(q), query_display(q), query_bool(q, "start", false),
                                 query_bool(q, "autoscroll", false)};
       }},
      {"pin", [](const Query& q) -> std::optional<UrlAction> { return Pin{query_filepath(q)}; }},
      {"record-screen", [](const Query& q) -> std::optional<UrlAction> {
         return RecordScreen{query_region(q), query_display(q)};
       }},
      {"record-fullscreen", [](const Query& q) -> std::optional<UrlAction> {
         return RecordFullscreen{query_display(q)};
       }},
      plain<RecordWindow>("record-window"),
      {"record-area", [](const Query& q) -> std::optional<UrlAction> {
         return RecordArea{query_region(q), query_display(q)};
       }},
      plain<RecordMobile>("record-mobile"),
      {"capture-text", [](const Query& q) -> std::optional<UrlAction> {
         return CaptureText{query_filepath(q), query_region(q), query_display(q),
                            query_bool(q, "linebreaks", true)};
       }},
      {"open-annotate", [](const Query& q) -> std::optional<UrlAction> {
         return OpenAnnotate{query_filepath(q)};
       }},
      plain<OpenFromClipboard>("open-from-clipboard"),
      plain<ToggleDesktopIcons>("toggle-desktop-icons"),
      plain<HideDesktopIcons>("hide-desktop-icons"),
      plain<ShowDesktopIcons>("show-desktop-icons"),
      {"add-quick-access-overlay", [](const Query& q) -> std::optional<UrlAction> {
         auto path = query_filepath(q);
         if (!path) return std::nullopt;
         return AddQuickAccessOverlay{std::move(*path)};
       }},
      plain<OpenHistory>("open-history"),
      plain<RestoreRecentlyClosed>("restore-recently-closed"),
      {"open-settings", [](const Query& q) -> std::optional<UrlAction> {
         return OpenSettings{query_tab(q)};
       }},
      plain<OpenHome>("open-home"),
  }};
  return table;
}

}  // namespace

std::string percent_decode(std::string_view in, bool plus_is_space) {
  std::string bytes;
  bytes.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+' && plus_is_space) {
      bytes += ' ';
    } else if (c == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return base::to_valid_utf8(bytes);
}

std::optional<std::string> file_url_path(std::string_view rest) {
  // "//host/path": only an empty host or "localhost" is this machine; a
  // remote host is no local path.
  if (rest.starts_with("//") && !rest.starts_with("///")) {
    std::string_view after = rest.substr(2);
    std::string_view host = after.substr(0, std::min(after.find('/'), after.find('?')));
    if (!base::ascii_iequals(host, "localhost")) return std::nullopt;
    rest = after.substr(host.size());
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // The query is split off before anything is decoded: "%3F" is a "?" of
  // the file's name, not the start of a query.
  std::string decoded = percent_decode(rest.substr(0, rest.find('?')), false);
  if (decoded.empty()) return std::nullopt;
  if (decoded.front() == '/') return usable_path(std::move(decoded));
  return usable_path("/" + decoded);
}

std::optional<UrlAction> parse(std::string_view text) {
  if (text.size() > kMaxUrlBytes) return std::nullopt;
  text = base::trim_space(text);
  if (text.size() < 4) return std::nullopt;
  // Schemes are case-insensitive (RFC 3986).
  if (has_scheme(text, "file:")) {
    auto path = file_url_path(text.substr(5));
    if (!path) return std::nullopt;
    return OpenFile{std::move(*path)};
  }
  constexpr std::string_view kScheme = "cobrune:";
  if (text.size() < 8 || !has_scheme(text, kScheme)) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::size_t qmark = rest.find('?');
  std::string_view command = rest.substr(0, qmark);
  std::string_view query = qmark == std::string_view::npos ? std::string_view{} : rest.substr(qmark + 1);
  while (!command.empty() && command.front() == '/') command.remove_prefix(1);
  while (!command.empty() && command.back() == '/') command.remove_suffix(1);
  if (command.empty()) return std::nullopt;
  Query q = query_map(query);
  for (const Command& c : commands())
    if (c.name == command) return c.make(q);
  return std::nullopt;
}

namespace {

void add(std::string& s, std::string_view key, const std::optional<UrlRegion>& r) {
  if (r) s += fmt::format(" {}={},{} {}x{}", key, r->x, r->y, r->width, r->height);
}
void add(std::string& s, std::string_view key, const std::optional<std::uint32_t>& v) {
  if (v) s += fmt::format(" {}={}", key, *v);
}
void add(std::string& s, std::string_view key, std::uint32_t v) { s += fmt::format(" {}={}", key, v); }
void add(std::string& s, std::string_view key, bool v) { s += fmt::format(" {}={}", key, v); }
void add(std::string& s, std::string_view key, const std::optional<UrlShotAction>& a) {
  static constexpr std::string_view kNames[] = {"copy", "save", "annotate", "pin"};
  if (a) s += fmt::format(" {}={}", key, kNames[static_cast<int>(*a)]);
}
void add(std::string& s, std::string_view key, const std::optional<std::string>& v) {
  if (v) s += fmt::format(" {}={:?}", key, *v);
}
void add(std::string& s, std::string_view key, const std::string& v) {
  s += fmt::format(" {}={:?}", key, v);
}

}  // namespace

std::string describe(const UrlAction& a) {
  static constexpr std::string_view kNames[] = {
      "capture", "capture-area", "capture-previous-area", "capture-fullscreen", "capture-window",
      "self-timer", "scrolling-capture", "pin", "record-screen", "record-fullscreen",
      "record-window", "record-area", "record-mobile", "capture-text", "open-annotate",
      "open-from-clipboard", "toggle-desktop-icons", "hide-desktop-icons", "show-desktop-icons",
      "add-quick-access-overlay", "open-history", "restore-recently-closed", "open-settings",
      "open-home", "open-file"};
  std::string s(kNames[a.index()]);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (requires { v.region; }) add(s, "region", v.region);
        if constexpr (requires { v.display; }) add(s, "display", v.display);
        if constexpr (requires { v.action; }) add(s, "action", v.action);
        if constexpr (requires { v.delay; }) add(s, "delay", v.delay);
        if constexpr (requires { v.start; }) add(s, "start", v.start);
        if constexpr (requires { v.autoscroll; }) add(s, "autoscroll", v.autoscroll);
        if constexpr (requires { v.linebreaks; }) add(s, "linebreaks", v.linebreaks);
        if constexpr (requires { v.filepath; }) add(s, "filepath", v.filepath);
        if constexpr (requires { v.tab; }) add(s, "tab", v.tab);
        if constexpr (std::is_same_v<V, OpenFile>) add(s, "path", v.path);
      },
      a);
  return s;
}

}  // namespace pivra::url_scheme
