// The camera bubble and the speaker notes beside a recording.

#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/companion/camera_pip_view.h"
#include "ui/companion/speaker_notes_view.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/capture_exclusion.h"

#include <utility>

namespace pivra::windows {

namespace {
using Slots = state::AppState::WindowSlots;
using companion::CameraPipView;
using companion::SpeakerNotesView;
}

void open_camera_pip(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  // An open bubble is neither replaced nor brought forward; none without a session.
  if (!st || st->window_slots.camera_pip || !st->live) return;
  std::shared_ptr<live::PreviewSlot> frames = st->live->camera_preview_slot();
  if (!frames) return;  // a session without a camera track
  auto opened = open_view<CameraPipView>(
      app, CameraPipView::window_options(app, st->settings.recording.pip_corner), "Could not open the camera bubble: ",
      [&](gui::Context<CameraPipView>& cx) { return CameraPipView(s, frames, cx); });
  if (!opened) return;
  write_slot(s, &Slots::camera_pip, *opened, app);
  sync_capture_exclusion(s, app);
}

void close_camera_pip(const StateHandle& s, gui::App& app) { close_slot(s, &Slots::camera_pip, app); }

void open_speaker_notes(const StateHandle& s, gui::App& app) {
  // Beside the bar that is up, so that it covers none of the bar's buttons.
  std::optional<gui::Bounds> bar;
  if (const state::AppState* st = s.read(app))
    for (const gui::WindowHandleSlot& slot : {st->window_slots.record_bar, st->window_slots.capture_bar})
      if (gui::Window* w = slot ? live_window(app, slot.id()) : nullptr; w && !bar) bar = w->native_bounds();
  // The open notes keep their text and place, activated again only; but the
  // record bar is wider than the capture bar they were put beside, so when
  // the bar now up would overlap them they move beside it.
  if (auto open = live_handle<SpeakerNotesView>(s, &Slots::speaker_notes, app)) {
    if (gui::Window* w = open->window(app)) {
      const gui::Bounds overlap = bar ? w->native_bounds().intersect(*bar) : gui::Bounds{};
      if (overlap.size.width > 0 && overlap.size.height > 0)
        if (auto at = SpeakerNotesView::origin_beside(bar)) w->move_to(*at);
      w->activate();
    }
    return;
  }
  // Kept out of every recording before it first shows: its text is private.
  gui::WindowOptions options = SpeakerNotesView::window_options(app, bar);
  const bool show = std::exchange(options.show, false);
  auto opened = open_view<SpeakerNotesView>(app, options, "Could not open the speaker notes: ",
                                            [&](gui::Context<SpeakerNotesView>& cx) { return SpeakerNotesView(s, cx); });
  if (!opened) return;
  if (gui::Window* w = opened->window(app)) {
    x11_win::keep_out_of_capture(*w);
    if (show) w->show();
  }
  write_slot(s, &Slots::speaker_notes, *opened, app);
  sync_capture_exclusion(s, app);
}

void close_speaker_notes(const StateHandle& s, gui::App& app) { close_slot(s, &Slots::speaker_notes, app); }

}  // namespace pivra::windows
