#pragma once
// What the home and recents windows share about the recordings they list:
// the texts of an entry, the listing of the recordings folder off the UI
// thread, and the delete that both windows offer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "gui/folder_watch.h"
#include "gui/shown_watch.h"
#include "gui/task.h"
#include "model/library/library.h"
#include "ui/state/app_state.h"

namespace pivra::home {

using StateHandle = gui::Entity<state::AppState>;
using library::RecordingSummary;

// The folder's last path component, the key of element ids; "project" when
// there is none or it is not valid UTF-8.
std::string folder_key(const std::filesystem::path& folder);
// "03:07", from an hour on "1:03:07"; "—" without a duration.
std::string duration_text(std::optional<std::uint64_t> ms);
// A status query on the path succeeds (a path it cannot even take counts as gone).
bool folder_exists(const std::filesystem::path& folder);
// The bundle that the running (or starting, or saving) take records into,
// or that of a cancelled take still being removed.
bool is_running_take(const state::AppState& st, const std::filesystem::path& bundle);
// The newest recordings of the folder, read on the calling thread.
std::vector<RecordingSummary> list_recordings_of(const std::filesystem::path& folder);

// Deletes a listed recording for a window. Refused for the bundle of the
// recording that runs (it is neither deleted nor forgotten); otherwise the
// recordings folder's own bundle folder is removed and every remembered
// reference to it dropped, the settings saved once when they named it. A
// failure goes to the state's `last_error` as "error-delete-failed". The
// menus are built again either way. The state is not notified. True when
// the folder was deleted.
bool delete_listed_recording(const StateHandle& s, const std::filesystem::path& bundle, gui::App& app);

// The listing a view keeps: one read of the folder at a time, on the
// background executor, because a read opens every bundle's events database
// and walks its files (and the state notifies several times a second while
// a recording runs). A request during a read asks for one more afterwards,
// which while a take runs starts a second after the last one ended.
//
// Changes on disk that no state notification tells of (another copy of the
// app, a file manager, a sync) come through a watch on the folder, kept only
// while the window is on the screen: a hidden window (the home window is
// made hidden at start) watches nothing, and lists the folder again when it
// comes back.
struct Listing {
  bool listed = false;  // the first read is in
  bool running = false;
  bool again = false;
  bool again_pending_pause = false;  // the next read follows another one
  gui::ShownWatch shown;             // set at the window's first frame
  gui::FolderWatch on_disk;          // while shown
};
inline constexpr std::chrono::milliseconds kListingPause{1000};

// V has `app_state`, `listing` and take_recordings(list, cx), which the
// result is handed to on the UI thread before V is notified. A view that has
// gone by then drops the result.
template <class V>
void request_listing(V& view, gui::Context<V>& cx);

// V's first list and every later one: each notification of the state
// reads the folder again and redraws V. Every read, the first one too, runs
// on the background executor: a slow recordings folder (a network mount, a
// bundle whose files do not answer) never holds up the UI thread.
template <class V>
void follow_recordings(V& view, gui::Context<V>& cx);

// Called by V's render with its window: from the first frame on, every
// change of the folder's entries while the window is on the screen lists the
// folder again, and so does the window's coming back on the screen.
template <class V>
void follow_folder_while_shown(V& view, gui::Window& window, gui::Context<V>& cx);

namespace detail {

template <class V>
gui::Task<void> listing_task(gui::WeakEntity<V> self, gui::AsyncApp async, std::filesystem::path folder,
                             std::chrono::milliseconds pause) {
  if (pause.count() > 0) {
    auto wait = gui::sleep_for(pause);
    co_await wait;
  }
  auto read = async.background().run([folder] { return list_recordings_of(folder); });
  std::vector<RecordingSummary> list = co_await read;
  (void)async.update(self, [&](V& v, gui::Context<V>& cx) {
    v.listing.running = false;
    v.listing.listed = true;
    v.take_recordings(std::move(list), cx);
    cx.notify();
    if (std::exchange(v.listing.again, false)) {
      v.listing.again_pending_pause = true;
      request_listing(v, cx);
    }
  });
}

// The watch on the folder the state names while V is on the screen; none
// while it is not. Made again when the settings name another folder.
template <class V>
void arm_folder_watch(V& v, gui::Context<V>& cx) {
  if (!v.listing.shown.shown()) {
    v.listing.on_disk = {};
    return;
  }
  const state::AppState* st = v.app_state.read(cx.app());
  if (!st) return;  // inside an update of the state: its observer arms it
  std::filesystem::path folder = st->recordings_folder();
  if (v.listing.on_disk.watching() && v.listing.on_disk.folder() == folder) return;
  v.listing.on_disk = gui::FolderWatch(std::move(folder), [self = cx.weak_entity(), async = cx.app().to_async()] {
    (void)async.update(self, [](V& view, gui::Context<V>& c) { request_listing(view, c); });
  });
}

}  // namespace detail

template <class V>
void request_listing(V& view, gui::Context<V>& cx) {
  if (view.listing.running) {
    view.listing.again = true;
    return;
  }
  const state::AppState* st = view.app_state.read(cx.app());
  if (!st) return;  // inside an update of the state: its observer asks again
  view.listing.running = true;
  // While a take runs the state notifies several times a second: the reads
  // that follow one another are then a second apart.
  const bool paced = view.listing.again_pending_pause && st->phase != state::RecordingPhase::Idle;
  view.listing.again_pending_pause = false;
  cx.spawn([folder = st->recordings_folder(), paced](gui::WeakEntity<V> self, gui::AsyncApp async) {
      return detail::listing_task<V>(std::move(self), std::move(async), folder,
                                     paced ? kListingPause : std::chrono::milliseconds(0));
    }).detach();
}

template <class V>
void follow_recordings(V& view, gui::Context<V>& cx) {
  // Detached: it ends with either entity.
  cx.observe(view.app_state, [](V& v, const StateHandle&, gui::Context<V>& c) {
      detail::arm_folder_watch(v, c);
      request_listing(v, c);
      c.notify();
    }).detach();
  request_listing(view, cx);
}

template <class V>
void follow_folder_while_shown(V& view, gui::Window& window, gui::Context<V>& cx) {
  if (view.listing.shown) return;
  view.listing.shown = gui::ShownWatch(window, [self = cx.weak_entity(), async = cx.app().to_async()](bool shown) {
    (void)async.update(self, [shown](V& v, gui::Context<V>& c) {
      detail::arm_folder_watch(v, c);
      // What changed while it was away.
      if (shown) request_listing(v, c);
    });
  });
  detail::arm_folder_watch(view, cx);
  // A window built hidden (Home, at start) draws its first frame only once
  // shown, long after its first listing: what arrived meanwhile.
  if (view.listing.shown.shown()) request_listing(view, cx);
}

}  // namespace pivra::home
