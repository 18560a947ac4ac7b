#pragma once
// The desktop portal's GlobalShortcuts as a test plays it, on a bus of the
// test's own (base/testing/private_bus.h), served on a thread of its own:
// it records the sessions it opens, the shortcuts bound in them and the
// sessions closed, answers each binding as it is told (or never, like a
// desktop whose dialog is left open), and sends presses.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pivra::capture::testing {

class FakeShortcutsPortal {
 public:
  // The Response code of BindShortcuts (0 granted, 1 cancelled by the user,
  // 2 failed); none: the request stays open until the fake goes.
  struct Options {
    std::optional<std::uint32_t> bind_answer = 0;
    // Owns the portal's name and then handles nothing: every call, the
    // version asked included, waits for an answer that never comes.
    bool hung = false;
  };
  struct Bound {
    std::string id, description, trigger;
    bool operator==(const Bound&) const = default;
  };

  FakeShortcutsPortal(const std::string& address, Options options);
  explicit FakeShortcutsPortal(const std::string& address) : FakeShortcutsPortal(address, Options{}) {}
  ~FakeShortcutsPortal();
  FakeShortcutsPortal(const FakeShortcutsPortal&) = delete;
  FakeShortcutsPortal& operator=(const FakeShortcutsPortal&) = delete;

  // Whether it owns the portal's name on the bus.
  bool named() const { return named_.load(); }
  // What the last binding asked for.
  std::vector<Bound> bound() const;
  // The sessions opened so far, the last one's path, the bindings asked
  // for, and the sessions closed.
  int sessions() const { return sessions_.load(); }
  std::string session() const;
  int binds() const { return binds_.load(); }
  int closes() const { return closes_.load(); }
  // A press of `id` in `session` (the last session's when empty).
  void press(const std::string& id, std::string session = {});
  // The desktop ends the last session itself, as a real one may (its
  // settings reset, the user revoking it): Closed is sent and the session
  // object goes.
  void close_session();

  struct Bus;

 private:
  void run(const std::string& address);

  Options options_;
  std::unique_ptr<Bus> bus_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, named_{false};
  std::atomic<int> sessions_{0}, binds_{0}, closes_{0};
  mutable std::mutex mutex_;
  std::vector<Bound> bound_;
  std::string session_;
  unsigned session_object_ = 0;  // the last session's registration
};

}  // namespace pivra::capture::testing
