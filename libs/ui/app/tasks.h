#pragma once
// The application's background tasks, spawned by the setup step on the
// foreground executor and detached. The channel tasks sleep until their
// source rings them (a send, a reveal request, the hotkey thread ending), so
// an idle application does not wake up; they do their work on the UI thread,
// so the sources may be filled from any thread. The long-running ones end
// only when the application is gone.
//
//   URL task            each URL of the queue to url_scheme::handle, in order
//   hotkey task         the global hotkeys in order, the last captured chord;
//                       an interceptor whose thread ended revived after 1 s
//   status-item task    the tray's commands in order, then a pending reveal
//   recording tick      every 250 ms while a recording counts down, runs or
//                       saves; asleep while the application is idle
//   editor prewarm      once, after 32 ms
//   update check        once, after 15 s, when the setting asks for it
//   heartbeat           every 5 s a "heartbeat #N phase=..." log line (a run of
//                       them is one line of the breadcrumbs, counting them)

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "gui/app.h"
#include "ui/state/app_state.h"

namespace pivra::lib {

struct TaskIntervals {
  std::chrono::milliseconds recording_tick{250};
  std::chrono::milliseconds hotkey_revival{1000};
  std::chrono::milliseconds editor_prewarm{32};
  std::chrono::milliseconds update_check{15000};
  std::chrono::milliseconds heartbeat{5000};
  // How often the free space is looked at while idle with a disk warning up.
  std::chrono::milliseconds disk_recheck{5000};
};

// What the update check asks the updater.
struct UpdateCheckRequest {
  std::string manifest_url;
  std::string current_version;
  std::string installation_id;
  std::string app_name;
  std::optional<std::string> proxy;
};
// The updater's check, run off the UI thread: true when a newer version is
// offered. Without one installed the task ends after the installation id.
struct UpdateCheckSlot {
  std::function<bool(const UpdateCheckRequest&)> check;
};

// The update server's manifest for this product, platform and channel.
std::string update_manifest_url();
// A random version-4 UUID in lower case.
std::string new_installation_id();
// "heartbeat #3 phase=Recording".
std::string heartbeat_line(std::uint64_t number, state::RecordingPhase phase);

// One cycle's work of each channel task, on the UI thread (the tasks call them).
void carry_out_tray_command(gui::App& app, std::uint8_t code);
// The interceptor's chords carry no capture id: the last one of a cycle is
// kept while a chord is expected (`hotkey_capture_id` not 0), else dropped.
void hotkey_cycle(gui::App& app, const std::vector<std::uint8_t>& codes, std::optional<std::string> last_chord);

// Everything a channel holds now, in arrival order.
template <class Rx>
auto drain(Rx& rx) {
  std::vector<typename decltype(rx.try_recv())::value_type> out;
  while (auto v = rx.try_recv()) out.push_back(std::move(*v));
  return out;
}

// The hotkey task reads the channels of the interceptor running now
// (HotkeySlot, whose doorbell rings it), so a restarted interceptor is
// drained too.
struct TaskSources {
  base::Receiver<std::string> urls;
  base::Receiver<std::uint8_t> tray_commands;
};

// The seven tasks; the update check only when `auto_check_updates` is on.
void spawn_background_tasks(gui::App& app, TaskSources sources, TaskIntervals intervals = {});

}  // namespace pivra::lib
