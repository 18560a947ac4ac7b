#pragma once
// A view's step on the foreground executor each time `bell` rings, for as
// long as the view exists: the view sleeps until something it shows has
// changed instead of looking on a timer. The view's release rings once more,
// so the waiting task sees the view gone and ends.

#include "gui/app.h"
#include "gui/doorbell.h"
#include "gui/task.h"

namespace pivra::shot_windows {

namespace detail {
template <class V, class Step>
gui::Task<void> step_on_each_ring(gui::WeakEntity<V> self, gui::AsyncApp async, gui::Doorbell bell, Step step) {
  for (;;) {
    auto rung = bell.wait();
    co_await rung;
    if (!async.update(self, [&](V& v, gui::Context<V>& cx) { step(v, cx); })) co_return;  // the view has gone
  }
}
}  // namespace detail

// Started from the view's constructor; `step(view, cx)` runs on the UI thread.
template <class V, class Step>
void wake_on(gui::Context<V>& cx, const gui::Doorbell& bell, Step step) {
  cx.spawn([bell, step](gui::WeakEntity<V> self, gui::AsyncApp async) {
      return detail::step_on_each_ring(std::move(self), async, bell, step);
    }).detach();
  cx.on_release([bell](V&, gui::App&) { bell.ring(); });
}

}  // namespace pivra::shot_windows
