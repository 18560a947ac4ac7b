#pragma once
// Screenshot shortcuts while any application is in front. Combinations are
// key grabs on the root window (so a hit can swallow its keystroke, or be
// replayed to the focused window when consume is off); double-taps and the
// shortcut-capture mode follow XInput 2 raw key events, which only listen.
// Everything runs on the thread "pivra-shot-hotkey", which sleeps on the X
// connection and a wake-up descriptor (new bindings, stop): an idle desktop
// never wakes it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "capture/channel.h"
#include "capture/clock.h"
#include "capture/hotkey_matcher.h"

namespace pivra::capture {

// Whether another client of the X server grabs the combination `spec` on
// the root window, so that its presses never reach this application (tried
// with a grab of our own, given back at once). False for double taps, specs
// that do not parse, keys the keyboard lacks, and without an X server.
bool hotkey_held_elsewhere(std::string_view spec);

// Set once by the quit sequence: no thread starts or reacts after it.
void set_hotkeys_quitting();
bool hotkeys_quitting();

class GlobalHotkeys {
 public:
  using Bindings = std::vector<std::pair<std::string, std::uint8_t>>;
  using Clock = std::function<MonoInstant()>;

  struct Started {
    std::unique_ptr<GlobalHotkeys> hotkeys;
    ChannelPtr<std::uint8_t> actions;  // one action number per hit
    ChannelPtr<std::string> captured;  // double taps and combinations in shortcut-capture mode
  };

  // `clock` times the double-taps; tests inject their own.
  static Started start(const Bindings& bindings, bool consume, Clock clock = MonoClock::now);
  // The table and the channels without a thread, for a session with no X
  // server to grab keys from: bindings still update, nothing is grabbed,
  // and nothing is ever revived.
  static Started unbound(const Bindings& bindings, bool consume);
  ~GlobalHotkeys();

  void update(const Bindings& bindings, bool consume);
  void set_capturing(bool on);
  // Respawns the thread when it died (no X server, lost connection).
  void ensure_alive();
  // False once the thread has ended or never got its X connection.
  bool alive() const { return !shared_->dead.load() && finished_ && !finished_->load(); }
  // A thread should run and does not: it is worth starting again.
  bool needs_revival() const { return !unbound_ && !alive(); }
  // Made by unbound(): this desktop grabs none of its keys.
  bool unbound() const { return unbound_; }
  // Called on the hotkey thread when it ends (a respawned one included), so
  // that the owner can revive it without looking on a timer.
  void on_thread_end(std::function<void()> hook);
  // Tells the thread to stop and lets it end on its own (the quit never waits for it).
  void detach();

  bool dead() const { return shared_->dead.load(); }
  // True when some combination could not be grabbed (another client holds it):
  // it then fires from raw events and cannot swallow the keystroke.
  bool listen_only() const { return shared_->listen_only.load(); }
  // True once the thread has its grabs and raw events in place.
  bool running() const { return shared_->running.load(); }
  // The table in use, as parsed.
  std::vector<HotkeyBinding> bindings() const { return shared_->matcher.bindings(); }

  struct Shared {
    HotkeyMatcher matcher;
    ChannelPtr<std::uint8_t> actions = std::make_shared<Channel<std::uint8_t>>();
    ChannelPtr<std::string> captured = std::make_shared<Channel<std::string>>();
    Clock clock;
    // The bindings as last set; the thread grabs them and hands them to the matcher.
    std::mutex pending_mutex;
    std::vector<HotkeyBinding> pending;
    std::atomic<std::uint64_t> generation{0};  // bumped when the bindings change
    void set_pending(std::vector<HotkeyBinding> b) {
      std::lock_guard lock(pending_mutex);
      pending = std::move(b);
      generation.fetch_add(1);
    }
    std::vector<HotkeyBinding> pending_copy() {
      std::lock_guard lock(pending_mutex);
      return pending;
    }
    std::atomic<bool> dead{false};
    std::atomic<bool> listen_only{false};
    std::atomic<bool> running{false};
    std::mutex hook_mutex;
    std::function<void()> thread_ended;
  };

 private:
  GlobalHotkeys() = default;
  static Started create(const Bindings& bindings, bool consume, Clock clock, bool unbound);
  void spawn();

  // Wakes the running thread to look at its stop flag and the bindings.
  void wake();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<std::atomic<bool>> stop_;
  // The running thread's wake-up descriptor (an eventfd), shared with it.
  std::shared_ptr<base::UniqueFd> wake_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> finished_;
  bool unbound_ = false;  // no thread, ever (see unbound())
};

}  // namespace pivra::capture
