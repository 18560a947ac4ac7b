// The permissions window against a real AppState whose permission snapshot
// a scripted desktop reports: the rows follow the snapshot, Get Started
// waits for screen capture (and wakes up through the one-second poll), and
// the footer's buttons remember the prompt or only close.

#include "ui/companion/permissions_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/companion/tests/companion_harness.h"
#include "ui/pickers/palette.h"

namespace pivra::companion {
namespace {

using namespace std::chrono_literals;

using capture::PermissionState;
using testing::click;
using testing::CompanionHarness;
using testing::has_click_handler;
using testing::texts_of;
using Handle = gui::WindowHandle<PermissionsView>;

struct PermissionsHarness : CompanionHarness {
  // All four kinds in `screen`'s state unless said otherwise.
  explicit PermissionsHarness(PermissionState screen, PermissionState mic = PermissionState::Granted,
                              PermissionState camera = PermissionState::Granted) {
    desktop->fast = {screen, mic, camera, PermissionState::Granted};
    desktop->full = desktop->fast;
    desktop->stored.general.theme = settings::Theme::dark;
    desktop->cameras = {{"0", "Webcam", 0}};
  }
  Handle open_view(bool onboarding) {
    return open<PermissionsView>(PermissionsView::window_options(), [&](gui::Context<PermissionsView>& cx) {
      return PermissionsView(state, onboarding, cx);
    });
  }
  // The stand-in's recording controls are up.
  bool record_bar_open() {
    for (gui::Window* w : app.windows())
      if (w->tree().find("stand-in-bar")) return true;
    return false;
  }
};

TEST(PermissionsView, GetStartedWaitsForScreenCapture) {
  struct Case {
    PermissionState screen;
    bool enabled;
  };
  const Case cases[] = {
      {PermissionState::Granted, true},
      {PermissionState::NotDetermined, false},
      {PermissionState::Denied, false},  // a session without X: never startable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.screen));
    PermissionsHarness h(c.screen);
    Handle view = h.open_view(true);
    gui::Window& w = *view.window(h.app);
    const gui::Node* start = w.tree().find("perm-start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(has_click_handler(start), c.enabled);
    // Inert: the plain button's grey instead of the accent.
    const auto palette = pickers::ThemePalette::dark();
    EXPECT_EQ(start->style.background, c.enabled ? palette.accent() : palette.control());
    EXPECT_EQ(start->style.cursor.has_value(), c.enabled);
    EXPECT_EQ(w.tree().find("perm-screen-required") != nullptr, !c.enabled);
    EXPECT_TRUE(has_click_handler(w.tree().find("perm-skip")));  // Skip never waits
    EXPECT_EQ(w.tree().find("perm-done"), nullptr);
  }
}

TEST(PermissionsView, ScreenCaptureGrantedMeanwhileEnablesGetStartedAtTheNextPoll) {
  PermissionsHarness h(PermissionState::NotDetermined);
  Handle view = h.open_view(true);
  gui::Window& w = *view.window(h.app);
  ASSERT_FALSE(has_click_handler(w.tree().find("perm-start")));

  h.desktop->fast.screen_recording = h.desktop->full.screen_recording = PermissionState::Granted;
  h.settle(500ms);
  w.draw();
  EXPECT_FALSE(has_click_handler(w.tree().find("perm-start"))) << "polled before a second had passed";
  h.settle(800ms);
  w.draw();
  EXPECT_TRUE(has_click_handler(w.tree().find("perm-start")));
  EXPECT_EQ(w.tree().find("perm-start")->style.background, pickers::ThemePalette::dark().accent());
  EXPECT_EQ(w.tree().find("perm-screen-required"), nullptr);
  EXPECT_EQ(texts_of(w.tree().find("perm-allowed-0")), "Allowed");
  EXPECT_EQ(w.tree().find("grant-screen"), nullptr);
}

TEST(PermissionsView, RowsShowEachStateWithItsColourAndButton) {
  PermissionsHarness h(PermissionState::NotDetermined, PermissionState::Denied, PermissionState::Granted);
  Handle view = h.open_view(false);
  gui::Window& w = *view.window(h.app);
  const auto& p = pickers::ThemePalette::dark();
  struct Row {
    std::size_t kind;
    const char* button;  // null: granted, no button
    std::string label;
    gui::Rgba dot;
  };
  const Row rows[] = {
      {0, "grant-screen", "Grant Access", p.accent()},
      {1, "grant-mic", "Access not detected. Try again.", p.error()},
      {2, nullptr, "", p.success()},
      {3, nullptr, "", p.success()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    const gui::Node* dot = w.tree().find(fmt::format("perm-dot-{}", r.kind));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->style.background, r.dot);
    if (r.button) {
      EXPECT_EQ(texts_of(w.tree().find(r.button)), r.label);
      EXPECT_TRUE(has_click_handler(w.tree().find(r.button)));
      EXPECT_EQ(w.tree().find(fmt::format("perm-allowed-{}", r.kind)), nullptr);
    } else {
      EXPECT_EQ(texts_of(w.tree().find(fmt::format("perm-allowed-{}", r.kind))), "Allowed");
    }
  }
  // Every row but the last has its divider.
  EXPECT_EQ(w.tree().find("perm-row-0")->style.border_widths.bottom, 1);
  EXPECT_EQ(w.tree().find("perm-row-3")->style.border_widths.bottom, 0);
}

// With no camera connected there is nothing to allow: the camera row says so
// (no "Allowed", no check mark, no grant button) while the others keep their
// state, and a camera plugged in turns it "Allowed" at a later poll.
TEST(PermissionsView, TheCameraRowSaysWhenNoCameraIsConnected) {
  PermissionsHarness h(PermissionState::Granted);
  h.desktop->cameras.clear();
  Handle view = h.open_view(false);
  gui::Window& w = *view.window(h.app);
  const auto shown = [&](const char* id) {
    return [&w, id] {
      w.draw();
      return w.tree().find(id) != nullptr;
    };
  };
  ASSERT_TRUE(h.app.run_until(shown("perm-absent-2"), 5s));
  EXPECT_EQ(texts_of(w.tree().find("perm-absent-2")), "No camera is connected");
  EXPECT_EQ(w.tree().find("perm-allowed-2"), nullptr);
  EXPECT_EQ(w.tree().find("grant-cam"), nullptr);
  const gui::Node* dot = w.tree().find("perm-dot-2");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->style.background, pickers::ThemePalette::dark().text_faint());
  EXPECT_TRUE(dot->children.empty()) << "a check mark in the dot";
  EXPECT_EQ(texts_of(w.tree().find("perm-allowed-1")), "Allowed");

  h.desktop->cameras = {{"0", "Webcam", 0}};
  ASSERT_TRUE(h.app.run_until(shown("perm-allowed-2"), 5s));
  EXPECT_EQ(w.tree().find("perm-absent-2"), nullptr);
}

TEST(PermissionsView, AGrantWithoutASettingsPageExplainsWhatToCheck) {
  PermissionsHarness h(PermissionState::Denied);
  Handle view = h.open_view(false);
  gui::Window& w = *view.window(h.app);
  EXPECT_EQ(w.tree().find("perm-check-0"), nullptr);
  ASSERT_TRUE(click(w, "grant-screen"));
  w.draw();
  // The session's reason, or the general advice when its back end gives none.
  const std::string why = texts_of(w.tree().find("perm-check-0"));
  EXPECT_TRUE(why.find("X11") != std::string::npos || why.find("Wayland") != std::string::npos ||
              why.find("desktop") != std::string::npos)
      << why;
  EXPECT_EQ(w.tree().find("perm-check-1"), nullptr);
  EXPECT_EQ(h.read().settings.general.permissions_prompted, false);
}

// On a desktop whose screen-sharing dialog is the permission (Wayland):
// Grant Access asks that dialog (no settings tool is started), the poll
// shows its answer, and only what it can grant is listed: no keyboard and
// mouse row, and the screen row names the dialog, not a settings pane.
TEST(PermissionsView, OnAPortalDesktopGrantAccessAsksTheDesktopsDialog) {
  PermissionsHarness h(PermissionState::NotDetermined);
  h.desktop->fast.input_monitoring = h.desktop->full.input_monitoring = PermissionState::Denied;
  h.desktop->start_asks = true;
  Handle view = h.open_view(true);
  gui::Window& w = *view.window(h.app);
  EXPECT_NE(w.tree().find("perm-row-0"), nullptr);
  EXPECT_NE(w.tree().find("perm-row-2"), nullptr);
  EXPECT_EQ(w.tree().find("perm-row-3"), nullptr) << "input can never be granted here";
  EXPECT_EQ(w.tree().find("perm-row-2")->style.border_widths.bottom, 0) << "the camera row is the last";
  EXPECT_EQ(texts_of(w.tree().find("perm-path-0")), manager::t("perm-screen-path-portal"));
  EXPECT_EQ(texts_of(w.tree().find("perm-grant-hint")).find("privacy settings"), std::string::npos);

  ASSERT_TRUE(click(w, "grant-screen"));
  ASSERT_TRUE(h.app.run_until([&] { return h.desktop->screen_requests.load() == 1; }, 10s));
  ASSERT_TRUE(h.app.run_until(
      [&] {
        w.draw();
        return has_click_handler(w.tree().find("perm-start"));
      },
      10s))
      << "the dialog's answer shows at the next poll";
  EXPECT_EQ(texts_of(w.tree().find("perm-allowed-0")), "Allowed");
  EXPECT_EQ(w.tree().find("perm-check-0"), nullptr) << "nothing to check by hand";
  EXPECT_EQ(h.desktop->screen_requests.load(), 1);
}

TEST(PermissionsView, FooterButtonsRememberThePromptOrOnlyClose) {
  enum class How { Skip, Start, CloseButton, Done };
  struct Case {
    const char* name;
    bool onboarding;
    How how;
    bool prompted;  // settings.json has permissions_prompted
    bool record_bar;
  };
  const Case cases[] = {
      {"skip", true, How::Skip, true, true},
      {"get started", true, How::Start, true, true},
      {"onboarding closed by the window manager", true, How::CloseButton, false, true},
      {"done", false, How::Done, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PermissionsHarness h(PermissionState::Granted);
    Handle view = h.open_view(c.onboarding);
    h.update([&](state::AppState& st, gui::Context<state::AppState>&) { st.window_slots.permissions = view; });
    gui::Window& w = *view.window(h.app);
    const int saves = h.desktop->saves;
    switch (c.how) {
      case How::Skip: ASSERT_TRUE(click(w, "perm-skip")); break;
      case How::Start: ASSERT_TRUE(click(w, "perm-start")); break;
      case How::Done: ASSERT_TRUE(click(w, "perm-done")); break;
      case How::CloseButton: w.close(); break;
    }
    h.settle(50ms);
    EXPECT_FALSE(view.is_open(h.app));
    EXPECT_EQ(h.desktop->stored.general.permissions_prompted, c.prompted);
    EXPECT_EQ(h.desktop->saves - saves, c.prompted ? 1 : 0);
    EXPECT_EQ(h.record_bar_open(), c.record_bar);
    if (c.prompted) {
      EXPECT_FALSE(h.read().window_slots.permissions);
    }
  }
}

TEST(PermissionsView, AFailedSaveKeepsTheFlagAndStillHandsOver) {
  PermissionsHarness h(PermissionState::Granted);
  h.desktop->save_error = "disk full";
  Handle view = h.open_view(true);
  ASSERT_TRUE(click(*view.window(h.app), "perm-skip"));
  h.settle(50ms);
  EXPECT_TRUE(h.read().settings.general.permissions_prompted);
  EXPECT_FALSE(h.desktop->stored.general.permissions_prompted);
  EXPECT_FALSE(view.is_open(h.app));
  EXPECT_TRUE(h.record_bar_open());
}

}  // namespace
}  // namespace pivra::companion
