#pragma once
// What the companion views share: a fixed-size window's options, and a
// periodic step on a view that ends by itself once the view has gone.

#include <chrono>
#include <string>
#include <utility>

#include "gui/app.h"
#include "gui/task.h"
#include "gui/window.h"

namespace pivra::companion {

// Shown at once, movable, neither resizable nor minimisable, centred until
// the caller places it.
inline gui::WindowOptions fixed_window(std::string title, gui::WindowKind kind, gui::Size size, bool focus) {
  gui::WindowOptions o;
  o.title = std::move(title);
  o.kind = kind;
  o.size = size;
  o.focus = focus;
  o.show = true;
  o.movable = true;
  o.resizable = false;
  o.minimizable = false;
  return o;
}

namespace detail {

// A fresh one-shot timer each pass, so the period is `period` plus one pass.
template <class V, class Step>
gui::Task<void> repeat_task(gui::WeakEntity<V> self, gui::AsyncApp async, std::chrono::milliseconds period,
                            Step step) {
  for (;;) {
    auto wait = gui::sleep_for(period);
    co_await wait;
    auto done = async.update(self, [&](V& v, gui::Context<V>& cx) { step(v, cx); });
    // Busy in an update of its own: the next pass tries again.
    if (!done && done.error() != gui::UpdateError::Unreadable) co_return;
  }
}

}  // namespace detail

// Runs `step(V&, Context<V>&)` every `period` on the UI thread for the view's life.
template <class V, class Step>
void repeat_every(gui::Context<V>& cx, std::chrono::milliseconds period, Step step) {
  cx.spawn([period, step](gui::WeakEntity<V> self, gui::AsyncApp async) {
      return detail::repeat_task<V, Step>(std::move(self), std::move(async), period, step);
    }).detach();
}

}  // namespace pivra::companion
