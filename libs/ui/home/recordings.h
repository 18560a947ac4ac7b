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
// The bundle that the running (or starting, or saving) take records into.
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
struct Listing {
  bool listed = false;  // the first read is in
  bool running = false;
  bool again = false;
  bool again_pending_pause = false;  // the next read follows another one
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
      request_listing(v, c);
      c.notify();
    }).detach();
  request_listing(view, cx);
}

}  // namespace pivra::home
