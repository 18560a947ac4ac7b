#pragma once
// A view's periodic step on the foreground executor: `step(view, cx)` every
// `period` for as long as the view exists. Started with the view's spawn.

#include <chrono>

#include "gui/app.h"
#include "gui/task.h"

namespace pivra::shot_windows {

template <class V, class Step>
gui::Task<void> every(gui::WeakEntity<V> self, gui::AsyncApp async, std::chrono::milliseconds period, Step step) {
  for (;;) {
    auto tick = gui::sleep_for(period);
    co_await tick;
    if (!async.update(self, [&](V& v, gui::Context<V>& cx) { step(v, cx); })) co_return;  // the view has gone
  }
}

}  // namespace pivra::shot_windows
