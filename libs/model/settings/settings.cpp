// Loading and saving settings.json: parse into a value, read the record, carry
// older layouts forward, normalise, and keep the credentials in the store.

#include "model/settings/settings.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "model/settings/log_sink.h"
#include "model/settings/settings_json.h"
#include "base/ascii.h"

namespace pivra::settings {
namespace {

constexpr std::string_view kFileName = "settings.json";
constexpr std::string_view kBackupName = "settings.json.bak";
constexpr base::ReadOptions kSettingsRead{.max_bytes = std::size_t{16} << 20, .follow_link = true};

constexpr std::uint8_t bit(Credential c) { return credential_bit(c); }

// Reads an enumeration from a parsed value, none when it does not read.
template <class E>
std::optional<E> enum_from(const json::Value& v) {
  auto e = json::from_value<E>(v);
  if (!e) return std::nullopt;
  return *e;
}

// The old flat layout kept general and recording keys at the top level.
void migrate_flat_layout(const json::Object& root, Settings& s) {
  if (!root.find("general")) {
    if (const json::Value* v = root.find("theme"))
      if (auto t = enum_from<Theme>(*v)) s.general.theme = *t;
    if (const json::Value* v = root.find("permissions_prompted"))
      if (const bool* b = v->as_bool()) s.general.permissions_prompted = *b;
  }
  if (root.find("recording")) return;
  auto& r = s.recording;
  if (const json::Value* v = root.find("bar_style"))
    if (auto b = enum_from<BarStyle>(*v)) r.bar_style = *b;
  if (const json::Value* v = root.find("countdown_secs"))
    if (const json::Number* n = v->as_number(); n && n->kind == json::Number::Kind::unsigned_int)
      r.countdown_secs = static_cast<std::uint8_t>(n->u & 0xFF);
  for (auto [key, member] : {std::pair{"sys_audio", &RecordingSettings::sys_audio},
                             std::pair{"mic", &RecordingSettings::mic},
                             std::pair{"camera", &RecordingSettings::camera}})
    if (const json::Value* v = root.find(key))
      if (const bool* b = v->as_bool()) r.*member = *b;
  if (const json::Value* v = root.find("pip_corner"))
    if (auto p = enum_from<PipCorner>(*v)) r.pip_corner = *p;
  if (const json::Value* v = root.find("camera_device")) {
    if (const std::string* str = v->as_string()) r.camera_device = *str;
    else r.camera_device.reset();
  }
  if (const json::Value* v = root.find("bar_position")) {
    auto pos = json::from_value<std::pair<float, float>>(*v);
    if (pos) r.bar_position = *pos;
    else r.bar_position.reset();
  }
}

// A single system-audio switch came before the mode.
void migrate_sys_audio(const json::Object& root, Settings& s) {
  const json::Value* rec = root.find("recording");
  const json::Object* rec_obj = rec ? rec->as_object() : nullptr;
  if (rec_obj && rec_obj->find("sys_audio_mode")) return;
  const bool* legacy = nullptr;
  if (rec_obj)
    if (const json::Value* v = rec_obj->find("sys_audio")) legacy = v->as_bool();
  if (!legacy)
    if (const json::Value* v = root.find("sys_audio")) legacy = v->as_bool();
  if (legacy && *legacy) s.recording.sys_audio_mode = SysAudioMode::all_apps;
}

// Flat recording chords directly under "shortcuts".
void migrate_shortcuts(const json::Object& root, Settings& s) {
  const json::Value* sc = root.find("shortcuts");
  const json::Object* obj = sc ? sc->as_object() : nullptr;
  if (!obj || obj->find("recording")) return;
  auto& r = s.shortcuts.recording;
  for (auto [key, member] : {std::pair{"record", &RecordingShortcuts::start},
                             std::pair{"stop", &RecordingShortcuts::stop},
                             std::pair{"hide_bar", &RecordingShortcuts::hide},
                             std::pair{"settings", &RecordingShortcuts::settings},
                             std::pair{"new_recording", &RecordingShortcuts::new_recording}})
    if (const json::Value* v = obj->find(key))
      if (const std::string* str = v->as_string()) r.*member = *str;
}

void normalise(Settings& s) {
  s.recording.sys_audio = s.recording.sys_audio_mode != SysAudioMode::off;
  // "cmd-shift-p" now opens the editor's command palette.
  if (s.shortcuts.recording.pause == "cmd-shift-p") s.shortcuts.recording.pause = "ctrl-shift-p";
  if (!s.general.hide_dock_migrated) {
    s.general.hide_dock_icon = true;
    s.general.hide_dock_migrated = true;
    s.general.show_in_menubar = true;
  }
  s.quick_export.normalize_fps();
}

// Error texts quote what the file held, and a secret pasted into the wrong
// field must not reach the log: quoted strings and the unknown name of an
// enumeration are left out.
std::string redact_found(std::string_view message) {
  constexpr std::string_view kVariant = "unknown variant `";
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '"') {
      out += in_string ? "…\"" : "\"";
      in_string = !in_string;
    } else if (!in_string && message.substr(i, kVariant.size()) == kVariant) {
      const std::size_t end = message.find('`', i + kVariant.size());
      if (end == std::string_view::npos) break;
      out += kVariant;
      out += "…`";
      i = end;
    } else if (!in_string) {
      out += c;
    }
  }
  return out;
}

// Where each credential sits in an object-form document.
struct CredentialPath {
  Credential credential;
  std::array<std::string_view, 3> keys;  // empty keys end the path
};
constexpr std::array<CredentialPath, 4> kCredentialPaths = {{
    {Credential::unsplash_access_key, {"advanced", "unsplash_access_key", ""}},
    {Credential::proxy_password, {"advanced", "proxy", "password"}},
    {Credential::elevenlabs_api_key, {"transcription", "elevenlabs_api_key", ""}},
    {Credential::ai_chat_api_key, {"ai_chat", "api_key", ""}},
}};

const std::string* credential_in(const json::Value& root, Credential c) {
  for (const auto& p : kCredentialPaths) {
    if (p.credential != c) continue;
    const json::Value* v = &root;
    for (std::string_view k : p.keys) {
      if (k.empty()) break;
      v = v->get(k);
      if (!v) return nullptr;
    }
    return v->as_string();
  }
  return nullptr;
}

// Replaces the string value of `key` by "" wherever it equals `secret`,
// leaving every other byte as it was.
void blank_in_text(std::string& text, std::string_view key, std::string_view secret) {
  const std::string quoted_key = fmt::format("\"{}\"", key);
  std::size_t from = 0;
  while ((from = text.find(quoted_key, from)) != std::string::npos) {
    std::size_t i = from + quoted_key.size();
    from = i;
    auto skip_ws = [&] {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                 text[i] == '\r'))
        ++i;
    };
    skip_ws();
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    skip_ws();
    if (i >= text.size() || text[i] != '"') continue;
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size()) continue;
    auto decoded = json::parse_str(std::string_view(text).substr(i, end - i + 1));
    if (!decoded || !decoded->as_string() || *decoded->as_string() != secret) continue;
    text.erase(i + 1, end - i - 1);
  }
}

// Keeps a copy of a file that did not read. Credentials it holds go to the
// store first; only those the store took are blanked in the copy, which is
// readable by the owner alone either way. Fails when the copy cannot be made.
std::expected<void, base::IoError> keep_unreadable_copy(const std::filesystem::path& dir, std::string bytes,
                          CredentialStore& store) {
  if (auto root = json::parse_str(bytes)) {
    for (const auto& p : kCredentialPaths) {
      const std::string* secret = credential_in(*root, p.credential);
      if (!secret || secret->empty()) continue;
      if (auto w = store.write(p.credential, *secret); !w) {
        log_line(fmt::format("settings: the credential store did not take the {}: {}",
                             credential_label(p.credential), w.error().message()));
        continue;
      }
      // The key names are unique in the document but for the proxy password.
      std::string_view key = p.keys[2].empty() ? p.keys[1] : p.keys[2];
      blank_in_text(bytes, key, *secret);
    }
  }
  // A new file of its own mode: whatever is at the name (a link included)
  // is replaced, never changed.
  return base::replace_file(dir / kBackupName, bytes,
                            {.temp_name = {}, .new_file_mode = 0600, .keep_mode = false});
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

bool holds(const json::Value::Array& list, const json::Value& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The id an item of a list carries (a fixed-size preset's "id"), if any.
const json::Value* id_of(const json::Value& item) {
  const json::Object* o = item.as_object();
  return o ? o->find("id") : nullptr;
}

bool all_carry_ids(const json::Value::Array& list) {
  return std::all_of(list.begin(), list.end(), [](const json::Value& item) { return id_of(item) != nullptr; });
}

// The item of `list` with the id `id`.
const json::Value* item_with_id(const json::Value::Array& list, const json::Value& id) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const json::Value& item) { return *id_of(item) == id; });
  return it == list.end() ? nullptr : &*it;
}

json::Value merged_over(const json::Value& disk, const json::Value& base, const json::Value& ours);

// A list whose items carry ids, by id: the file's items stay in its order
// but for those this copy took out, an item this copy changed has its
// changed members put over the file's (another copy's changes to its other
// members kept), and the items this copy added go on its end; an id is
// never there twice.
json::Value merged_by_id(const json::Value::Array& disk, const json::Value::Array& base,
                         const json::Value::Array& ours) {
  json::Value::Array out;
  for (const json::Value& item : disk) {
    const json::Value& id = *id_of(item);
    const json::Value* was = item_with_id(base, id);
    const json::Value* now = item_with_id(ours, id);
    if (was && !now) continue;  // taken out here
    if (item_with_id(out, id)) continue;
    if (!now || (was && *was == *now)) out.push_back(item);
    else out.push_back(was ? merged_over(item, *was, *now) : *now);
  }
  for (const json::Value& item : ours)
    if (!item_with_id(base, *id_of(item)) && !item_with_id(out, *id_of(item))) out.push_back(item);
  return json::Value(std::move(out));
}

// A list this copy changed, over the file's: the file's items stay in its
// order but for those this copy took out, and the items this copy added go
// on its end (another copy's brand colour and this one's both kept). Items
// compare whole (a changed item is one taken out and one added), but for
// items that carry ids, which merge by id.
json::Value merged_list(const json::Value::Array& disk, const json::Value::Array& base,
                        const json::Value::Array& ours) {
  if (disk == base) return json::Value(ours);  // the file as this copy saw it: its order too
  if (all_carry_ids(disk) && all_carry_ids(base) && all_carry_ids(ours)) return merged_by_id(disk, base, ours);
  json::Value::Array out;
  for (const json::Value& item : disk)
    if (!holds(base, item) || holds(ours, item)) out.push_back(item);
  for (const json::Value& item : ours)
    if (!holds(base, item) && !holds(out, item)) out.push_back(item);
  return json::Value(std::move(out));
}

// `disk` with what `ours` changed since `base` put over it: members this
// copy left as they were keep what the file holds now (another copy's or a
// hand edit's change); objects are merged member by member, lists item by
// item, anything else taken whole. A member this copy took out since (a
// value cleared, a list emptied: neither is written) goes from the file too.
json::Value merged_over(const json::Value& disk, const json::Value& base, const json::Value& ours) {
  if (disk.as_array() && base.as_array() && ours.as_array())
    return merged_list(*disk.as_array(), *base.as_array(), *ours.as_array());
  const json::Object* on_disk = disk.as_object();
  const json::Object* was = base.as_object();
  const json::Object* now = ours.as_object();
  if (!on_disk || !was || !now) return base == ours ? disk : ours;
  json::Object out = *on_disk;
  for (const json::Member& m : *now) {
    const json::Value* before = was->find(m.key);
    if (before && *before == m.value) continue;
    const json::Value* there = on_disk->find(m.key);
    out.insert_or_assign(m.key, before && there ? merged_over(*there, *before, m.value) : m.value);
  }
  for (const json::Member& m : *was)
    if (!now->find(m.key)) out.erase(m.key);
  return json::Value(std::move(out));
}

// The record as a value tree, its secrets left out (they are merged apart).
std::optional<json::Value> tree_without_secrets(Settings s) {
  for (Credential c : kCredentials) s.credential(c).clear();
  auto text = s.serialize();
  if (!text) return std::nullopt;
  auto tree = json::parse_str(*text);
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

// The text to write: `out` over what the file holds now where `base` says
// what this copy read or wrote last; `out` whole without a base, or when the
// file is missing or does not read (nothing in it to keep).
std::expected<std::string, json::Error> text_to_write(const Settings& out, const Settings* base,
                                                      const std::filesystem::path& path) {
  if (base) {
    auto bytes = base::read_file(path, kSettingsRead);
    auto disk = bytes ? json::parse_str(*bytes) : std::unexpected(json::Error{});
    auto was = tree_without_secrets(*base), now = tree_without_secrets(out);
    if (disk && Settings::from_json_bytes(*bytes) && was && now) {
      if (auto text = json::to_string_pretty(merged_over(*disk, *was, *now))) {
        if (auto merged = Settings::from_json_bytes(*text)) {
          for (Credential c : kCredentials) merged->credential(c) = out.credential(c);
          if (!(*merged == out)) log_line("settings: settings.json changed since it was read; the changes made there are kept");
          return merged->serialize();
        }
      }
    }
  }
  return out.serialize();
}

}  // namespace

std::filesystem::path config_dir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    return std::filesystem::path(x) / "cobrune";
  if (auto home = home_dir()) return *home / ".config" / "cobrune";
  return std::filesystem::current_path() / ".cobrune";
}

std::filesystem::path default_recordings_dir() {
  if (auto home = home_dir()) return *home / "Videos" / "Cobrune";
  return std::filesystem::current_path() / "Cobrune";
}

std::filesystem::path ScreenshotSettings::screenshot_dir() const {
  if (save_dir) {
    std::string_view d = base::trim_space(*save_dir);
    if (!d.empty()) return std::filesystem::path(std::string(d));
  }
  if (auto home = home_dir()) return *home / "Pictures" / "Cobrune";
  return std::filesystem::current_path() / "Cobrune";
}

std::string& Settings::credential(Credential c) {
  switch (c) {
    case Credential::unsplash_access_key: return advanced.unsplash_access_key;
    case Credential::proxy_password: return advanced.proxy.password;
    case Credential::elevenlabs_api_key: return transcription.elevenlabs_api_key;
    case Credential::ai_chat_api_key: break;
  }
  return ai_chat.api_key;
}

const std::string& Settings::credential(Credential c) const {
  return const_cast<Settings*>(this)->credential(c);
}

// The fields of settings.json; the run-time `credentials_unread` is not one.
bool Settings::operator==(const Settings& o) const { return json::fields_equal(*this, o); }

namespace {
// Older layouts carried forward from the document as read, then the record normalised.
Settings migrated(Settings s, const json::Value& root) {
  if (const json::Object* obj = root.as_object()) {
    migrate_flat_layout(*obj, s);
    migrate_sys_audio(*obj, s);
    migrate_shortcuts(*obj, s);
  }
  normalise(s);
  return s;
}
}  // namespace

std::expected<Settings, json::Error> Settings::from_json_bytes(std::string_view bytes) {
  auto root = json::parse_str(bytes);
  if (!root) return std::unexpected(std::move(root.error()));
  auto read = json::from_value<Settings>(*root, bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  return migrated(std::move(*read), *root);
}

std::expected<Settings, json::Error> Settings::from_json_bytes_salvaging(std::string_view bytes) {
  auto root = json::parse_str(bytes);
  if (!root) return std::unexpected(std::move(root.error()));
  auto read = json::from_value_salvaging<Settings>(*root, bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  Settings s = migrated(std::move(read->value), *root);
  for (const json::Error& e : read->dropped) s.reset_members.push_back(e.key);
  return s;
}

std::expected<std::string, json::Error> Settings::serialize() const {
  return json::to_string_pretty(*this);
}

Settings Settings::load() { return load_from(config_dir(), default_credential_store()); }

Settings Settings::load_from(const std::filesystem::path& dir, CredentialStore& store) {
  Settings s = load_file_from(dir, store);
  s.read_credentials_from(dir, store);
  return s;
}

Settings Settings::load_file() { return load_file_from(config_dir(), default_credential_store()); }

void Settings::read_credentials() { read_credentials_from(config_dir(), default_credential_store()); }

bool Settings::credentials_needed_at_start() const {
  // The network goes through the proxy from its first request, password and all.
  if (advanced.proxy.kind != ProxyKind::off && !advanced.proxy.username.empty()) return true;
  for (Credential c : kCredentials)
    if (!credential(c).empty()) return true;
  return false;
}

Settings Settings::load_file_from(const std::filesystem::path& dir, CredentialStore& store) {
  const std::filesystem::path path = dir / kFileName;
  Settings s;
  if (auto bytes = base::read_file(path, kSettingsRead)) {
    // Members that do not read take their defaults and every other one is
    // kept; a file that does not read in full goes aside as it was.
    auto parsed = from_json_bytes_salvaging(*bytes);
    if (parsed && parsed->reset_members.empty()) {
      s = std::move(*parsed);
    } else {
      // The first fault, as a strict read tells it.
      const std::string why = redact_found(parsed ? from_json_bytes(*bytes).error().message() : parsed.error().message());
      std::string members;
      if (parsed)
        for (const std::string& k : parsed->reset_members) members += (members.empty() ? "" : ", ") + k;
      const std::string taken = parsed ? fmt::format("defaults for {}, every other setting kept", members)
                                       : std::string("using the defaults");
      if (parsed) s = std::move(*parsed);
      if (auto kept = keep_unreadable_copy(dir, std::move(*bytes), store)) {
        log_line(fmt::format("settings: {} does not read ({}); {}; the file is kept as {}", path.string(), why,
                             taken, kBackupName));
      } else {
        s.load_error = fmt::format("{} does not read ({}) and no copy of it could be made ({})", path.string(),
                                   why, kept.error().message());
        log_line(fmt::format("settings: {}; {}; the file is left as it is", *s.load_error, taken));
      }
    }
  } else if (!base::is_missing(bytes.error())) {
    s.load_error = bytes.error().message();
    log_line(fmt::format("settings: {}; using the defaults, the file is left as it is",
                         bytes.error().message()));
  }
  for (Credential c : kCredentials) s.credentials_unread |= bit(c);
  return s;
}

void Settings::read_credentials_from(const std::filesystem::path& dir, CredentialStore& store) {
  Settings& s = *this;
  s.credentials_unread = 0;
  bool moved = false;
  std::optional<std::string> unread_reason;
  for (Credential c : kCredentials) {
    std::string& value = s.credential(c);
    if (!value.empty()) {
      // An older file kept the secret itself: it moves into the store.
      if (auto w = store.write(c, value)) moved = true;
      else
        log_line(fmt::format("settings: the credential store did not take the {}: {}",
                             credential_label(c), w.error().message()));
      continue;
    }
    // A store that could not be asked once (no keyring, no session bus) is
    // not asked again for the next credential: each try costs a round trip,
    // without a session bus a spawned dbus-launch.
    if (unread_reason) {
      s.credentials_unread |= bit(c);
      continue;
    }
    auto stored = store.read(c);
    if (!stored) {
      s.credentials_unread |= bit(c);
      unread_reason = std::move(stored.error().message());
    } else if (*stored) {
      value = std::move(**stored);
    }
  }
  if (unread_reason)
    log_line(fmt::format("settings: the credential store could not be read ({}); stored keys "
                         "are not loaded",
                         *unread_reason));
  // Take the secrets out of the file now rather than at the next change (a
  // secret to move came from the file, so it was read).
  if (moved)
    if (auto saved = s.save_to(dir, store); !saved)
      log_line(fmt::format("settings: could not save {}: {}", (dir / kFileName).string(),
                           saved.error().message()));
}

std::expected<SaveReport, base::IoError> Settings::save() const {
  return save_to(config_dir(), default_credential_store());
}

std::expected<SaveReport, base::IoError> Settings::save_to(const std::filesystem::path& dir, CredentialStore& store,
                                                           const SaveOptions& options) const {
  if (auto made = base::create_private_folder(dir); !made) return std::unexpected(std::move(made.error()));
  const std::filesystem::path path = dir / kFileName;
  if (load_error)
    return std::unexpected(base::IoError{
        fmt::format("{} is not saved, so that it keeps what it holds: {}", path.string(), *load_error),
        std::make_error_code(std::errc::io_error)});

  SaveReport report;
  Settings out = *this;
  std::optional<json::Value> on_disk;
  bool disk_read = false;
  for (Credential c : kCredentials) {
    const std::string& value = credential(c);
    if (value.empty()) {
      // Clearing a key removes its item, unless the item was never read:
      // then the store may hold a key this record never saw.
      if (!(credentials_unread & bit(c)))
        if (auto r = store.remove(c); !r)
          log_line(fmt::format("settings: could not remove the {} from the credential store: {}",
                               credential_label(c), r.error().message()));
      continue;
    }
    if (auto w = store.write(c, value)) {
      out.credential(c).clear();
      continue;
    }
    report.not_in_store.push_back(c);
    // Blank a secret in the file only once the store holds it; a secret the
    // file does not hold yet is not put there.
    if (!disk_read) {
      disk_read = true;
      if (auto bytes = base::read_file(path))
        if (auto v = json::parse_str(*bytes)) on_disk = std::move(*v);
    }
    const std::string* kept = on_disk ? credential_in(*on_disk, c) : nullptr;
    if (!kept || *kept != value) out.credential(c).clear();
  }

  // The file is read for the merge under the folder's lock, so that a save
  // of another copy cannot land between the read and the write and be lost.
  const auto make = [&](const std::filesystem::path& written) -> std::expected<std::string, base::IoError> {
    auto text = text_to_write(out, options.base, written);
    if (!text)
      return std::unexpected(
          base::IoError{text.error().message(), std::make_error_code(std::errc::illegal_byte_sequence)});
    return std::move(*text);
  };
  // Through a link to the file it names (settings kept with other dotfiles);
  // never over a file that is there but cannot be read.
  if (auto w = base::replace_file_with(path, make,
                                       {.temp_name = {}, .new_file_mode = 0644, .keep_mode = true,
                                        .follow_link = true, .keep_unreadable = true, .lock_wait = options.lock_wait});
      !w)
    return std::unexpected(std::move(w.error()));
  return report;
}

}  // namespace pivra::settings
