// Openers whose window cannot open: a Qt core application comes first, so
// the framework has no widgets to open windows with. Each says what failed
// in its own sentence (the history window in the diagnostic log) and leaves
// its slot empty; a second call tries again.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "ui/windows/tests/windows_harness.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {
namespace {

TEST(RefusedOpenTest, TheSlotStaysEmptyAndTheFailureIsToldOnce) {
  struct Case {
    const char* name;
    Slot slot;
    std::function<void(const StateHandle&, gui::App&)> open;
    std::string said;    // on standard error, whole
    std::string logged;  // in the diagnostic log instead
  };
  const std::string why = "no application to open a window in";
  const Case cases[] = {
      {"camera bubble", &Slots::camera_pip, open_camera_pip, "Could not open the camera bubble: " + why + "\n", ""},
      {"speaker notes", &Slots::speaker_notes, open_speaker_notes, "Could not open the speaker notes: " + why + "\n", ""},
      {"screenshot menu", &Slots::shot_menu, open_shot_menu, "Could not open the screenshot menu: " + why + "\n", ""},
      {"text recognition", &Slots::shot_ocr,
       [](const StateHandle& s, gui::App& a) { open_shot_ocr(s, {}, {}, a); }, "Could not open the text recognition window: " + why + "\n",
       ""},
      {"screenshot history", &Slots::shot_history, open_shot_history, "", "Could not open Screenshot History: " + why},
      {"settings", &Slots::settings, open_settings, "Could not open Settings: " + why + "\n", ""},
      {"transcription setup", &Slots::transcribe_setup, open_transcribe_setup, "Could not open the transcription setup: " + why + "\n",
       ""},
      {"permissions", &Slots::permissions, [](const StateHandle& s, gui::App& a) { open_permissions(s, true, a); },
       "Could not open Privacy Settings: " + why + "\n", ""},
      {"home", &Slots::home, open_home, "Could not open the home window: " + why + "\n", ""},
      {"hidden home", &Slots::home, ensure_hidden_home, "", ""},  // silent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    h.update([](state::AppState& s, auto&) {
      s.live = std::make_shared<state::fakes::FakeSession>(live::LiveRequest{});
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
      const LogMark mark;
      ::testing::internal::CaptureStderr();
      c.open(h.state, h.app);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
      EXPECT_FALSE(h.read().window_slots.*c.slot);
      if (!c.logged.empty()) {
        EXPECT_EQ(mark.count(c.logged), 1u);
      }
    }
    EXPECT_FALSE(x11_win::shot_menu_flags().open);  // a menu that never opened has no monitors
  }
}

}  // namespace
}  // namespace pivra::windows

int main(int argc, char** argv) {
  QCoreApplication core(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
