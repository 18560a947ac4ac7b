#pragma once
// The quick-export widget: a small card in a corner of the screen, shown
// when a take stops (the settings' "Show Quick Export"). It exports the take
// with the quick-export settings (format, resolution, rate, compression),
// its progress on the card, reveals the written file in the file manager,
// and offers the editor instead. After an export, unless the settings keep
// the project ("Always Keep Project"), the take's bundle goes to the
// desktop's trash, and the card says which trash. Closing the card once
// the file is written still finishes that: the file revealed, the bundle
// trashed (never while the take's view still holds it). One card is up at
// a time: the next take closes it, and a newer take's card takes its place.
//
// The export is the editor's own: the take is opened in an editor view of
// the widget's (no window), as the editor would open it, and that view
// builds the export request, so that a quick export is the file the
// editor's export dialog would write with the same choices.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/placement.h"
#include "gui/window.h"
#include "model/jobs/job.h"
#include "model/settings/settings.h"
#include "ui/editor/editor_view.h"
#include "ui/state/app_state.h"

namespace pivra::quick_export {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr gui::Size kCardSize{360, 150};
inline constexpr float kCardRadius = 14;
inline constexpr float kCardMargin = 16;
// How long the take's view may take to let its bundle go (its last save is
// a rename inside the bundle); one still held then is kept, not trashed.
inline constexpr std::chrono::seconds kReleaseWait{10};
// How often the card looks at the opening take and the export's progress.
inline constexpr std::chrono::milliseconds kWatchTick{100};

// How many times, in this process, a finishing card found its take's view
// still holding the bundle and waited a tick: a test waits for a few of
// these rather than for a time.
std::uint64_t release_looks();

enum class Phase : std::uint8_t {
  Offered,    // the take saved: Export or Edit
  Opening,    // the take opened for the export
  Exporting,  // the file written, its percent shown
  Finishing,  // the file written; the take's view let go before its bundle goes
  Done,       // the file revealed; the bundle kept or trashed
  Failed,     // the export or its opening failed; Edit is still offered
};

class QuickExportView {
 public:
  // For the take in `bundle`. Until its export starts, the card follows the
  // Quick Export settings as they change (what it says, the choices the
  // export takes); whether the project is kept is read as the file is done.
  QuickExportView(StateHandle app, std::filesystem::path bundle, gui::Context<QuickExportView>& cx);

  // The card at the bottom right of the work area of the display the user
  // works on (the one under `pointer`; a 1920 × 1080 display at 0, 0 without
  // displays), kCardMargin inside it, and above our `bar` at the foot of the
  // screen (its frame) where the card there would cover it and the area has
  // room (gui::room_clear_of).
  // Clear of the other floating `cards` too (the shots' thumbnails).
  static gui::WindowOptions window_options(const std::vector<gui::DisplayInfo>& displays,
                                           std::optional<gui::Point> pointer = gui::pointer_position(),
                                           std::optional<gui::Bounds> bar = std::nullopt,
                                           std::span<const gui::Bounds> cards = {});
  // The card's screen origin.
  static gui::Point card_origin(const std::vector<gui::DisplayInfo>& displays,
                                std::optional<gui::Point> pointer = gui::pointer_position(),
                                std::optional<gui::Bounds> bar = std::nullopt,
                                std::span<const gui::Bounds> cards = {});

  gui::Element render(gui::Window& window, gui::Context<QuickExportView>& cx);

  // The card's buttons.
  void on_export(gui::Context<QuickExportView>& cx);
  void on_cancel(gui::Context<QuickExportView>& cx);
  void on_edit(gui::Window& window, gui::Context<QuickExportView>& cx);
  void on_reveal(gui::Context<QuickExportView>& cx);

  // One look at the opening take or the export; false once nothing is left
  // to watch.
  bool watch(gui::Context<QuickExportView>& cx);

  // What finishing the written file left: where the bundle went, or why it
  // stayed.
  struct Finished {
    std::optional<std::filesystem::path> trash;
    std::optional<std::string> trash_error;
    // The folder the file manager did not show (worded when drawn, in the
    // interface's language of then).
    std::optional<std::filesystem::path> reveal_failed;
  };
  void finished(Finished done, gui::Context<QuickExportView>& cx);

  // The take's view while it lives; its bundle is not trashed before it goes.
  const gui::WeakEntity<editor::EditorView>& take() const { return take_weak_; }

  StateHandle app;
  std::filesystem::path bundle;
  settings::QuickExportSettings choices;
  // What "Original" means for this take: its recorded size.
  std::pair<std::uint32_t, std::uint32_t> take_size{1920, 1080};
  bool keep_project = false;
  Phase phase = Phase::Offered;
  std::uint8_t percent = 0;
  std::string status;    // the export's own line while it runs
  std::string error;     // what failed
  std::optional<std::filesystem::path> output;  // the written file
  // What the finished export says it left out of the file (b-roll it could
  // not read, or the look of a compositor that failed), as the editor's
  // toast says it; empty when nothing was.
  std::string left_out;
  std::optional<std::filesystem::path> trash;   // the trash the bundle went to
  std::optional<std::string> trash_error;       // why the bundle stayed
  std::optional<std::filesystem::path> reveal_failed;  // the folder the file manager could not open

 private:
  // The Quick Export settings of now into `choices` and `keep_project`.
  void follow_settings(const gui::App& app);
  void fail(std::string message, gui::Context<QuickExportView>& cx);
  void start_job(gui::Context<QuickExportView>& cx);
  void take_job_updates(gui::Context<QuickExportView>& cx);
  // Hands what is left after the file was written to a task of its own,
  // which finishes it whether or not the card is still open.
  void finish(gui::Context<QuickExportView>& cx);

  gui::Entity<editor::EditorView> take_;  // the opened take, while the export needs it
  gui::WeakEntity<editor::EditorView> take_weak_;
  job::JobManager jobs_;
  std::optional<job::JobHandle> job_;
  gui::Subscription watch_;  // redraws as the settings change
};

}  // namespace pivra::quick_export
