#include "capture/x11/global_hotkeys.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <xcb/xinput.h>

#include <map>
#include <set>

#include "base/thread_name.h"
#include "capture/diagnostics.h"
#include "capture/x11/x11.h"
#include "capture/x11/x11_keys.h"

namespace pivra::capture {

namespace {

std::atomic<bool> quitting{false};

std::uint16_t grab_mask(const HotkeyModifiers& m) {
  std::uint16_t mask = 0;
  if (m.command) mask |= XCB_MOD_MASK_CONTROL;
  if (m.shift) mask |= XCB_MOD_MASK_SHIFT;
  if (m.option) mask |= XCB_MOD_MASK_1;
  if (m.control) mask |= XCB_MOD_MASK_4;
  return mask;
}

// Caps lock and num lock never change what a combination means.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

struct Grab {
  xcb_keycode_t key;
  std::uint16_t mods;
};

// Grabs every combination binding; marks those the server granted.
// `held_elsewhere` takes the bindings another program's grab refused (not
// those of keys this keyboard lacks).
std::vector<Grab> grab_bindings(x11::Connection& c, const x11::KeyMap& keys,
                                std::vector<HotkeyBinding>& bindings, bool& all_granted,
                                std::vector<HotkeyBinding>* held_elsewhere = nullptr) {
  std::vector<Grab> grabs;
  all_granted = true;
  for (auto& b : bindings) {
    b.grabbed = false;
    if (b.double_tap) continue;
    const auto codes = keys.keycodes_for(b.key_codes.front());
    bool ok = !codes.empty();
    std::vector<Grab> mine;
    for (auto code : codes) {
      for (auto lock : kLockVariants) {
        const std::uint16_t mods = grab_mask(b.modifiers) | lock;
        x11::Reply<xcb_generic_error_t> err(xcb_request_check(
            c.get(), xcb_grab_key_checked(c.get(), 0, c.root(), mods, code, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_SYNC)));
        if (err)
          ok = false;
        else
          mine.push_back({code, mods});
      }
    }
    if (ok) {
      b.grabbed = true;
      grabs.insert(grabs.end(), mine.begin(), mine.end());
    } else {
      for (const auto& g : mine) xcb_ungrab_key(c.get(), g.key, c.root(), g.mods);
      all_granted = false;
      if (held_elsewhere && !codes.empty()) held_elsewhere->push_back(b);
    }
  }
  xcb_flush(c.get());
  return grabs;
}

void ungrab_all(x11::Connection& c, const std::vector<Grab>& grabs) {
  for (const auto& g : grabs) xcb_ungrab_key(c.get(), g.key, c.root(), g.mods);
  xcb_flush(c.get());
}

void hold_keys_down(x11::Connection& c, const x11::KeyMap& keys, std::set<xcb_keycode_t>& raw_down,
                    x11::ModifierTracker& mods) {
  x11::Reply<xcb_query_keymap_reply_t> map(xcb_query_keymap_reply(c.get(), xcb_query_keymap(c.get()), nullptr));
  if (!map) return;
  raw_down.clear();
  std::set<std::uint16_t> down;
  for (int code = 8; code < 256; ++code) {
    if (!(map->keys[code / 8] & (1u << (code % 8)))) continue;
    raw_down.insert(static_cast<xcb_keycode_t>(code));
    if (auto vk = keys.virtual_key(static_cast<xcb_keycode_t>(code))) down.insert(*vk);
  }
  mods.hold_only(down);
}

void send(GlobalHotkeys::Shared& shared, const HotkeyDecision& d) {
  if (d.action != kNoHotkeyAction) shared.actions->send(d.action);
  if (d.capture_text) shared.captured->send(*d.capture_text);
}

// Sleeps until the X connection or the wake-up descriptor has something;
// false when the connection broke.
bool sleep_until_readable(x11::Connection& c, int wake) {
  pollfd fds[2] = {{xcb_get_file_descriptor(c.get()), POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0)
    if (errno != EINTR) return false;
  if (fds[1].revents & POLLIN) {
    std::uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
  }
  return !c.broken() && !(fds[0].revents & (POLLERR | POLLHUP));
}

void thread_body(std::shared_ptr<GlobalHotkeys::Shared> shared,
                 std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<std::atomic<bool>> finished,
                 std::shared_ptr<base::UniqueFd> wake) {
  base::set_current_thread_name("pivra-shot-hotkey");
  struct Finish {
    GlobalHotkeys::Shared& s;
    std::atomic<bool>& f;
    ~Finish() {
      s.running.store(false);
      f.store(true);
      std::function<void()> hook;
      {
        std::lock_guard lock(s.hook_mutex);
        hook = s.thread_ended;
      }
      if (hook) hook();
    }
  } finish{*shared, *finished};

  auto conn = x11::Connection::open();
  const auto opcode =
      conn ? x11::select_raw_input(**conn, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)
           : std::nullopt;
  if (!conn || !opcode) {
    shared->dead.store(true);
    diag::warn("global hotkeys: no X server or no XInput 2 (they need an X11 session)");
    return;
  }
  auto& c = **conn;
  x11::KeyMap keys(c.get());
  x11::Reply<xcb_query_pointer_reply_t> start(
      xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr));
  x11::ModifierTracker mods(start && (start->mask & XCB_MOD_MASK_LOCK));
  std::set<xcb_keycode_t> raw_down;
  std::vector<Grab> grabs;
  std::uint64_t generation = ~0ull;
  std::map<xcb_keycode_t, xcb_timestamp_t> last_release;  // auto-repeat pairs share one time
  std::set<xcb_keycode_t> grabbed_down;

  shared->dead.store(false);
  log_line("hotkey tap running (listen_only=false)");
  while (!stop->load() && !quitting.load()) {
    if (const auto g = shared->generation.load(); g != generation) {
      generation = g;
      ungrab_all(c, grabs);
      auto bindings = shared->pending_copy();
      bool all = true;
      std::vector<HotkeyBinding> held;
      grabs = grab_bindings(c, keys, bindings, all, &held);
      if (!all) diag::warn("global hotkeys: a key combination is held by another program; it only listens now");
      // The Shortcuts page marks these.
      set_chords_held_elsewhere(std::move(held));
      shared->listen_only.store(!all);
      shared->matcher.set_bindings(std::move(bindings));
      shared->running.store(true);
    }
    while (auto* raw = xcb_poll_for_event(c.get())) {
      x11::Reply<xcb_generic_event_t> ev(raw);
      const auto type = ev->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
        const bool repeat =
            grabbed_down.contains(k->detail) ||
            (last_release.contains(k->detail) && last_release[k->detail] == k->time);
        HotkeyDecision d;
        if (!repeat && !quitting.load()) {
          if (auto vk = keys.virtual_key(k->detail)) {
            d = shared->matcher.handle({HotkeyKeyEvent::Type::KeyDown, *vk,
                                        x11::flags_from_state(k->state), false, shared->clock()},
                                       true);
          }
        }
        send(*shared, d);
        // A hit is swallowed when consume is on; anything else goes on to the focused window.
        // Only a swallowed press keeps the grab, and with it the key's release, for the tap:
        // a replayed one's release goes to that window, so the key must not stay held here
        // (every later press of it would read as a repeat).
        if (d.swallow) grabbed_down.insert(k->detail);
        else grabbed_down.erase(k->detail);
        xcb_allow_events(c.get(), d.swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
                         k->time);
        xcb_flush(c.get());
        continue;
      }
      if (type == XCB_KEY_RELEASE) {
        const auto* k = reinterpret_cast<const xcb_key_release_event_t*>(ev.get());
        grabbed_down.erase(k->detail);
        last_release[k->detail] = k->time;
        // The keys let go of at the same instant as a grabbed one (as macro
        // tools and xdotool do) may leave their raw releases unseen: the
        // keys down are what the server says now.
        hold_keys_down(c, keys, raw_down, mods);
        continue;
      }
      if (type == XCB_MAPPING_NOTIFY) {
        keys.refresh(reinterpret_cast<xcb_mapping_notify_event_t*>(ev.get()));
        shared->generation.fetch_add(1);  // regrab with the new keyboard map
        continue;
      }
      if (type != XCB_GE_GENERIC) continue;
      const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev.get());
      if (ge->extension != *opcode) continue;
      if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        continue;
      const auto keycode = static_cast<xcb_keycode_t>(
          reinterpret_cast<const xcb_input_raw_key_press_event_t*>(ge)->detail);
      const bool press = ge->event_type == XCB_INPUT_RAW_KEY_PRESS;
      const auto vk = keys.virtual_key(keycode);
      const bool repeat = press && !raw_down.insert(keycode).second;
      if (!press) {
        raw_down.erase(keycode);
        grabbed_down.erase(keycode);  // released, wherever the core release went
      }
      const bool is_modifier = mods.feed(vk, press);
      if (!vk || quitting.load()) continue;
      HotkeyKeyEvent event;
      event.key_code = *vk;
      event.flags = mods.flags();
      event.autorepeat = repeat;
      event.time = shared->clock();
      event.type = is_modifier ? HotkeyKeyEvent::Type::FlagsChanged
                   : press     ? HotkeyKeyEvent::Type::KeyDown
                               : HotkeyKeyEvent::Type::KeyUp;
      if (is_modifier && repeat) continue;
      send(*shared, shared->matcher.handle(event, false));
    }
    if (c.broken() || stop->load()) break;
    xcb_flush(c.get());
    if (!sleep_until_readable(c, wake->get())) break;
  }
  ungrab_all(c, grabs);
  log_line("hotkey tap thread exiting");
}

}  // namespace

bool hotkey_held_elsewhere(std::string_view spec) {
  auto binding = parse_hotkey_spec(spec, kNoHotkeyAction);
  if (!binding || binding->double_tap) return false;
  auto conn = x11::Connection::open();
  if (!conn) return false;
  auto& c = **conn;
  x11::KeyMap keys(c.get());
  // A key this keyboard does not have is nobody's.
  if (keys.keycodes_for(binding->key_codes.front()).empty()) return false;
  std::vector<HotkeyBinding> one{*binding};
  bool granted = true;
  ungrab_all(c, grab_bindings(c, keys, one, granted));
  return !granted;
}

void set_hotkeys_quitting() { quitting.store(true); }
bool hotkeys_quitting() { return quitting.load(); }

GlobalHotkeys::Started GlobalHotkeys::start(const Bindings& bindings, bool consume, Clock clock) {
  return create(bindings, consume, std::move(clock), false);
}

GlobalHotkeys::Started GlobalHotkeys::unbound(const Bindings& bindings, bool consume) {
  return create(bindings, consume, MonoClock::now, true);
}

GlobalHotkeys::Started GlobalHotkeys::create(const Bindings& bindings, bool consume, Clock clock, bool unbound) {
  std::unique_ptr<GlobalHotkeys> h(new GlobalHotkeys());
  h->unbound_ = unbound;
  h->shared_->clock = std::move(clock);
  auto parsed = parse_hotkey_bindings(bindings);
  set_own_chords(parsed);
  h->shared_->matcher.set_bindings(parsed);
  h->shared_->set_pending(std::move(parsed));
  h->shared_->matcher.set_consume(consume);
  h->spawn();
  auto actions = h->shared_->actions;
  auto captured = h->shared_->captured;
  return {std::move(h), std::move(actions), std::move(captured)};
}

void GlobalHotkeys::spawn() {
  if (quitting.load() || unbound_) return;
  if (stop_) stop_->store(true);
  wake();
  if (thread_.joinable()) thread_.detach();  // woken, it ends on its own stop flag
  stop_ = std::make_shared<std::atomic<bool>>(false);
  finished_ = std::make_shared<std::atomic<bool>>(false);
  wake_ = std::make_shared<base::UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared_->dead.store(false);
  shared_->running.store(false);
  shared_->generation.fetch_add(1);
  if (!*wake_) {
    shared_->dead.store(true);
    finished_->store(true);
    return;
  }
  try {
    thread_ = std::thread(thread_body, shared_, stop_, finished_, wake_);
  } catch (const std::system_error&) {
    shared_->dead.store(true);
    finished_->store(true);
  }
}

void GlobalHotkeys::wake() {
  if (!wake_ || !*wake_) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_->get(), &one, sizeof one);
}

GlobalHotkeys::~GlobalHotkeys() {
  set_own_chords({});
  if (stop_) stop_->store(true);
  wake();
  if (thread_.joinable()) thread_.join();
}

void GlobalHotkeys::detach() {
  if (stop_) stop_->store(true);
  wake();
  if (thread_.joinable()) thread_.detach();
}

void GlobalHotkeys::on_thread_end(std::function<void()> hook) {
  std::lock_guard lock(shared_->hook_mutex);
  shared_->thread_ended = std::move(hook);
}

void GlobalHotkeys::update(const Bindings& bindings, bool consume) {
  auto parsed = parse_hotkey_bindings(bindings);
  log_line(fmt::format("hotkey bindings updated: {} entries, consume={}", parsed.size(), consume));
  shared_->running.store(false);
  set_own_chords(parsed);
  shared_->matcher.set_bindings(parsed);
  shared_->matcher.set_consume(consume);
  shared_->matcher.clear_tracker();
  shared_->set_pending(std::move(parsed));
  wake();  // the thread grabs the new table
  ensure_alive();
}

void GlobalHotkeys::set_capturing(bool on) { shared_->matcher.set_capturing(on); }

void GlobalHotkeys::ensure_alive() {
  if (quitting.load() || unbound_) return;
  const bool is_dead = shared_->dead.load();
  const bool gone = !thread_.joinable() || (finished_ && finished_->load());
  if (!is_dead && !gone) return;
  log_line(fmt::format("hotkey tap respawn (dead={} thread_gone={} upgrade=false)", is_dead, gone));
  spawn();
}

}  // namespace pivra::capture
