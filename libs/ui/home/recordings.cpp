#include "ui/home/recordings.h"

#include <sys/stat.h>

#include "base/utf8.h"
#include "i18n/manager.h"
#include "model/project/session_manifest.h"
#include "ui/state/app_state.h"

namespace pivra::home {

namespace fs = std::filesystem;

std::string folder_key(const fs::path& folder) {
  fs::path p = folder.filename().empty() ? folder.parent_path() : folder;
  std::string name = p.filename().string();
  if (name.empty() || !base::is_valid_utf8(name)) return "project";
  return name;
}

std::string duration_text(std::optional<std::uint64_t> ms) {
  return ms ? state::format_clock(*ms) : std::string("\u2014");
}

bool folder_exists(const fs::path& folder) {
  const std::string& text = folder.native();
  if (text.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(text.c_str(), &st) == 0;
}

bool is_running_take(const state::AppState& st, const fs::path& bundle) {
  return (st.phase != state::RecordingPhase::Idle && (st.current_bundle == bundle || st.pending_bundle == bundle)) ||
         st.discarding_bundle == bundle;
}

std::vector<RecordingSummary> list_recordings_of(const fs::path& folder) {
  static const project::BundleRecordingStore store;
  return library::list_recordings_in(folder, store);
}

bool delete_listed_recording(const StateHandle& s, const fs::path& bundle, gui::App& app) {
  bool deleted = false;
  std::shared_ptr<state::WindowSteps> steps;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    steps = st.services().windows;
    auto done = is_running_take(st, bundle) ? std::expected<void, std::string>(std::unexpected("the recording is still running"))
                             : library::delete_recording_in(bundle, st.recordings_folder());
    if (!done) {
      st.last_error = manager::t_with_error("error-delete-failed", done.error());
      return;
    }
    deleted = true;
    const bool settings_named_it = st.settings.last_bundle == bundle;
    st.forget_bundle(bundle);
    if (st.last_project_path == bundle) st.last_project_path.reset();
    if (settings_named_it) st.persist_settings(cx, st.window_slots.home.id());
  });
  if (steps) steps->install_menus(app);
  return deleted;
}

}  // namespace pivra::home
