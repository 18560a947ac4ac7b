// The window flows against a real AppState and real windows (offscreen):
// one window per dialog however often it is asked for, the editor opening in
// its order, and projects opened and renamed.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "ui/companion/permissions_view.h"
#include "ui/home/about_view.h"
#include "ui/home/hooks.h"
#include "ui/home/recents_view.h"
#include "ui/windows/app_windows.h"
#include "ui/editor/editor_view.h"
#include "ui/windows/tests/windows_harness.h"
#include "ui/settings/settings_view.h"
#include "ui/state/window_titles.h"
#include "ui/shot_windows/history_view.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/updater/updater_view.h"

namespace pivra::windows {

using companion::PermissionsView;
using shot_windows::ShotHistoryView;
using shot_windows::ShotToastView;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Slots = state::AppState::WindowSlots;

TEST(DialogWindowsTest, EachDialogOpensOnceAndAgainAfterItWasClosed) {
  struct Case {
    const char* name;
    std::function<void(const StateHandle&, gui::App&)> open;
    std::function<std::size_t(gui::App&)> count;
    gui::WindowHandleSlot Slots::*slot;  // null: found by search
    std::string title;
  };
  const Case cases[] = {
      {"about", open_about, [](gui::App& a) { return gui::windows_of<home::AboutView>(a).size(); }, nullptr,
       "About Vantrel"},
      {"recents", open_recents, [](gui::App& a) { return gui::windows_of<home::RecentsView>(a).size(); }, &Slots::recents,
       "Recents"},
      {"updater", [](const StateHandle& s, gui::App& a) { open_updater(s, std::nullopt, a); },
       [](gui::App& a) { return gui::windows_of<UpdaterView>(a).size(); }, &Slots::updater, "Software Update"},
      {"settings", open_settings, [](gui::App& a) { return gui::windows_of<SettingsView>(a).size(); },
       &Slots::settings, "Settings"},
      {"permissions", [](const StateHandle& s, gui::App& a) { open_permissions(s, false, a); },
       [](gui::App& a) { return gui::windows_of<PermissionsView>(a).size(); }, &Slots::permissions,
       "Privacy Settings"},
      {"transcription setup", open_transcribe_setup,
       [](gui::App& a) { return gui::windows_of<TranscribeSetupView>(a).size(); }, &Slots::transcribe_setup,
       "Transcription setup"},
      {"screenshot history", open_shot_history,
       [](gui::App& a) { return gui::windows_of<ShotHistoryView>(a).size(); }, &Slots::shot_history,
       "Screenshot History"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    c.open(h.state, h.app);
    c.open(h.state, h.app);
    h.settle(60ms);
    ASSERT_EQ(c.count(h.app), 1u);
    EXPECT_EQ(ops(h.app).taskbar_inputs(h.app).open_dialog_count, 1u);
    gui::Window* first = nullptr;
    for (gui::Window* w : h.app.windows())
      if (w->title() == c.title) first = w;
    ASSERT_NE(first, nullptr);
    const gui::WindowId first_id = first->id();
    if (c.slot) {
      EXPECT_EQ(h.read().window_slots.*c.slot, first_id);
    }

    // Closed by the user: the slot is stale, the next call opens a new one.
    first->close();
    h.settle(30ms);
    ASSERT_EQ(c.count(h.app), 0u);
    c.open(h.state, h.app);
    h.settle(60ms);
    ASSERT_EQ(c.count(h.app), 1u);
    if (c.slot) {
      ASSERT_TRUE(h.read().window_slots.*c.slot);
      EXPECT_NE((h.read().window_slots.*c.slot).id(), first_id);
    }
  }
}

// A change of language writes the titles of the open windows again in the
// new one, not only the Settings window's.
TEST(DialogWindowsTest, OpenWindowsTakeTheNewLanguagesTitles) {
  WindowsHarness h;
  manager::init("en-US", {});
  open_recents(h.state, h.app);
  open_transcribe_setup(h.state, h.app);
  h.settle(60ms);
  const auto titles = [&] {
    std::vector<std::string> out;
    for (gui::Window* w : h.app.windows()) out.push_back(w->title());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> english = titles();
  ASSERT_NE(std::find(english.begin(), english.end(), "Recents"), english.end());
  manager::init("zh-CN", {});
  state::translate_titles_again(h.app);
  const std::vector<std::string> now = titles();
  for (const char* id : {"common-recents", "setup-transcribe-title"})
    EXPECT_NE(std::find(now.begin(), now.end(), manager::t(id)), now.end()) << manager::t(id);
  EXPECT_EQ(std::find(now.begin(), now.end(), "Recents"), now.end()) << "no English title left";
  manager::init("en-US", {});
}

TEST(DialogWindowsTest, AnUpdaterAlreadyOpenKeepsItsViewAndDropsTheNewCheck) {
  WindowsHarness h;
  auto found = [](std::string version) {
    update::UpdateManifest m;
    m.version = std::move(version);
    return update::UpdateCheck{update::UpdateCheck::Available{std::move(m), false}};
  };
  open_updater(h.state, found("2.0.0"), h.app);
  open_updater(h.state, found("3.0.0"), h.app);
  auto updaters = gui::windows_of<UpdaterView>(h.app);
  ASSERT_EQ(updaters.size(), 1u);
  auto root = updaters[0].root(h.app);
  ASSERT_TRUE(root);
  const auto* shown = std::get_if<updater::Available>(&root->read(h.app)->state);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->manifest.version, "2.0.0");
}

TEST(EditorOpeningTest, ShowsTheOpeningStateThenPresentsTheProjectInItsLogOrder) {
  WindowsHarness h;
  const fs::path take = h.bundle("Take.cobrune");
  open_recents(h.state, h.app);
  ASSERT_TRUE(h.read().window_slots.recents);
  h.update([&](state::AppState& s, auto&) { s.last_project_path = take; });
  const LogMark mark;

  open_editor(h.state, h.app);
  // At once: the editor in its opening state, in front; the overlays still there.
  ASSERT_NE(h.editor_view(), nullptr);
  EXPECT_TRUE(opening(h.editor_view()));
  EXPECT_TRUE(h.read().editor_front);
  EXPECT_EQ(gui::windows_of<home::RecentsView>(h.app).size(), 1u);

  ASSERT_TRUE(h.app.run_until([&] { return mark.count("open_editor:") >= 4; }, 30s));
  EXPECT_EQ(mark.lines("open_editor:"), (std::vector<std::string>{"open_editor: queue", "open_editor: hide overlays",
                                             "open_editor: present after yield", "open_editor: present returned"}));
  // The open ends with the bundle installed (this one is no project: its error shows).
  ASSERT_TRUE(h.app.run_until([&] { return h.editor_view() && !h.editor_view()->loading; }, 30s));
  const EditorView* v = h.editor_view();
  EXPECT_FALSE(opening(v));
  EXPECT_EQ(v->bundle_path(), take);
  EXPECT_TRUE(v->stage_message);
  EXPECT_EQ(gui::windows_of<home::RecentsView>(h.app).size(), 0u);
  EXPECT_FALSE(h.read().window_slots.recents);
}

TEST(EditorOpeningTest, RevealFrontsOnlyAPrewarmedEditor) {
  struct Case {
    const char* name;
    bool prewarm;
    bool stale;  // the slot names a window that has closed
    const char* line;
  };
  const Case cases[] = {
      {"prewarmed", true, false, "reveal_editor_loading: editor fronted"},
      {"none", false, false, "reveal_editor_loading: no prewarmed editor, waiting for save"},
      {"closed", true, true, "reveal_editor_loading: no prewarmed editor, waiting for save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    if (c.prewarm) ops(h.app).prewarm_editor(h.state, h.app);
    if (c.stale) h.make_editor_slot_stale();
    const LogMark mark;
    reveal_editor_loading(h.state, h.app);
    ASSERT_TRUE(h.app.run_until([&] { return mark.count("reveal_editor_loading:") > 0; }, 30s));
    EXPECT_EQ(mark.lines("reveal_editor_loading:").back(), c.line);
    const bool fronted = c.prewarm && !c.stale;
    EXPECT_EQ(h.read().editor_front, fronted);
    if (fronted) {
      EXPECT_TRUE(opening(h.editor_view()));
    }
  }
}

TEST(PermissionsWindowTest, GetStartedRemembersItShowsTheBarAndClosesEvenWhenTheSaveFails) {
  for (bool save_fails : {false, true}) {
    SCOPED_TRACE(save_fails ? "settings.json not writable" : "saved");
    WindowsHarness h;
    if (save_fails) h.desktop->save_error = "Permission denied";
    gui::WindowOptions options;
    options.title = "Permissions";
    auto window = gui::open_window<home::AboutView>(h.app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<home::AboutView>(
          [&](gui::Context<home::AboutView>& cx) { return home::AboutView::create(h.state, cx); });
    });
    ASSERT_TRUE(window);
    mark_permissions_prompted(h.state, *window->window(h.app), h.app);
    h.settle(30ms);
    EXPECT_FALSE(window->is_open(h.app));
    EXPECT_TRUE(h.read().settings.general.permissions_prompted);
    EXPECT_EQ(h.desktop->stored.general.permissions_prompted, !save_fails);
    EXPECT_FALSE(h.read().bar_hidden);
    EXPECT_TRUE(h.read().window_slots.capture_bar.is_open(h.app));  // the capture control bar
  }
}

TEST(ProjectOpeningTest, TheOpenPanelOpensABundleAndSaysWhenTheChoiceIsNone) {
  struct Case {
    const char* name;
    std::function<fs::path(WindowsHarness&, const fs::path& bundle)> choose;  // empty path: cancelled
    bool opens;
  };
  const Case cases[] = {
      {"the bundle folder", [](WindowsHarness&, const fs::path& b) { return b; }, true},
      {"its session.json", [](WindowsHarness&, const fs::path& b) { return b / "session.json"; }, true},
      {"a file in a sub-folder",
       [](WindowsHarness&, const fs::path& b) {
         fs::create_directories(b / "media");
         std::ofstream(b / "media" / "a.mov") << "x";
         return b / "media" / "a.mov";
       },
       false},
      {"another folder",
       [](WindowsHarness& h, const fs::path&) {
         fs::create_directories(h.dir.path() / "Pictures");
         return h.dir.path() / "Pictures";
       },
       false},
      {"cancelled", [](WindowsHarness&, const fs::path&) { return fs::path(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    const fs::path b = h.bundle("Demo.cobrune");
    const fs::path chosen = c.choose(h, b);
    h.dialogs->queue_answer(chosen.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{chosen});
    ops(h.app).prompt_open_project(h.state, h.app);
    if (c.opens) h.settle_until_editor_shows(b);
    else h.settle();
    ASSERT_EQ(h.dialogs->requests.size(), 1u);
    EXPECT_EQ(h.dialogs->requests[0].title, "Open Project");
    if (c.opens) {
      EXPECT_EQ(h.desktop->stored.last_bundle, b);
      EXPECT_EQ(h.read().last_project_path, b);
      ASSERT_NE(h.editor_view(), nullptr);
      EXPECT_EQ(h.editor_view()->bundle_path(), b);
    } else {
      EXPECT_FALSE(h.desktop->stored.last_bundle);
      EXPECT_EQ(h.editor_view(), nullptr);
      EXPECT_EQ(h.read().last_error,
                chosen.empty() ? std::nullopt : std::optional<std::string>("This folder is not a Vantrel project"));
    }
  }
}

TEST(ProjectOpeningTest, NotAProjectIsToldInAnOpenEditorAndAFailedSaveStillOpens) {
  WindowsHarness h;
  const fs::path a = h.bundle("A.cobrune");
  ops(h.app).open_project_path(h.state, a, h.app);
  h.settle_until_editor_shows(a);
  ASSERT_NE(h.editor_view(), nullptr);
  h.dialogs->queue_answer({h.dir.path()});
  ops(h.app).prompt_open_project(h.state, h.app);
  h.settle(30ms);
  ASSERT_TRUE(h.editor_view()->toast_text());
  EXPECT_EQ(*h.editor_view()->toast_text(), "This folder is not a Vantrel project");
  EXPECT_FALSE(h.read().last_error);

  // settings.json cannot be written: the editor opens all the same.
  h.desktop->save_error = "Permission denied";
  const fs::path b = h.bundle("B.cobrune");
  h.dialogs->queue_answer({b});
  ops(h.app).prompt_open_project(h.state, h.app);
  h.settle_until_editor_shows(b);
  EXPECT_EQ(h.editor_view()->bundle_path(), b);
  EXPECT_EQ(h.read().settings.last_bundle, b);
  EXPECT_EQ(h.desktop->stored.last_bundle, a);
}

TEST(ProjectRenameTest, RenamesTheBundleAndEveryRememberedPathButNeverOverAnotherBundle) {
  struct Case {
    const char* name;
    const char* chosen;      // in the projects' folder
    bool shown_in_editor;    // the editor shows the renamed project
    const char* refused;     // the toast id, or null
    const char* ends_as;     // the bundle's name afterwards
  };
  const Case cases[] = {
      {"free name, shown", "Renamed.cobrune", true, nullptr, "Renamed.cobrune"},
      {"free name, without the extension", "Renamed", false, nullptr, "Renamed.cobrune"},
      {"onto an existing bundle", "Other.cobrune", true, "editor-rename-exists", "Take.cobrune"},
      {"onto an existing bundle, extension left out", "Other", false, "editor-rename-exists", "Take.cobrune"},
      {"the same name", "Take.cobrune", false, nullptr, "Take.cobrune"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    const fs::path take = h.bundle("Take.cobrune");
    const fs::path other = h.bundle("Other.cobrune");
    std::ofstream(other / "edit.json") << "other's edit";
    if (c.shown_in_editor) {
      ops(h.app).open_project_path(h.state, take, h.app);
      h.settle_until_editor_shows(take);
      // Another project named in the state still follows the editor's.
      h.update([&](state::AppState& s, auto&) { s.last_project_path = other; });
    } else {
      ensure_editor_window(h.state, h.app);
      h.update([&](state::AppState& s, auto& cx) {
        s.settings.last_bundle = take;
        s.persist_settings(cx);
      });
    }
    const fs::path ends = h.dir.path() / c.ends_as;
    const std::string refused = rename_project(h.state, take, h.dir.path() / c.chosen, h.app);

    EXPECT_EQ(refused, c.refused ? c.refused : "");
    EXPECT_TRUE(fs::exists(ends / "session.json"));
    std::ifstream in(other / "edit.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "other's edit");
    if (c.refused) {
      ASSERT_TRUE(fs::exists(take));
      if (c.shown_in_editor) {
        ASSERT_TRUE(h.editor_view()->toast_text());
        EXPECT_EQ(*h.editor_view()->toast_text(), "That name is already taken");
      }
      EXPECT_EQ(h.desktop->stored.last_bundle, take);
      continue;
    }
    EXPECT_EQ(h.desktop->stored.last_bundle, ends);
    if (c.shown_in_editor) {
      EXPECT_EQ(h.editor_view()->bundle_path(), ends);
      EXPECT_EQ(h.read().last_project_path, ends);
    }
  }
}

TEST(ProjectOpeningTest, APathOpensItsBundleOrIsToldWhereTheUserLooks) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& bundle)> path;
    bool opens;
  };
  const Case cases[] = {
      {"the bundle folder", [](const fs::path& b) { return b; }, true},
      {"its session.json", [](const fs::path& b) { return b / "session.json"; }, true},
      {"a file in a sub-folder",
       [](const fs::path& b) {
         fs::create_directories(b / "media");
         std::ofstream(b / "media" / "a.mov") << "x";
         return b / "media" / "a.mov";
       },
       false},
      {"a folder inside the bundle",
       [](const fs::path& b) {
         fs::create_directories(b / "media");
         return b / "media";
       },
       false},
      {"nothing there", [](const fs::path& b) { return b.parent_path() / "Gone.cobrune"; }, false},
  };
  for (const Case& c : cases) {
    for (bool editor_open : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (editor_open ? ", editor open" : ", no editor"));
      WindowsHarness h;
      const fs::path first = h.bundle("First.cobrune");
      if (editor_open) {
        ops(h.app).open_project_path(h.state, first, h.app);
        h.settle_until_editor_shows(first);
      }
      const fs::path b = h.bundle("Demo.cobrune");
      ops(h.app).open_project_path(h.state, c.path(b), h.app);
      if (c.opens) {
        h.settle_until_editor_shows(b);
        ASSERT_NE(h.editor_view(), nullptr);
        EXPECT_EQ(h.editor_view()->bundle_path(), b);
        EXPECT_EQ(h.read().settings.last_bundle, b);
        continue;
      }
      h.settle(30ms);
      // Nothing that was there is lost.
      EXPECT_EQ(h.read().settings.last_bundle, editor_open ? std::optional(first) : std::nullopt);
      if (editor_open) {
        ASSERT_TRUE(h.editor_view()->toast_text());
        EXPECT_EQ(*h.editor_view()->toast_text(), "This folder is not a Vantrel project");
        EXPECT_EQ(h.editor_view()->bundle_path(), first);
        EXPECT_FALSE(h.read().last_error);
      } else {
        EXPECT_EQ(h.editor_view(), nullptr);
        EXPECT_EQ(h.read().last_error, "This folder is not a Vantrel project");
      }
    }
  }
}

// HOME pointed elsewhere for the default recordings folder.
struct ScopedHome {
  std::optional<std::string> old;
  explicit ScopedHome(const fs::path& home) {
    if (const char* h = std::getenv("HOME")) old = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (old) ::setenv("HOME", old->c_str(), 1);
    else ::unsetenv("HOME");
  }
};

TEST(NewProjectTest, ABlankProjectGoesToTheRecordingsFolderAndOpens) {
  struct Case {
    const char* name;
    std::function<std::optional<fs::path>(const fs::path& dir)> folder;  // the setting
    std::function<fs::path(const fs::path& dir)> lands_in;              // empty: refused
    const char* says = "";                                               // in the refusal
  };
  const Case cases[] = {
      {"no folder set", [](const fs::path&) { return std::nullopt; },
       [](const fs::path& d) { return d / "home" / "Videos" / "Cobrune"; }},
      {"an empty folder setting", [](const fs::path&) { return fs::path(); },
       [](const fs::path& d) { return d / "home" / "Videos" / "Cobrune"; }},
      {"a folder of the user's", [](const fs::path& d) { return d / "Takes"; },
       [](const fs::path& d) { return d / "Takes"; }},
      {"a folder that cannot be made",
       [](const fs::path& d) {
         std::ofstream(d / "plain-file") << "x";
         return d / "plain-file" / "Takes";
       },
       [](const fs::path&) { return fs::path(); }},
      {"a folder that became read-only",
       [](const fs::path& d) {
         fs::create_directories(d / "Locked");
         fs::permissions(d / "Locked", fs::perms::owner_read | fs::perms::owner_exec);
         return d / "Locked";
       },
       [](const fs::path&) { return fs::path(); }, "is read-only, so the recording cannot be saved there. Choose "
                                                   "another folder under Settings › Recording › Save To."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    ScopedHome home(h.dir.path() / "home");
    h.update([&](state::AppState& s, auto&) { s.settings.advanced.recordings_folder = c.folder(h.dir.path()); });
    ops(h.app).new_blank_project(h.state, h.app);
    const fs::path folder = c.lands_in(h.dir.path());
    if (folder.empty()) {
      h.settle(30ms);
      ASSERT_TRUE(h.read().last_error);
      EXPECT_FALSE(h.read().last_error->empty());
      EXPECT_NE(h.read().last_error->find(c.says), std::string::npos) << *h.read().last_error;
      EXPECT_FALSE(h.read().settings.last_bundle);
      EXPECT_EQ(h.editor_view(), nullptr);
      continue;
    }
    ASSERT_TRUE(h.read().settings.last_bundle);
    const fs::path bundle = *h.read().settings.last_bundle;
    EXPECT_EQ(bundle.parent_path(), folder);
    EXPECT_TRUE(fs::is_regular_file(bundle / "session.json"));
    EXPECT_EQ(find_session_root(bundle), bundle);
    h.settle_until_editor_shows(bundle);
    ASSERT_NE(h.editor_view(), nullptr);
    EXPECT_EQ(h.editor_view()->bundle_path(), bundle);
  }
}

// A file manager that notes what it is asked (off the UI thread) and
// opens or not.
struct NotedFileManager {
  std::mutex mutex;
  std::vector<fs::path> asked;
  bool opens = true;
  FileManager manager() {
    return {[this](const fs::path& p) {
      std::lock_guard lock(mutex);
      asked.push_back(p);
      return opens;
    }};
  }
  std::vector<fs::path> shown() {
    std::lock_guard lock(mutex);
    return asked;
  }
};

std::string shot_toast_text(gui::App& app) {
  for (const auto& h : gui::windows_of<ShotToastView>(app)) return *h.root(app)->read(app)->message;
  return {};
}

// The take being recorded, named to open (on the command line, in the open
// panel; the bundle or a file in it): said, and nothing opened meanwhile.
TEST(ProjectOpeningTest, TheTakeBeingRecordedSaysItOpensOnceSaved) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "a file in the bundle" : "the bundle");
    WindowsHarness h;
    const fs::path take = h.bundle("Take.cobrune");
    h.update([&](state::AppState& s, auto&) {
      s.phase = state::RecordingPhase::Recording;
      s.current_bundle = take;
    });
    ops(h.app).open_project_path(h.state, inside ? take / "session.json" : take, h.app);
    ASSERT_TRUE(h.settle_until([&] { return !shot_toast_text(h.app).empty(); }));
    EXPECT_EQ(shot_toast_text(h.app), manager::t("editor-take-being-recorded"));
    EXPECT_FALSE(h.read().last_project_path) << "nothing opened";
    EXPECT_FALSE(h.editor());
  }
}

TEST(RevealProjectTest, ShowsTheEditorsProjectElseTheLastOneWhileItIsOnDisk) {
  struct Case {
    const char* name;
    bool editor, last, deleted;
    const char* shown;  // "" for nothing
  };
  const Case cases[] = {
      {"the editor's project", true, true, false, "Open.cobrune"},
      {"the last project", false, true, false, "Last.cobrune"},
      {"nothing to show", false, false, false, ""},
      {"the last project deleted", false, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsHarness h;
    NotedFileManager files;
    h.app.set_global(files.manager());
    const fs::path open = h.bundle("Open.cobrune"), last = h.bundle("Last.cobrune");
    if (c.editor) {
      ops(h.app).open_project_path(h.state, open, h.app);
      h.settle_until_editor_shows(open);
    }
    h.update([&](state::AppState& s, auto&) { s.settings.last_bundle = c.last ? std::optional(last) : std::nullopt; });
    if (c.deleted) fs::remove_all(last);
    ops(h.app).reveal_project(h.state, h.app);
    if (*c.shown) {
      ASSERT_TRUE(h.settle_until([&] { return !files.shown().empty(); }));
      EXPECT_EQ(files.shown(), std::vector<fs::path>{h.dir.path() / c.shown});
    } else {
      h.settle(60ms);
      EXPECT_TRUE(files.shown().empty());
    }
  }
}

// Every way to show a file (the editor's and Home's Show in File Manager,
// History's Reveal, Annotate's Share) goes through the window operations:
// where no file manager opens, a toast says so and names the folder.
TEST(RevealProjectTest, EveryRevealTellsWhenNoFileManagerOpens) {
  struct Case {
    const char* name;
    std::function<void(WindowsHarness&, const fs::path&)> reveal;
  };
  const Case cases[] = {
      {"the editor's Show in File Manager",
       [](WindowsHarness& h, const fs::path& p) {
         h.update([&](state::AppState& s, auto&) { s.settings.last_bundle = p; });
         ops(h.app).reveal_project(h.state, h.app);
       }},
      {"Home's Show in File Manager",
       [](WindowsHarness& h, const fs::path& p) { home::default_hooks().reveal_folder(h.state, p, h.app); }},
      {"History's Reveal and Annotate's Share",
       [](WindowsHarness& h, const fs::path& p) { ops(h.app).reveal_file(h.state, p, h.app); }},
  };
  for (const Case& c : cases) {
    for (const bool opens : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, a file manager {}", c.name, opens ? "opens" : "does not open"));
      WindowsHarness h;
      NotedFileManager files;
      files.opens = opens;
      h.app.set_global(files.manager());
      const fs::path bundle = h.bundle("Take.cobrune");
      c.reveal(h, bundle);
      ASSERT_TRUE(h.settle_until([&] { return files.shown().size() == 1 && (opens || !shot_toast_text(h.app).empty()); }));
      EXPECT_EQ(files.shown(), std::vector<fs::path>{bundle});
      h.settle(60ms);
      if (opens) EXPECT_EQ(shot_toast_text(h.app), "");
      else EXPECT_EQ(shot_toast_text(h.app), "No file manager opened: the file is in " + h.dir.path().string());
    }
  }
}

}  // namespace
}  // namespace pivra::windows
