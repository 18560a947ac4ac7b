#include "ui/windows/editor_view.h"

#include <fmt/format.h>

#include "gui/task.h"
#include "i18n/manager.h"

namespace pivra::windows {

namespace {

using Weak = gui::WeakEntity<EditorView>;

// Carries out the last playhead move of a scrub once the throttle allows.
gui::Task<void> deferred_scrub_task(Weak view, gui::AsyncApp async, std::chrono::milliseconds delay) {
  auto wait = gui::sleep_for(delay);
  co_await wait;
  (void)async.update(view, [](EditorView& v, gui::Context<EditorView>& cx) {
    if (!v.scrub_pending) return;  // a start happened meanwhile
    v.start_preview(v.streaming);
    cx.notify();
  });
}

}  // namespace

void EditorView::prepare_opening() {
  opening = true;
  toast.reset();
}

void EditorView::present(const std::filesystem::path& bundle) {
  project_path = bundle;
  opening = false;
  playhead_ms = 0;
}

void EditorView::start_preview(bool stream) {
  streaming = stream;
  scrub_pending = false;
  last_preview_start = now();
  preview_starts.push_back({playhead_ms, stream});
}

void EditorView::set_playhead(std::uint64_t t, gui::Context<EditorView>& cx) {
  t = std::min(t, duration_ms);
  if (t == playhead_ms) return;
  playhead_ms = t;
  const Clock::time_point at = now();
  seek_ms = t;
  seek_at = streaming ? std::optional(at) : std::nullopt;
  cx.notify();
  if (last_preview_start) {
    // A clock that went backwards counts as no time at all.
    const auto elapsed = std::max(at - *last_preview_start, Clock::duration::zero());
    if (elapsed < kScrubThrottle) {
      if (scrub_pending) return;
      scrub_pending = true;
      // Rounded up: the deferred start never comes before the 70 ms are over.
      const auto delay = std::chrono::ceil<std::chrono::milliseconds>(kScrubThrottle - elapsed);
      cx.spawn([delay](Weak self, gui::AsyncApp async) { return deferred_scrub_task(std::move(self), std::move(async), delay); })
          .detach();
      return;
    }
  }
  start_preview(streaming);
}

void EditorView::show_toast(std::string text, bool long_toast, bool error) {
  toast = Toast{std::move(text), error, now() + (long_toast ? Clock::duration(kLongToast) : Clock::duration(kToast))};
}

gui::Element EditorView::render(gui::Window&, gui::Context<EditorView>&) {
  auto root = gui::div().id("editor-root").size_full().flex_col().items_center().justify_center().pt(menu_height).bg(gui::rgb(0x16161a)).text_color(gui::rgb(0xF4F4F6));
  if (opening) {
    root.child(gui::text(manager::t("editor-opening")).id("editor-opening"));
  } else if (project_path) {
    root.child(gui::text(project_path->filename().string()).id("editor-project"));
  }
  if (toast && now() < toast->until) {
    root.child(gui::text(toast->text).id(toast->error ? "editor-toast-error" : "editor-toast"));
  }
  return root;
}

}  // namespace pivra::windows
