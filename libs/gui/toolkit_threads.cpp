#include "gui/toolkit_threads.h"

#include <unistd.h>

#include <QThreadPool>
#include <latch>
#include <memory>
#include <string_view>

#include "base/thread_raise/thread_raise.h"

namespace pivra::gui {

namespace {

// The window system connections' reader threads, by the name Qt gives them.
constexpr std::string_view kReaders[] = {"QXcbEventQueue"};

}  // namespace

void raise_toolkit_threads() {
  for (std::string_view name : kReaders)
    for (pid_t tid : base::threads_named(name)) base::raise_thread(tid);
  // A reader takes its name as it begins, so one started just now may still
  // bear the name of the thread that started it, this one's.
  for (pid_t tid : base::threads_named_as_current())
    if (tid != ::gettid()) base::raise_thread(tid);
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  pool->setMaxThreadCount(kToolkitPoolThreads);
  // One task a thread, each held until all have begun, so that every thread
  // of the pool runs one and raises itself.
  auto all_begun = std::make_shared<std::latch>(kToolkitPoolThreads);
  for (int i = 0; i < kToolkitPoolThreads; ++i)
    pool->start([all_begun] {
      base::raise_current_thread();
      all_begun->arrive_and_wait();
    });
}

}  // namespace pivra::gui
