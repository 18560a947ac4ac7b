// The home window on a temporary recordings folder: its tree for the list
// as it stands, the card actions, the two text fields, and the posters
// (found, or made with the real ffmpeg).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QImage>

#include "base/command_runner.h"
#include "gui/clipboard.h"
#include "gui/text.h"
#include "model/library/library.h"
#include "ui/home/home_view.h"
#include "ui/home/tests/harness.h"

namespace pivra::home {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Home : testing::ViewHarness<HomeView> {
  // The application state notifies (a recording saved, a setting changed):
  // the list is read again, off the UI thread.
  void state_changed() {
    update([](state::AppState&, gui::Context<state::AppState>& cx) { cx.notify(); });
    wait_listed();
  }
  bool wait_posters() {
    return app.run_until([&] { return view().posters_loading.empty(); }, 10s);
  }
  std::vector<std::string> card_ids() {
    std::vector<std::string> out;
    const gui::Node* grid = shown->find("home-recents");
    if (!grid) return out;
    std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
      if (n.id.starts_with("home-recent-")) out.push_back(n.id);
      else for (const auto& c : n.children) walk(*c);
    };
    walk(*grid);
    return out;
  }
};

struct HomeWindow : ::testing::Test, Home {};

// ffmpeg makes a short test movie; the tests that need one skip without it.
bool make_movie(const fs::path& file) {
  auto out = recording_stage::system_command_runner().run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                                "-i", "testsrc=size=320x180:rate=10:duration=0.3", "-pix_fmt",
                                                "yuv420p", file.string()});
  return out.ok() && fs::exists(file);
}

TEST(HomeTreeTest, TheWindowFollowsTheSizeOfTheList) {
  struct Case {
    const char* name;
    int recordings;
    bool see_all, search;
    const char* note;  // null: the cards
  };
  const Case cases[] = {
      {"empty library", 0, false, false, "Nothing here yet. Record, open a project, or bring in a video."},
      {"three recordings", 3, true, false, nullptr},
      {"five recordings", 5, true, false, nullptr},
      {"six recordings", 6, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    for (int i = 0; i < c.recordings; ++i) h.bundle("take-" + std::to_string(i) + ".cobrune", 1000 + i);
    auto& w = h.open();
    EXPECT_EQ(w.text_of("home-recents-title"), "Recent projects");
    EXPECT_EQ(w.find("home-recents-all") != nullptr, c.see_all);
    EXPECT_EQ(w.find("home-recents-search") != nullptr, c.search);
    EXPECT_NE(w.find("home-screenshot"), nullptr);
    if (c.note) {
      EXPECT_EQ(w.text_of("home-note-text"), c.note);
      EXPECT_EQ(w.find("home-recents"), nullptr);
    } else {
      EXPECT_EQ(w.find("home-note"), nullptr);
      std::vector<std::string> expected;
      for (int i = c.recordings - 1; i >= 0; --i) expected.push_back("home-recent-take-" + std::to_string(i) + ".cobrune");
      EXPECT_EQ(h.card_ids(), expected);  // newest first
    }
  }
}

TEST_F(HomeWindow, ACardShowsItsTitleAgeAndDuration) {
  bundle("plain.cobrune", std::time(nullptr) - 30, "Team demo");
  bundle("older.cobrune", std::time(nullptr) - 7200);
  auto& w = open();
  EXPECT_EQ(w.text_of("home-title-plain.cobrune"), "Team demo");
  EXPECT_EQ(w.text_of("home-time-plain.cobrune"), "Just now \u2022 \u2014");  // no events: no duration
  EXPECT_EQ(w.text_of("home-time-older.cobrune"), "2 hours ago \u2022 \u2014");
  EXPECT_NE(w.find("home-more-plain.cobrune"), nullptr);
}

// The window manager's title bar stands above the window: no empty band
// under it, the panel starts with the margin of its sides.
TEST_F(HomeWindow, ThePanelStartsAtTheWindowsTopWithItsSidesMargin) {
  bundle("plain.cobrune", std::time(nullptr) - 30);
  auto& w = open();
  const gui::Node* main = w.find("home-main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->bounds.origin.y, main->bounds.origin.x);
  EXPECT_LE(main->bounds.origin.y, 16);
}

// Takes named by their date and time, a minute apart, differ only at the
// end of their titles: the whole title shows, on at most two lines, and a
// rename (which touches the folder) keeps the take's age.
TEST_F(HomeWindow, ACardShowsTheWholeTitleOfATakeAndARenameKeepsItsAge) {
  const fs::path take = bundle("Cobrune-2025-01-05-10-11-12.cobrune", std::time(nullptr) - 7200);
  auto& w = open();
  const gui::Node* title = w.find("home-title-Cobrune-2025-01-05-10-11-12.cobrune");
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(title->text_layout);
  EXPECT_FALSE(title->text_layout->elided());
  ASSERT_EQ(title->text_layout->line_count(), 2u);
  // Broken between two of its numbers, after a hyphen, not inside one.
  const std::string zwsp = "\u200B";
  std::string shown = title->text;
  for (std::size_t at; (at = shown.find(zwsp)) != std::string::npos;) shown.erase(at, zwsp.size());
  EXPECT_EQ(shown, "Cobrune-2025-01-05-10-11-12");
  const gui::Point line2_start = title->text_layout->origin + gui::Point{0, 17 * 1.5f};
  const std::size_t second_line = title->text_layout->index_for_point(line2_start);
  ASSERT_GT(second_line, 0u);
  EXPECT_EQ(title->text.substr(second_line - zwsp.size(), zwsp.size()), zwsp) << title->text.substr(0, second_line);
  const gui::Node* box = title->parent;
  EXPECT_LE(title->bounds.bottom(), box->bounds.bottom());
  EXPECT_LE(title->bounds.right(), box->bounds.right());

  ASSERT_TRUE(project::write_project_title(take, "Team demo"));  // the folder's time is now
  state_changed();
  EXPECT_EQ(w.text_of("home-title-Cobrune-2025-01-05-10-11-12.cobrune"), "Team demo");
  EXPECT_EQ(w.text_of("home-time-Cobrune-2025-01-05-10-11-12.cobrune"), "2 hours ago \u2022 \u2014");
}

TEST(HomeLabelsTest, KeysAndDurations) {
  struct Key {
    fs::path folder;
    const char* key;
  };
  const Key keys[] = {
      {"/r/take.cobrune", "take.cobrune"},
      {"/r/take.cobrune/", "take.cobrune"},
      {std::string("/r/bad-\xFF.cobrune"), "project"},  // not UTF-8
      {"", "project"},
  };
  for (const Key& k : keys) EXPECT_EQ(folder_key(k.folder), k.key) << k.folder;
  struct Duration {
    std::optional<std::uint64_t> ms;
    const char* text;
  };
  const Duration durations[] = {
      {std::nullopt, "\u2014"}, {0, "00:00"}, {187'000, "03:07"}, {3'599'900, "59:59"},
      {3'600'000, "1:00:00"},  {3'787'000, "1:03:07"},
  };
  for (const Duration& d : durations) EXPECT_EQ(duration_text(d.ms), d.text);
}

// A portal desktop (Wayland) never shows applications clicks and keys: the
// line leaves out what no one could grant there, so it can go.
TEST_F(HomeWindow, ThePermissionLineNamesWhatStillNeedsAccess) {
  struct Case {
    bool portal;
    capture::PermissionRoduzeda permissions;
    const char* line;  // null: no line
  };
  using S = capture::PermissionState;
  const Case cases[] = {
      {false, {S::Granted, S::Granted, S::Granted, S::Granted}, nullptr},
      {false, {S::Granted, S::Denied, S::Granted, S::Granted}, "1 permission needs access: Microphone"},
      {false, {S::Denied, S::NotDetermined, S::Denied, S::NotDetermined},
       "4 permissions need access: Screen Recording, Microphone, Camera, Keyboard and mouse"},
      {true, {S::Granted, S::Granted, S::Granted, S::Denied}, nullptr},
      {true, {S::NotDetermined, S::Granted, S::Granted, S::Denied}, "1 permission needs access: Screen Recording"},
  };
  auto& w = open();
  for (const Case& c : cases) {
    desktop->start_asks = c.portal;
    update([&](state::AppState& st, gui::Context<state::AppState>& cx) {
      st.permissions = c.permissions;
      cx.notify();
    });
    wait_listed();
    if (!c.line) {
      EXPECT_EQ(w.find("home-permissions"), nullptr);
      continue;
    }
    EXPECT_EQ(w.text_of("home-permissions-text"), c.line);
    ASSERT_TRUE(w.press("home-grant"));
    settle();
    EXPECT_EQ(handed_over.back(), "permissions");
  }
}

TEST(HomeSearchTest, TheQueryFindsTitlesInAnyCase) {
  std::vector<RecordingSummary> list;
  for (const char* t : {"Clip one", "my CLIP", "Other", "Über clip", "ÜBER"}) list.push_back({fs::path(t), t, std::nullopt, 0, {}});
  struct Case {
    const char* query;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"", {"Clip one", "my CLIP", "Other", "Über clip", "ÜBER"}},
      {"   ", {"Clip one", "my CLIP", "Other", "Über clip", "ÜBER"}},
      {"  CLIP ", {"Clip one", "my CLIP", "Über clip"}},
      {"über", {"Über clip", "ÜBER"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const RecordingSummary* r : filter_recordings(list, c.query)) got.push_back(r->title);
    EXPECT_EQ(got, c.titles) << "'" << c.query << "'";
  }
}

TEST_F(HomeWindow, ANoMatchNoteStandsInForTheCardsWhileTheSearchBoxStays) {
  for (int i = 0; i < 6; ++i) bundle("t" + std::to_string(i) + ".cobrune", 1000 + i, "Take " + std::to_string(i));
  auto& w = open();
  ASSERT_TRUE(w.press("home-recents-search"));
  EXPECT_TRUE(view().search.active);
  for (char ch : std::string("zz")) w.key(std::string(1, ch), {}, std::string(1, ch));
  EXPECT_EQ(view().search.text, "zz");
  EXPECT_EQ(w.text_of("home-note-text"), "No project matches that name.");
  EXPECT_NE(w.find("home-recents-search"), nullptr);
  // A refresh keeps the query and its caret.
  state_changed();
  EXPECT_EQ(view().search.text, "zz");
  EXPECT_EQ(view().search.sel.caret, 2u);
  // Escape stops the typing and keeps the query.
  w.key("escape");
  EXPECT_FALSE(view().search.active);
  w.key("q", {}, "q");
  EXPECT_EQ(view().search.text, "zz");
}

TEST(HomeMenuTest, TheCardMenuStaysInsideTheWindow) {
  struct Case {
    gui::Point at;
    gui::Size window;
    gui::Point drawn;
  };
  const Case cases[] = {
      {{5, 700}, {1200, 720}, {12, 720 - kMenuHeight - 12}},
      {{1500, 20}, {1200, 720}, {1200 - kMenuWidth - 12, 20}},
      {{300, 200}, {1200, 720}, {300, 200}},
      {{600, 500}, {900, 600}, {600, 600 - kMenuHeight - 12}},
  };
  for (const Case& c : cases) {
    const gui::Point got = card_menu_origin(c.at, c.window);
    EXPECT_EQ(got.x, c.drawn.x) << c.at.x << "," << c.at.y;
    EXPECT_EQ(got.y, c.drawn.y) << c.at.x << "," << c.at.y;
  }
}

TEST_F(HomeWindow, TheMoreButtonOpensTheMenuAndAPressElsewhereClosesIt) {
  bundle("a.cobrune", 1000);
  auto& w = open();
  ASSERT_TRUE(w.press("home-more-a.cobrune"));
  ASSERT_TRUE(view().card_menu);
  EXPECT_TRUE(handed_over.empty());  // the press opened no editor
  const gui::Node* menu = w.find("home-recent-menu");
  ASSERT_NE(menu, nullptr);
  // Inside the window, whatever the press.
  EXPECT_GE(menu->bounds.origin.x, 12);
  EXPECT_LE(menu->bounds.origin.x + kMenuWidth, w.w->viewport_size().width - 12 + 0.5f);
  // A press inside the menu keeps it; a press elsewhere closes it.
  w.w->dispatch_mouse_down({gui::MouseButton::Left, menu->bounds.origin + gui::Point{2, 2}, 1, {}});
  EXPECT_TRUE(view().card_menu);
  w.w->dispatch_mouse_down({gui::MouseButton::Left, {600, w.w->viewport_size().height - 20}, 1, {}});
  EXPECT_FALSE(view().card_menu);
  // The right button on the card opens it too; Reveal hands the folder over.
  ASSERT_TRUE(w.press("home-recent-a.cobrune", gui::MouseButton::Right));
  ASSERT_TRUE(view().card_menu);
  ASSERT_TRUE(w.press("home-reveal"));
  settle();
  EXPECT_FALSE(view().card_menu);
  EXPECT_EQ(handed_over, std::vector<std::string>{"reveal a.cobrune"});
}

TEST_F(HomeWindow, OpeningACardRecordsTheProjectAndLeavesTheRunningTakeAlone) {
  bundle("a.cobrune", 1000);
  bundle("b.cobrune", 900);
  auto& w = open();
  update([](state::AppState& st, gui::Context<state::AppState>&) { st.last_error = "old failure"; });
  ASSERT_TRUE(w.press("home-recent-b.cobrune"));
  settle();
  EXPECT_EQ(handed_over, std::vector<std::string>{"open-project b.cobrune"});
  // Confirming or renaming cards do not open.
  shown->change([&](HomeView& v) { v.confirm_delete = folder() / "a.cobrune"; });
  ASSERT_TRUE(w.press("home-recent-a.cobrune"));
  settle();
  EXPECT_EQ(handed_over.size(), 1u);
}

TEST_F(HomeWindow, TheScreenshotEntryClearsTheErrorAndOpensTheMenu) {
  auto& w = open();
  update([](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.last_error = "Could not delete: x";
    cx.notify();
  });
  EXPECT_EQ(w.text_of("home-error-text"), "Could not delete: x");
  ASSERT_TRUE(w.press("home-screenshot"));
  settle();
  EXPECT_FALSE(read().last_error);
  EXPECT_EQ(w.find("home-error"), nullptr);
  EXPECT_EQ(handed_over, std::vector<std::string>{"shot-menu"});
}

// ---------------------------------------------------------------- rename

TEST_F(HomeWindow, RenamingWritesTheCleanedTitleOrKeepsTheFieldOpen) {
  struct Case {
    const char* name;
    std::string typed;
    bool committed;
    const char* stored;  // name.json's title afterwards
  };
  const Case cases[] = {
      {"a new title", "Launch video", true, "Launch video"},
      {"only spaces", "   ", false, "Old"},
      {"an empty title", "", false, "Old"},
      {"80 characters, cut at the field's 64", std::string(80, 'x'), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    const fs::path b = h.bundle("r.cobrune", 1000, "Old");
    auto& w = h.open();
    const int menus = h.windows->menus;
    ASSERT_TRUE(w.press("home-more-r.cobrune"));
    ASSERT_TRUE(w.press("home-menu-rename"));
    ASSERT_TRUE(h.view().rename);
    EXPECT_EQ(h.view().rename->field.text, "Old");
    EXPECT_EQ(h.view().rename->field.sel, (toolkit::textinput::InputSel{0, 3}));  // all selected
    w.key("backspace");
    for (char ch : c.typed) w.key(std::string(1, ch), {}, std::string(1, ch));
    w.key("enter");
    h.wait_listed();
    if (c.committed) {
      EXPECT_FALSE(h.view().rename);
      EXPECT_FALSE(h.read().last_error);
      EXPECT_EQ(h.windows->menus, menus + 1);
      const std::string stored = c.stored ? c.stored : std::string(64, 'x');
      EXPECT_EQ(project::project_title(b), stored);
      EXPECT_EQ(w.text_of("home-title-r.cobrune"), stored);
    } else {
      ASSERT_TRUE(h.view().rename);
      EXPECT_EQ(h.view().rename->field.text, c.typed);
      EXPECT_EQ(h.read().last_error, "Couldn't rename this project");
      EXPECT_EQ(w.text_of("home-error-text"), "Couldn't rename this project");
      EXPECT_EQ(project::project_title(b), "Old");
      EXPECT_EQ(h.windows->menus, menus);
    }
  }
}

TEST_F(HomeWindow, TheSaveButtonCommitsAndACardInRenameDoesNotOpen) {
  bundle("r.cobrune", 1000, "Old");
  auto& w = open();
  ASSERT_TRUE(w.press("home-more-r.cobrune"));
  ASSERT_TRUE(w.press("home-menu-rename"));
  for (char ch : std::string("New")) w.key(std::string(1, ch), {}, std::string(1, ch));
  ASSERT_TRUE(w.press("home-recent-r.cobrune"));
  settle();
  EXPECT_TRUE(handed_over.empty());
  ASSERT_TRUE(w.press("home-rensave-r.cobrune"));
  wait_listed();
  EXPECT_FALSE(view().rename);
  EXPECT_EQ(project::project_title(folder() / "r.cobrune"), "New");
  EXPECT_TRUE(handed_over.empty());
}

TEST_F(HomeWindow, ApplicationChordsPassTheActiveFieldAndItsOwnKeysStopThere) {
  for (int i = 0; i < 6; ++i) bundle("t" + std::to_string(i) + ".cobrune", 1000 + i);
  auto& w = open();
  ASSERT_TRUE(w.press("home-recents-search"));
  for (char ch : std::string("ab")) w.key(std::string(1, ch), {}, std::string(1, ch));
  struct Case {
    const char* key;
    gui::Modifiers mods;
    bool reaches_the_application;
  };
  const gui::Modifiers ctrl{.control = true};
  const Case cases[] = {
      {"w", ctrl, true},      // close
      {"q", ctrl, true},      // quit
      {",", ctrl, true},      // settings
      {"a", ctrl, false},     // select all, the field's
      {"left", {}, false},    // caret
      {"backspace", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    w.w->draw();
    bool reached = false;
    w.w->on_key_down([&](const gui::KeyDownEvent&, gui::DispatchPhase phase, gui::Window&, gui::App&) {
      if (phase == gui::DispatchPhase::Bubble) reached = true;
    });
    w.key(c.key, c.mods);
    EXPECT_EQ(reached, c.reaches_the_application);
  }
  EXPECT_TRUE(view().search.active);
}

// A 200-character paste into either field of the window: what the field
// keeps stays on one line inside its one-line box, the caret in view.
TEST_F(HomeWindow, APastedLongNameStaysOnOneLineInsideEachField) {
  std::string name;
  while (name.size() < 200) name += "Cobrune-2027-01-04-03-04-24 ";
  name.resize(200);
  bundle("r.cobrune", 1000, "Old");
  for (int i = 0; i < 5; ++i) bundle("t" + std::to_string(i) + ".cobrune", 900 + i);  // enough for the search box
  auto& w = open();
  const struct {
    const char* field;
    std::function<void()> start;
    std::string box;
  } fields[] = {
      {"rename", [&] { ASSERT_TRUE(w.press("home-more-r.cobrune")); ASSERT_TRUE(w.press("home-menu-rename")); },
       "home-rename-r.cobrune"},
      {"search", [&] { ASSERT_TRUE(w.press("home-recents-search")); }, "home-recents-search"},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    f.start();
    gui::write_clipboard_text(name);
    w.key("a", {.control = true});
    w.key("v", {.control = true});
    const gui::Node* box = w.find(f.box);
    ASSERT_TRUE(box);
    const gui::Node* text = nullptr;
    std::vector<const gui::Node*> stack{box};
    while (!stack.empty() && !text) {
      const gui::Node* n = stack.back();
      stack.pop_back();
      if (n->kind == gui::NodeKind::Text && n->text_layout && n->text.size() >= 64) text = n;
      for (const auto& c : n->children) stack.push_back(c.get());
    }
    ASSERT_TRUE(text) << "the pasted text is not in the field";
    EXPECT_EQ(text->text_layout->line_count(), 1u) << "wrapped";
    EXPECT_LE(text->bounds.bottom(), box->bounds.bottom() + 0.5f);
    EXPECT_LE(text->bounds.right(), box->bounds.right() + 0.5f);
    const auto caret = text->text_layout->position_for_index(text->text.size());
    ASSERT_TRUE(caret);
    EXPECT_LE(caret->x, text->bounds.right()) << "the caret at the end is out of view";
    EXPECT_GE(caret->x, text->bounds.left());
    w.key("escape");
  }
}

TEST_F(HomeWindow, TheFieldsHoldAtMost64CharactersWithoutLineBreaks) {
  for (int i = 0; i < 6; ++i) bundle("t" + std::to_string(i) + ".cobrune", 1000 + i);
  auto& w = open();
  ASSERT_TRUE(w.press("home-recents-search"));
  for (int i = 0; i < 65; ++i) w.key("k", {}, "k");
  EXPECT_EQ(view().search.text, std::string(64, 'k'));
}

// ---------------------------------------------------------------- delete and refresh

TEST_F(HomeWindow, DeletingForgetsTheBundleEverywhereAndRefusesTheRunningTake) {
  struct Case {
    const char* name;
    bool remembered;  // the deleted bundle is the last opened and the last recorded one
  };
  for (const Case c : {Case{"the remembered bundle", true}, Case{"another bundle", false}}) {
    SCOPED_TRACE(c.name);
    Home h;
    const fs::path gone = h.bundle("gone.cobrune", 1000);
    const fs::path kept = h.bundle("kept.cobrune", 900);
    const fs::path named = c.remembered ? gone : kept;
    h.update([&](state::AppState& st, gui::Context<state::AppState>&) {
      st.settings.last_bundle = named;
      st.last_bundle = named;
      st.last_project_path = named;
    });
    auto& w = h.open();
    const int saves = h.desktop->saves;
    ASSERT_TRUE(w.press("home-more-gone.cobrune"));
    ASSERT_TRUE(w.press("home-menu-del"));
    EXPECT_EQ(h.view().confirm_delete, gone);
    EXPECT_EQ(w.find("home-more-gone.cobrune"), nullptr);
    // The card's body does nothing while it asks; its button deletes.
    ASSERT_TRUE(w.press("home-recent-gone.cobrune"));
    h.settle();
    EXPECT_TRUE(fs::exists(gone));
    EXPECT_TRUE(h.handed_over.empty());
    ASSERT_TRUE(w.press("home-okdel-gone.cobrune"));
    h.wait_listed();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(h.view().confirm_delete);
    EXPECT_EQ(h.card_ids(), std::vector<std::string>{"home-recent-kept.cobrune"});
    const std::optional<fs::path> still = c.remembered ? std::nullopt : std::optional<fs::path>(kept);
    EXPECT_EQ(h.read().settings.last_bundle, still);
    EXPECT_EQ(h.read().last_bundle, still);
    EXPECT_EQ(h.read().last_project_path, still);
    EXPECT_EQ(h.desktop->saves, saves + (c.remembered ? 1 : 0));
  }
}

TEST_F(HomeWindow, TheRunningRecordingIsListedOffTheUiThreadAndNeitherDeletedNorPostered) {
  auto session = record();
  ASSERT_TRUE(session);
  const fs::path running = *read().current_bundle;
  fs::create_directories(running);
  bundle("older.cobrune", 1000);
  auto& w = open_unlisted();
  // The first list comes from the background.
  EXPECT_TRUE(view().recordings.empty());
  wait_listed();
  ASSERT_EQ(view().recordings.size(), 2u);
  EXPECT_FALSE(view().posters_loading.contains(running));
  EXPECT_FALSE(view().posters_failed.contains(running));
  // A notification while recording does not read the folder on the UI thread.
  fs::remove_all(folder() / "older.cobrune");
  update([](state::AppState&, gui::Context<state::AppState>& cx) { cx.notify(); });
  EXPECT_EQ(view().recordings.size(), 2u);
  wait_listed();
  EXPECT_EQ(view().recordings.size(), 1u);

  shown->change([&](HomeView& v) { v.confirm_delete = running; });
  ASSERT_TRUE(w.press("home-okdel-" + running.filename().string()));
  wait_listed();
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(read().current_bundle, running);
  EXPECT_EQ(read().last_error, "Could not delete: the recording is still running");
  // Once the take has ended its poster is tried like any other (no movie here).
  update([](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.reset_to_idle(cx);
    cx.notify();
  });
  wait_listed();
  ASSERT_TRUE(wait_posters());
  EXPECT_TRUE(view().posters_failed.contains(running));
}

TEST_F(HomeWindow, WhileATakeRunsReadsThatFollowOneAnotherAreASecondApart) {
  ASSERT_TRUE(record());
  fs::create_directories(*read().current_bundle);
  auto& w = open();
  wait_listed();
  ASSERT_EQ(view().recordings.size(), 1u);
  auto listed = [&](const char* name) {
    for (const auto& r : view().recordings)
      if (r.path.filename() == name) return true;
    return false;
  };
  bundle("first.cobrune", 1000);
  for (int i = 0; i < 5; ++i) update([](state::AppState&, gui::Context<state::AppState>& cx) { cx.notify(); });
  ASSERT_TRUE(app.run_until([&] { return listed("first.cobrune"); }, 30s));  // the read asked for at once
  bundle("second.cobrune", 1000);
  settle(300ms);
  EXPECT_FALSE(listed("second.cobrune"));  // the read asked for meanwhile waits
  EXPECT_TRUE(view().listing.running);
  wait_listed();
  EXPECT_TRUE(listed("second.cobrune"));
  EXPECT_NE(w.find("home-recent-second.cobrune"), nullptr);
}

TEST_F(HomeWindow, ARefreshDropsTheStateOfVanishedFolders) {
  const fs::path a = bundle("a.cobrune", 1000);
  const fs::path b = bundle("b.cobrune", 900);
  auto& w = open();
  ASSERT_TRUE(w.press("home-more-b.cobrune"));
  ASSERT_TRUE(w.press("home-menu-rename"));
  shown->change([&](HomeView& v) { v.confirm_delete = a; });
  // Removed in the file manager while asking; moved while renaming.
  fs::remove_all(a);
  fs::rename(b, folder() / "moved.cobrune");
  state_changed();
  EXPECT_FALSE(view().confirm_delete);
  EXPECT_FALSE(view().rename);
  EXPECT_EQ(card_ids(), std::vector<std::string>{"home-recent-moved.cobrune"});
}

// Projects that appear on disk or go while Home is up (another copy of the
// app, a file manager, a sync) show without a reopen. A hidden Home, as the
// one made at start, watches nothing; what changed meanwhile shows when it
// comes back.
TEST_F(HomeWindow, AShownHomeFollowsTheFolderOnDiskAndAHiddenOneWatchesNothing) {
  bundle("first.cobrune", 1000);
  auto& w = open();
  const auto shows = [&](const std::vector<std::string>& ids) {
    return app.run_until([&] { return card_ids() == ids; }, 30s);
  };
  const auto watching = [&](bool on) {
    return app.run_until([&] { return view().listing.on_disk.watching() == on; }, 30s);
  };
  ASSERT_EQ(card_ids(), std::vector<std::string>{"home-recent-first.cobrune"});
  EXPECT_TRUE(watching(true));
  const fs::path second = bundle("second.cobrune", 2000);
  EXPECT_TRUE(shows({"home-recent-second.cobrune", "home-recent-first.cobrune"}));
  fs::remove_all(second);
  EXPECT_TRUE(shows({"home-recent-first.cobrune"}));

  w.w->hide_native();
  EXPECT_TRUE(watching(false));
  bundle("third.cobrune", 3000);
  w.w->show();
  EXPECT_TRUE(shows({"home-recent-third.cobrune", "home-recent-first.cobrune"}));
  EXPECT_TRUE(watching(true));
}

// Home is built hidden at start and first drawn when it is first shown:
// the projects that arrived in between are listed then (the newest 32).
TEST_F(HomeWindow, AHomeBuiltHiddenListsWhatArrivedBeforeItWasFirstShown) {
  bundle("first.cobrune", 1000);
  auto& w = open_unlisted(false);
  fprintf(stderr, "DEBUG visible at open: %d watch %d\n", w.w->qt_widget()->isVisible(), bool(view().listing.shown));
  wait_listed();
  for (int i = 1; i <= 99; ++i) bundle(fmt::format("copy-{:02}.cobrune", i), 1000 + i);
  fprintf(stderr, "DEBUG watch before show: %d listed %zu\n", bool(view().listing.shown), view().recordings.size());
  w.w->show();
  w.w->draw();
  EXPECT_TRUE(app.run_until([&] {
    const std::vector<std::string> cards = card_ids();
    return view().recordings.size() == 32 && !cards.empty() && cards.front() == "home-recent-copy-99.cobrune";
  }, 30s)) << view().recordings.size() << " listed";
}

TEST_F(HomeWindow, ALinkNamedLikeABundleIsNotDeletedThroughIt) {
  fs::create_directories(folder() / "elsewhere");
  std::ofstream(folder() / "elsewhere" / "keep.txt") << "keep";
  fs::create_directory_symlink(folder() / "elsewhere", folder() / "link.cobrune");
  auto& w = open();
  shown->change([&](HomeView& v) { v.confirm_delete = folder() / "link.cobrune"; });
  ASSERT_TRUE(w.press("home-okdel-link.cobrune"));
  wait_listed();
  EXPECT_TRUE(fs::exists(folder() / "elsewhere" / "keep.txt"));
  EXPECT_TRUE(fs::is_symlink(folder() / "link.cobrune"));
  EXPECT_EQ(read().last_error, "Could not delete: not a project folder");
}

// ---------------------------------------------------------------- posters

TEST_F(HomeWindow, PostersAreFoundOrMadeFromTheFirstFrame) {
  const fs::path probe = folder() / "probe.mp4";
  if (!make_movie(probe)) GTEST_SKIP() << "ffmpeg cannot make a test movie";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> fill;
    bool poster;
  };
  const Case cases[] = {
      {"a screen movie without session.json",
       [&](const fs::path& b) {
         fs::remove(b / "session.json");
         fs::copy_file(probe, b / "screen.mp4");
       },
       true},
      {"only a camera movie", [&](const fs::path& b) { fs::copy_file(probe, b / "camera.mp4"); }, true},
      {"a corrupt cached poster",
       [&](const fs::path& b) {
         std::ofstream(b / kPosterName) << "not a jpeg";
         fs::copy_file(probe, b / "screen.mp4");
       },
       true},
      {"a cached poster and no movie",
       [&](const fs::path& b) {
         QImage img(kPosterWidth, kPosterHeight, QImage::Format_RGB32);
         img.fill(Qt::red);
         ASSERT_TRUE(img.save(QString::fromStdString((b / kPosterName).string()), "JPEG"));
       },
       true},
      {"no movie at all", [](const fs::path&) {}, false},
  };
  std::vector<fs::path> bundles;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bundles.push_back(bundle("p" + std::to_string(i) + ".cobrune", 0));
    cases[i].fill(bundles.back());
    // The take's time, where it has a session.json, and the folder's.
    if (fs::exists(bundles.back() / "session.json"))
      set_mtime(bundles.back() / "session.json", 1000 + static_cast<std::int64_t>(i));
    set_mtime(bundles.back(), 1000 + static_cast<std::int64_t>(i));
  }
  auto& w = open();
  ASSERT_TRUE(wait_posters());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path& b = bundles[i];
    EXPECT_EQ(view().posters.contains(b), cases[i].poster);
    EXPECT_EQ(view().posters_failed.contains(b), !cases[i].poster);
    if (!cases[i].poster) continue;
    QImage written(QString::fromStdString((b / kPosterName).string()));
    EXPECT_EQ(written.width(), int(kPosterWidth));
    EXPECT_EQ(written.height(), int(kPosterHeight));
    // Making the poster left the folder's time, and so the order, alone.
    EXPECT_EQ(library::modified_no_follow(b)->seconds, 1000 + static_cast<std::int64_t>(i));
  }
  // The card shows the image; a failed one keeps its placeholder and badge.
  w.w->draw();
  state_changed();
  std::vector<std::string> expected;
  for (std::size_t i = std::size(cases); i-- > 0;) expected.push_back("home-recent-p" + std::to_string(i) + ".cobrune");
  EXPECT_EQ(card_ids(), expected);
  // Failed folders are not tried again while listed.
  EXPECT_TRUE(view().posters_loading.empty());
}

TEST_F(HomeWindow, TheCardDrawsItsPosterAndTheThemeColours) {
  struct Case {
    settings::Theme theme;
    QColor background;  // palette entry 0
  };
  const Case cases[] = {{settings::Theme::light, QColor(0xF5, 0xF5, 0xF7)}, {settings::Theme::dark, QColor(0x08, 0x08, 0x0B)}};
  const fs::path b = bundle("red.cobrune", 1000);
  QImage red(kPosterWidth, kPosterHeight, QImage::Format_RGB32);
  red.fill(QColor(230, 20, 20));
  ASSERT_TRUE(red.save(QString::fromStdString((b / kPosterName).string()), "JPEG"));
  set_mtime(b, 1000);
  auto& w = open();
  ASSERT_TRUE(wait_posters());
  for (const Case& c : cases) {
    update([&](state::AppState& st, gui::Context<state::AppState>& cx) {
      st.settings.general.theme = c.theme;
      cx.notify();
    });
    wait_listed();
    const gui::Node* card = w.find("home-recent-red.cobrune");
    ASSERT_NE(card, nullptr);
    QImage shot = w.w->grab().convertToFormat(QImage::Format_RGB32);
    const qreal scale = shot.width() / w.w->viewport_size().width;
    auto pixel = [&](gui::Point p) { return shot.pixelColor(int(p.x * scale), int(p.y * scale)); };
    // The middle of the poster area (117 points high at the card's top).
    const QColor poster = pixel({card->bounds.origin.x + 104, card->bounds.origin.y + 40});
    EXPECT_GT(poster.red(), 180);
    EXPECT_LT(poster.green(), 70);
    const QColor bg = pixel({4, 4});
    EXPECT_NEAR(bg.red(), c.background.red(), 3);
    EXPECT_NEAR(bg.blue(), c.background.blue(), 3);
  }
}


// With more projects than the window holds, the grid scrolls with the wheel
// until the last card the library lists is in view, at 100 and at 1,000
// projects, and every card keeps its size.
TEST(HomeManyTest, TheWheelScrollsTheGridToTheLastCard) {
  for (int count : {100, 1000}) {
    SCOPED_TRACE(count);
    Home h;
    for (int i = 0; i < count; ++i) h.bundle(fmt::format("take-{:04}.cobrune", i), 1000 + i);
    auto& w = h.open();
    const std::vector<std::string> cards = h.card_ids();
    ASSERT_EQ(cards.size(), library::kMaxListed);
    const gui::Node* first = w.find(cards.front());
    ASSERT_TRUE(first);
    const gui::Size card = first->bounds.size;
    const gui::Node* grid = w.find("home-recents");
    ASSERT_TRUE(grid);
    const gui::Bounds shown = grid->bounds;
    const auto last_in_view = [&] {
      const gui::Node* last = w.find(cards.back());
      return last && last->bounds.origin.y >= shown.origin.y - 1 &&
             last->bounds.origin.y + last->bounds.size.height <= shown.origin.y + shown.size.height + 1;
    };
    EXPECT_FALSE(last_in_view()) << "more cards than the window shows";
    for (int i = 0; i < 200 && !last_in_view(); ++i) {
      w.w->dispatch_scroll({shown.center(), {0, -240}, {}});
      h.settle(5ms);
      w.w->draw();
    }
    EXPECT_TRUE(last_in_view()) << "the wheel reaches the last card";
    const gui::Node* last = w.find(cards.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->bounds.size.width, card.width);
    EXPECT_EQ(last->bounds.size.height, card.height);
  }
}

}  // namespace
}  // namespace pivra::home
