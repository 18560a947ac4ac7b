// The settings window as a user meets it, in a real (offscreen) window over a
// real AppState: the page column, a switch and a choice saved at once with
// their effects, a field's refusal, a failed save told at the top, keys that
// are never shown, folders that must be writable, and chords recorded,
// refused and taken from the binding that held them.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <fstream>
#include <functional>

#include "base/testing/temp_dir.h"
#include "gui/actions.h"
#include "gui/dialogs.h"
#include "gui/tests/harness.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "ui/app/tests/app_harness.h"
#include "ui/settings/pages.h"
#include "ui/settings/settings_view.h"

namespace pivra::settings_window {
namespace {

using namespace std::chrono_literals;
using lib::testing::press;

struct Harness : lib::testing::AppHarness {
  gui::WindowHandle<SettingsView> handle;

  Harness() {
    desktop->stored.general.theme = settings::Theme::dark;
    start();
    gui::WindowOptions o;
    o.title = "Settings";
    o.size = {900, 700};
    auto opened = gui::open_window<SettingsView>(app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<SettingsView>([&](gui::Context<SettingsView>& cx) { return SettingsView(state, cx); });
    });
    EXPECT_TRUE(opened);
    handle = *opened;
    window().draw();
  }
  gui::Window& window() { return *handle.window(app); }
  SettingsView& view() { return const_cast<SettingsView&>(*handle.root(app)->read(app)); }
  const gui::Node* find(std::string_view id) {
    window().draw();
    return window().tree().find(id);
  }
  std::string text_of(std::string_view id) { return gui::testing::subtree_text(find(id)); }
  void click(std::string_view id) {
    const gui::Node* n = find(id);
    ASSERT_NE(n, nullptr) << id << " is not drawn";
    const gui::Point at = n->bounds.center();
    window().dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    window().dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    settle();
  }
  void key(gui::KeyDownEvent e) {
    window().dispatch_key_down(e);
    settle();
  }
  void type_into_field(std::string text) {
    (void)handle.root(app)->update(app, [&](SettingsView& v, gui::Context<SettingsView>& cx) {
      ASSERT_TRUE(v.editing);
      v.editing->field.text = std::move(text);
      cx.notify();
    });
  }
  void settle(std::chrono::milliseconds d = 20ms) {
    app.run_until([] { return false; }, d);
    window().draw();
  }
};

TEST(SettingsWindow, OpensOnTheScreenshotPageAndEveryTabShowsItsRows) {
  Harness h;
  EXPECT_NE(h.find("settings-page-screenshot"), nullptr);
  EXPECT_NE(h.find("shot-auto-save"), nullptr);
  for (const Page& page : pages()) {
    SCOPED_TRACE(page.name);
    h.click(fmt::format("settings-tab-{}", page.name));
    EXPECT_EQ(h.view().page, page.id);
    EXPECT_EQ(h.text_of("settings-page-title"), manager::t(page.title));
    EXPECT_NE(h.find(fmt::format("settings-page-{}", page.name)), nullptr);
    // The first row a fresh record shows is drawn.
    for (const Row& row : page.rows) {
      if (std::holds_alternative<Heading>(row) || !row_shown(row, h.read().settings)) continue;
      const bool framed = h.find(fmt::format("{}-row", row_id(row))) != nullptr;
      EXPECT_TRUE(framed || h.find(row_id(row)) != nullptr) << row_id(row);
      break;
    }
  }
}

// Two rows of the recording page say what their switch does, in both
// languages: Hide the Recording Bars keeps the bars out of a recording and
// nothing else (the editor and the other windows stay in, screenshots have
// a switch of their own); Include Top Bar holds for full-screen screenshots
// as it does for recordings. Hide Other Apps says where the desktop (a
// portal's, Wayland) lets no application hide another's windows, and Hide
// the Recording Bars where its recordings hold every window.
TEST(SettingsWindow, TheRecordingRowsSayWhatTheirSwitchesDo) {
  const struct {
    const char* locale;
    const char* row;
    std::vector<std::string> says, never;
    bool portal = false;
    bool records_own_windows = false;
  } cases[] = {
      {"en-US", "hide-own-windows", {"bars", "editor"}, {"screenshots", "own windows out"}},
      {"en-US", "include-menu-bar", {"recordings", "screenshots"}, {}},
      {"zh-CN", "hide-own-windows", {"录制控制条", "编辑器"}, {"截图"}},
      {"zh-CN", "include-menu-bar", {"录制", "截图"}, {}},
      {"en-US", "hide-other-apps", {"Hide the windows of other apps"}, {"lets no app"}},
      {"en-US", "hide-other-apps", {"lets no app hide", "minimise or close"}, {"Hide the windows"}, true},
      {"en-US", "hide-own-windows", {"records every window", "will be in the recording"}, {"Keep the capture"}, true, true},
      {"zh-CN", "hide-own-windows", {"录下所有窗口"}, {"不出现"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}{}", c.locale, c.row, c.portal ? " on a portal desktop" : ""));
    Harness h;
    h.desktop->start_asks = c.portal;
    h.desktop->shows_own_windows = c.records_own_windows;
    manager::init(c.locale, {});
    h.click("settings-tab-recording");
    const std::string row = h.text_of(fmt::format("{}-row", c.row));
    for (const auto& words : c.says) EXPECT_NE(row.find(words), std::string::npos) << row << " lacks " << words;
    for (const auto& words : c.never) EXPECT_EQ(row.find(words), std::string::npos) << row << " says " << words;
  }
  manager::init("en-US", {});
}

// In a 640-px tile (half of a small screen) every page is whole, in English
// and in Chinese: no text is cut short or reaches past the window.
TEST(SettingsWindow, EveryPageIsWholeInAWindow640PixelsWide) {
  for (const char* locale : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(locale);
    Harness h;
    manager::init(locale, {});
    h.window().resize({640, 700});
    h.settle();
    for (const Page& page : pages()) {
      SCOPED_TRACE(page.name);
      h.click(fmt::format("settings-tab-{}", page.name));
      const float right = h.find("settings-root")->bounds.right();
      std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
        if (n.kind == gui::NodeKind::Text && !n.text.empty()) {
          EXPECT_LE(n.bounds.right(), right + 0.5f) << n.text;
          if (n.text_layout) {
            EXPECT_FALSE(n.text_layout->elided()) << n.text;
            // A single word never breaks inside ("Recordin g"): only Latin
            // words, as Chinese breaks between any two characters.
            const bool one_latin_word = std::none_of(n.text.begin(), n.text.end(), [](char ch) {
              return ch == ' ' || static_cast<unsigned char>(ch) >= 0x80;
            });
            if (one_latin_word) {
              EXPECT_EQ(n.text_layout->line_count(), 1u) << n.text << " breaks inside the word";
            }
          }
        }
        for (const auto& c : n.children) walk(*c);
      };
      walk(*h.find("settings-root"));
    }
  }
  manager::init("en-US", {});
}

// Ctrl+W closes Settings as it closes our other windows; Alt+W does not.
// The Advanced page's hint lists what the page holds: each word of each
// thing it names is drawn on the page below it, in each language (it named
// an encoding row the page does not have).
TEST(SettingsWindow, TheAdvancedHintNamesOnlyWhatThePageShows) {
  Harness h;
  h.click("settings-tab-advanced");
  const Page& page = page_of(SettingsPage::Advanced);
  for (const char* language : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(language);
    manager::init(language);
    (void)h.handle.root(h.app)->update(h.app, [](SettingsView&, gui::Context<SettingsView>& cx) { cx.notify(); });
    h.settle();
    const QString hint = QString::fromStdString(manager::t(page.hint)).toLower();
    // What the page's rows draw.
    const QString shown = QString::fromStdString(h.text_of("settings-page-advanced")).toLower();
    QString list = hint;
    for (const char* separator : {", ", " and ", "\u3001", "\u548C", ".", "\u3002"})
      list.replace(QString::fromUtf8(separator), "|");
    const QStringList items = list.split('|', Qt::SkipEmptyParts);
    EXPECT_GE(items.size(), 4) << hint.toStdString();
    for (const QString& item : items)
      for (const QString& word : item.split(' ', Qt::SkipEmptyParts))
        EXPECT_TRUE(shown.contains(word)) << hint.toStdString() << ": \"" << word.toStdString() << "\" is not on the page";
  }
  manager::init("en-US");
}

TEST(SettingsWindow, CtrlWClosesTheWindow) {
  Harness h;
  const gui::WindowId id = h.window().id();
  h.key({"w", "w", gui::Modifiers{.alt = true}, false});
  ASSERT_NE(h.app.window(id.index, id.version), nullptr) << "closed by Alt+W";
  h.window().dispatch_key_down({"w", "w", gui::Modifiers{.control = true}, false});
  EXPECT_TRUE(h.app.run_until([&] { return h.app.window(id.index, id.version) == nullptr; }, 5s));
}

TEST(SettingsWindow, TheLightThemeIsSavedAtOnceAndTheWindowDrawsLight) {
  Harness h;
  h.click("settings-tab-general");
  h.click("theme-1");
  EXPECT_EQ(h.read().settings.general.theme, settings::Theme::light);
  EXPECT_EQ(h.desktop->stored.general.theme, settings::Theme::light);
  EXPECT_EQ(h.find("settings-root")->style.background, pickers::ThemePalette::light().colors[0]);
  EXPECT_EQ(h.find("theme-1")->style.background, pickers::ThemePalette::light().accent());
}

TEST(SettingsWindow, TheSpeakerNotesSwitchSavesAndOpensOrClosesTheNotes) {
  Harness h;
  h.click("settings-tab-recording");
  h.click("speaker-notes");
  EXPECT_TRUE(h.desktop->stored.recording.show_speaker_notes);
  EXPECT_TRUE(h.ops->saw("speaker notes"));
  h.click("speaker-notes");
  EXPECT_FALSE(h.desktop->stored.recording.show_speaker_notes);
  EXPECT_TRUE(h.ops->saw("close speaker notes"));
}

// General › Show in Tray hides and shows the tray icon at once, not at the next start.
TEST(SettingsWindow, TheShowInTraySwitchHidesAndShowsTheIconAtOnce) {
  Harness h;
  ASSERT_TRUE(h.tray->visible);
  h.click("settings-tab-general");
  h.click("show-in-tray");
  EXPECT_FALSE(h.desktop->stored.general.show_in_menubar);
  EXPECT_FALSE(h.tray->visible);
  h.click("show-in-tray");
  EXPECT_TRUE(h.desktop->stored.general.show_in_menubar);
  EXPECT_TRUE(h.tray->visible);
}

TEST(SettingsWindow, AnOutOfRangeNumberIsRefusedWhereItWasTypedAndNothingIsSaved) {
  Harness h;
  h.click("settings-tab-editing");
  const int saves = h.desktop->saves;
  h.click("zoom-scale");
  ASSERT_TRUE(h.view().editing);
  h.type_into_field("9");
  h.key(press("enter"));
  EXPECT_EQ(h.text_of("zoom-scale-error"), manager::translate("settings-invalid-number", {{"min", "1"}, {"max", "2"}}));
  EXPECT_EQ(h.desktop->saves, saves);
  EXPECT_EQ(h.read().settings.editing.zoom_scale, 1.5f);
  ASSERT_TRUE(h.view().editing) << "the typed text stays to be mended";
  h.type_into_field("2");
  h.key(press("enter"));
  EXPECT_EQ(h.desktop->stored.editing.zoom_scale, 2.0f);
  EXPECT_EQ(h.find("zoom-scale-error"), nullptr);
  EXPECT_EQ(h.text_of("zoom-scale-value"), "2");
}

TEST(SettingsWindow, AFailedSaveIsToldAtTheTopAndTheWindowKeepsItsValues) {
  Harness h;
  h.click("settings-tab-general");
  h.desktop->save_error = "Read-only file system";
  h.click("open-at-login");
  EXPECT_TRUE(h.read().settings.general.open_at_login);
  EXPECT_EQ(h.text_of("save-failure-text"), manager::t_with_error("error-settings-save", "Read-only file system"));
  EXPECT_FALSE(h.desktop->stored.general.open_at_login);
  EXPECT_EQ(h.find("open-at-login")->style.background, pickers::ThemePalette::dark().accent()) << "the switch stays on";
}

TEST(SettingsWindow, TheTranscriptionPageOpensTheGuidedSetup) {
  Harness h;
  h.click("settings-tab-transcription");
  EXPECT_EQ(h.text_of("transcribe-setup-row").find(manager::t("setup-transcribe-title")), 0u);
  h.click("transcribe-setup-open");
  EXPECT_TRUE(h.ops->saw("transcribe setup"));
}

TEST(SettingsWindow, AModelDownloadedElsewhereShowsOnTheTranscriptionPage) {
  pivra::testing::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  Harness h;
  (void)h.state.update(h.app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.settings.transcription.provider = settings::TranscriptionProvider::whisper;
    cx.notify();
  });
  h.click("settings-tab-transcription");
  const auto shows = [&](const char* id) {
    // After the line's icon.
    return h.app.run_until([&] { return h.text_of("speech-tool-model").ends_with(manager::t(id)); }, 10s);
  };
  ASSERT_TRUE(shows("settings-transcribe-model-missing"));
  // The set-up window's download lands the file and counts it.
  std::filesystem::create_directories(config.path() / "cobrune/models");
  std::ofstream(config.path() / "cobrune/models/ggml-base.bin") << "lmgg model";  // the ggml mark
  (void)h.state.update(h.app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
    ++st.speech_models_added;
    cx.notify();
  });
  EXPECT_TRUE(shows("settings-transcribe-model-ready"));
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsWindow, AKeyIsKeptWithoutBeingShownAndCanBeRemoved) {
  Harness h;
  h.click("settings-tab-ai");
  h.click("ai-provider-1");
  h.click("ai-key-edit");
  h.type_into_field("sk-secret-123");
  EXPECT_EQ(h.text_of("ai-key-input").find("sk-secret"), std::string::npos) << "the field shows dots";
  h.key(press("enter"));
  EXPECT_EQ(h.read().settings.ai_chat.api_key, "sk-secret-123");
  EXPECT_EQ(h.text_of("ai-key-status"), manager::t("settings-key-stored"));
  EXPECT_EQ(h.text_of("settings-root").find("sk-secret"), std::string::npos);
  h.click("ai-key-remove");
  EXPECT_EQ(h.read().settings.ai_chat.api_key, "");
  EXPECT_EQ(h.text_of("ai-key-status"), manager::t("settings-transcribe-key-empty"));
}

TEST(SettingsWindow, AFolderThatCannotBeWrittenIsRefusedAndAWritableOneKept) {
  Harness h;
  pivra::testing::TempDir dir;
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(h.app);
  gui::set_file_dialogs(h.app, dialogs);
  const auto not_a_folder = dir.path() / "file";
  std::ofstream(not_a_folder) << "x";
  dialogs->queue_answer({not_a_folder});
  h.click("screenshot-folder-choose");
  ASSERT_TRUE(h.app.run_until([&] { return h.view().refused.contains("screenshot-folder"); }, 30s));
  EXPECT_NE(h.find("screenshot-folder-error"), nullptr);
  EXPECT_FALSE(h.desktop->stored.screenshot.save_dir);

  dialogs->queue_answer({dir.path()});
  h.click("screenshot-folder-choose");
  ASSERT_TRUE(h.app.run_until([&] { return h.desktop->stored.screenshot.save_dir.has_value(); }, 30s));
  EXPECT_EQ(*h.desktop->stored.screenshot.save_dir, dir.path().string());
  EXPECT_FALSE(h.view().refused.contains("screenshot-folder"));
  EXPECT_EQ(dialogs->requests.size(), 2u);
}

TEST(SettingsWindow, ChordsAreRecordedRefusedAndTakenFromTheirHolder) {
  Harness h;
  h.click("settings-tab-shortcuts");
  h.click("shortcut-group-1");
  const auto& shots = [&]() -> const settings::ScreenshotShortcuts& { return h.read().settings.shortcuts.screenshot; };

  // While a chord is recorded the application's own shortcuts are off.
  h.click("shortcut-shot-area");
  EXPECT_TRUE(gui::keymap(h.app).bindings().empty());
  h.key(press("a"));
  EXPECT_EQ(h.text_of("shortcut-shot-area-message"), manager::t("settings-press-modifier"));
  h.key(press("cmd-alt-s"));
  EXPECT_EQ(shots().area, "cmd-alt-s");
  EXPECT_EQ(h.desktop->stored.shortcuts.screenshot.area, "cmd-alt-s");
  EXPECT_FALSE(h.view().recording);
  EXPECT_FALSE(gui::keymap(h.app).bindings().empty()) << "the shortcuts are back";
  EXPECT_EQ(h.text_of("shortcut-shot-area"), "Ctrl+Alt+S");

  // Another binding's chord: asked, then given to this one.
  h.click("shortcut-shot-fullscreen");
  h.key(press("cmd-alt-s"));
  ASSERT_NE(h.find("shortcut-shot-fullscreen-conflict"), nullptr);
  EXPECT_EQ(shots().fullscreen, "shift-cmd-3") << "nothing changes before the answer";
  h.click("shortcut-shot-fullscreen-use");
  EXPECT_EQ(shots().fullscreen, "cmd-alt-s");
  EXPECT_EQ(shots().area, "");

  // Escape leaves the chord as it was, Backspace clears it.
  h.click("shortcut-shot-window");
  h.key(press("escape"));
  EXPECT_EQ(shots().window, "shift-cmd-5");
  h.click("shortcut-shot-window");
  h.key(press("backspace"));
  EXPECT_EQ(shots().window, "");

  // The pause menu's keys meet only each other; editing keys need no modifier.
  h.click("shortcut-shot-pin");
  h.key(press("shift-3"));
  EXPECT_EQ(shots().dwell_pin, "shift-3");
  h.click("shortcut-group-2");
  h.click("shortcut-edit-fit");
  h.key(press("f"));
  EXPECT_EQ(h.read().settings.shortcuts.editing.fit, "f");

  h.click("shortcuts-reset");
  EXPECT_EQ(h.desktop->stored.shortcuts, settings::ShortcutSettings{});
}

TEST(SettingsWindow, AShiftedDigitIsRecordedAsItsKey) {
  Harness h;
  h.click("settings-tab-shortcuts");
  h.click("shortcut-group-1");
  h.click("shortcut-shot-ocr");
  gui::KeyDownEvent e;
  e.key = "$";  // what Shift gives the 4 key of a US layout
  e.modifiers.control = e.modifiers.shift = true;
  h.key(e);
  ASSERT_NE(h.find("shortcut-shot-ocr-conflict"), nullptr) << "Ctrl+Shift+4 is the area binding's";
  EXPECT_NE(h.text_of("shortcut-shot-ocr-conflict").find("Ctrl+Shift+4"), std::string::npos);
  h.click("shortcut-shot-ocr-use");
  EXPECT_EQ(h.read().settings.shortcuts.screenshot.ocr, "cmd-shift-4");
}

// Where the desktop binds the global shortcuts, the shortcuts page says
// while they are not bound, and why; the editor's chords are no concern
// of the desktop's, and keys grabbed by the app (no binding) say nothing.
TEST(SettingsWindow, TheShortcutsPageSaysWhenTheDesktopHasNotBoundThem) {
  Harness h;
  using B = capture::ShortcutsBound;
  struct Case {
    std::optional<B> state;
    ShortcutSection section;
    const char* message;  // none: nothing said
  } const cases[] = {
      {B::Declined, ShortcutSection::Screenshot, "settings-hotkeys-declined"},
      {B::Failed, ShortcutSection::Recording, "settings-hotkeys-failed"},
      {B::NoPortal, ShortcutSection::Screenshot, "settings-hotkeys-no-portal"},
      {B::Closed, ShortcutSection::Recording, "settings-hotkeys-closed"},
      {B::Asking, ShortcutSection::Screenshot, "settings-hotkeys-asking"},
      {B::Declined, ShortcutSection::Editing, nullptr},
      {B::Bound, ShortcutSection::Screenshot, nullptr},
      {std::nullopt, ShortcutSection::Screenshot, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "nothing");
    h.update([&](state::AppState& st, gui::Context<state::AppState>& cx) {
      st.desktop_shortcuts = c.state;
      cx.notify();
    });
    (void)h.handle.root(h.app)->update(h.app, [&](SettingsView& v, gui::Context<SettingsView>& cx) {
      v.page = SettingsPage::Shortcuts;
      v.shortcut_section = c.section;
      cx.notify();
    });
    h.settle();
    if (c.message) EXPECT_EQ(h.text_of("shortcuts-not-bound"), manager::t(c.message));
    else EXPECT_EQ(h.find("shortcuts-not-bound"), nullptr);
  }
}

}  // namespace
}  // namespace pivra::settings_window
