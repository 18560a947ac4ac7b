#pragma once
// The two executors of the process: the foreground one on the Qt event loop
// (the UI thread) and the background one on the process's thread pool.

#include <chrono>
#include <functional>
#include <memory>

#include "gui/task.h"

class QObject;

namespace pivra::gui {

class ForegroundExecutor final : public Executor {
 public:
  ForegroundExecutor();
  ~ForegroundExecutor() override;
  void post(std::function<void()> fn) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

  // The QObject that owns queued calls and timers; its thread is the UI thread.
  QObject* dispatcher() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class BackgroundExecutor final : public Executor {
 public:
  // The one pool of the process (threads named "pivra-bg"; a task posted
  // wakes one idle thread).
  static BackgroundExecutor& shared();
  void post(std::function<void()> fn) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

  // Awaitable: runs `fn` on the pool, resumes the awaiter on its executor.
  template <class F>
  RunOn<std::decay_t<F>> run(F&& fn) {
    return RunOn<std::decay_t<F>>{this, std::forward<F>(fn)};
  }

 private:
  BackgroundExecutor();
  ~BackgroundExecutor() override;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A periodic callback on the UI thread; stops when destroyed.
class Ticker {
 public:
  Ticker();
  Ticker(ForegroundExecutor& executor, std::chrono::milliseconds interval, std::function<void()> fn);
  Ticker(Ticker&&) noexcept;
  Ticker& operator=(Ticker&&) noexcept;
  ~Ticker();
  bool active() const { return impl_ != nullptr; }
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pivra::gui
