// The screenshot history window on a fixture folder: rows with their names,
// sizes and thumbnails read off the UI thread, paging, the two-step
// deletes (which never reach files outside the folder), selection, copy
// and the entries handed to the windows that open them.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fstream>

#include "base/testing/temp_dir.h"
#include "gui/clipboard.h"
#include "model/screenshot/library.h"
#include "ui/app/tests/app_harness.h"
#include "i18n/manager.h"
#include "ui/shot_windows/history_view.h"
#include "ui/shot_windows/tests/window_input.h"

namespace pivra::shot_windows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using screenshot::ShotEntry;

std::uint64_t unix_now() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
}

// A PNG of one colour.
void write_png(const fs::path& path, int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A history window over its own screenshot folder.
struct History {
  lib::testing::AppHarness h;
  pivra::testing::TempDir shots;
  std::optional<gui::WindowHandle<ShotHistoryView>> window;

  History() { h.desktop->stored.screenshot.save_dir = shots.path().string(); }

  fs::path shot(const std::string& name, int w, int h_, QColor colour) {
    const fs::path p = shots.path() / name;
    write_png(p, w, h_, colour);
    return p;
  }
  // The history file: newest first, one second apart.
  void record(const std::vector<ShotEntry>& entries) {
    screenshot::ScreenshotLibrary lib = screenshot::ScreenshotLibrary::read(shots.path(), 30);
    lib.entries = entries;
    ASSERT_TRUE(lib.write());
  }
  ShotEntry entry(const fs::path& p, std::uint32_t w = 1, std::uint32_t h_ = 1, std::uint64_t age = 0) {
    return {p, unix_now() - age, w, h_, screenshot::ShotCaptureMode::area, std::nullopt, false};
  }
  void open(gui::Size size = {680, 560}) {
    h.start();
    gui::WindowOptions o;
    o.size = size;
    auto opened = gui::open_window<ShotHistoryView>(h.app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<ShotHistoryView>([&](gui::Context<ShotHistoryView>& cx) { return ShotHistoryView(h.state, cx); });
    });
    ASSERT_TRUE(opened);
    window = *opened;
  }
  template <class F>
  auto with(F&& fn) {
    return *window->update(h.app, [&](ShotHistoryView& v, gui::Window& w, gui::Context<ShotHistoryView>& cx) {
      return fn(v, w, cx);
    });
  }
  const ShotHistoryView& view() { return *window->root(h.app)->read(h.app); }
  gui::Window& win() { return *window->window(h.app); }
  // Draws every turn, so that the list's layout (and its scroll watch) follows the rows.
  bool until(const std::function<bool(const ShotHistoryView&)>& done, std::chrono::milliseconds timeout = 5s) {
    return h.app.run_until([&] {
      win().draw();
      return done(view());
    }, timeout);
  }
  const gui::Node* find(const std::string& id) { return testing::find_drawn(win(), id); }
  void click(const std::string& id) { testing::click_drawn(win(), id); }
  std::vector<fs::path> history_paths() {
    std::vector<fs::path> out;
    for (const auto& e : screenshot::ScreenshotLibrary::read(shots.path(), 30).entries) out.push_back(e.path);
    return out;
  }
};

struct HistoryFixture : History, ::testing::Test {};

TEST(HistoryRowsTest, NamesSizesAndThumbnails) {
  pivra::testing::TempDir dir;
  write_png(dir.path() / "wide.png", 1920, 1080, Qt::red);
  write_png(dir.path() / "small.png", 48, 30, Qt::green);
  write_png(dir.path() / "exact.png", 96, 60, Qt::blue);
  struct Case {
    fs::path path;
    std::string name, size;
    std::optional<gui::Size> thumb;
  } cases[] = {
      {dir.path() / "wide.png", "wide.png", "1920×1080", gui::Size{96, 54}},
      {dir.path() / "small.png", "small.png", "48×30", gui::Size{96, 60}},  // enlarged by 2
      {dir.path() / "exact.png", "exact.png", "96×60", gui::Size{96, 60}},
      // Gone since the list was read: the stored size, no thumbnail.
      {dir.path() / "gone.png", "gone.png", "640×480", std::nullopt},
      {fs::path("/x/\xff\xfe.png"), "shot.png", "640×480", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShotEntry e{c.path, 1700000000, 640, 480, screenshot::ShotCaptureMode::window, std::nullopt, true};
    const auto rows = build_history_rows(std::span(&e, 1));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, c.name);
    EXPECT_EQ(rows[0].size_text, c.size);
    EXPECT_TRUE(rows[0].baked);
    EXPECT_EQ(rows[0].mode, screenshot::ShotCaptureMode::window);
    ASSERT_EQ(bool(rows[0].thumbnail), bool(c.thumb));
    if (c.thumb) {
      EXPECT_EQ(rows[0].thumbnail->image.width(), int(c.thumb->width));
      EXPECT_EQ(rows[0].thumbnail->image.height(), int(c.thumb->height));
    }
  }
  EXPECT_EQ(history_row_name("/"), "shot.png");
  HistoryRow row;
  row.size_text = "1920×1080";
  row.created_unix = 1700000000 - 86400 - 3600;
  EXPECT_EQ(history_row_meta(row, {1700000000, 0}), "1920×1080 · Yesterday");
}

TEST_F(HistoryFixture, TheTreeShowsOneCardPerShotNewestFirstWithItsThumbnail) {
  const auto a = shot("a.png", 192, 108, Qt::red), b = shot("b.png", 96, 60, Qt::blue);
  record({entry(a, 192, 108), entry(b, 96, 60, 3600), entry(shots.path() / "missing.png", 5, 5, 7200)});
  open();
  // Nothing is read on the UI thread: the first frame is the loading state.
  EXPECT_TRUE(view().loading);
  EXPECT_TRUE(view().rows.empty());
  EXPECT_NE(find("shot-history-empty"), nullptr);
  EXPECT_EQ(find("shot-history-clear"), nullptr);
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  ASSERT_EQ(view().rows.size(), 2u);  // the missing file was pruned
  EXPECT_EQ(view().rows[0].meta, "192×108 · Just now");
  EXPECT_EQ(view().rows[1].meta, "96×60 · 1 hour ago");
  EXPECT_EQ(history_paths().size(), 2u);  // and the pruned history written back
  for (const char* id : {"shot-history-clear", "shot-history-retention", "shot-history-select-all",
                         "shot-history-select-all-label", "shot-history-list", "shot-row-a.png", "check-a.png",
                         "thumb-a.png", "thumb-img-a.png", "annotate-a.png", "overlay-a.png", "pin-a.png",
                         "copy-a.png", "finder-a.png", "del-a.png", "shot-row-b.png"})
    EXPECT_NE(find(id), nullptr) << id;
  EXPECT_EQ(find("shot-history-delete-selected"), nullptr);
  EXPECT_EQ(find("okdel-a.png"), nullptr);
  EXPECT_LT(find("shot-row-a.png")->bounds.top(), find("shot-row-b.png")->bounds.top());
  EXPECT_EQ(view().rows[0].thumbnail->image.width(), 96);
  EXPECT_EQ(view().rows[0].thumbnail->image.height(), 54);
}

// The ages are worded in the language of now, and worded again while the
// window stays open.
TEST_F(HistoryFixture, AgesFollowTheLanguageAndTheClockWhileTheWindowIsOpen) {
  const auto a = shot("a.png", 192, 108, Qt::red);
  record({entry(a, 192, 108, 30)});
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading && !v.rows.empty(); }));
  EXPECT_EQ(view().rows[0].meta, "192×108 · Just now");
  // The switch renders every window again, as the settings window's language row does.
  manager::init(std::string_view("zh-CN"));
  win().refresh();
  EXPECT_TRUE(until([](const ShotHistoryView& v) { return v.rows[0].meta == "192×108 · 刚刚"; }));
  manager::init(std::string_view("en-US"));
  win().refresh();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return v.rows[0].meta == "192×108 · Just now"; }));
  // An hour later by the row's clock: the next tick words it again, with no draw asked for.
  history_ages_every(h.app) = std::chrono::milliseconds(20);
  with([](ShotHistoryView& v, gui::Window&, auto&) {
    v.rows[0].created_unix -= 3600;
    return 0;
  });
  EXPECT_TRUE(until([](const ShotHistoryView& v) { return v.rows[0].meta == "192×108 · 1 hour ago"; }));
}

// The area shortcut is named only where pressing it works: a desktop that
// bound no global shortcuts, or no chord set, sends the user to the bar.
TEST_F(HistoryFixture, AnEmptyHistoryNamesTheShortcutOnlyWhereItWorks) {
  using B = capture::ShortcutsBound;
  struct Case {
    const char* name;
    std::optional<B> bound;  // none: the keys are grabbed by us
    bool chord;
    const char* text;
  };
  const Case cases[] = {
      {"grabbed", std::nullopt, true, "No screenshots yet — press Ctrl+Shift+4 to take one"},
      {"bound by the desktop", B::Bound, true, "No screenshots yet — press Ctrl+Shift+4 to take one"},
      {"no portal", B::NoPortal, true, "No screenshots yet — take one from the capture bar"},
      {"declined", B::Declined, true, "No screenshots yet — take one from the capture bar"},
      {"still asking", B::Asking, true, "No screenshots yet — take one from the capture bar"},
      {"no chord set", std::nullopt, false, "No screenshots yet — take one from the capture bar"},
  };
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)h.state.update(h.app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
      st.desktop_shortcuts = c.bound;
      st.settings.shortcuts.screenshot.area = c.chord ? "shift-cmd-4" : "";
      cx.notify();
    });
    win().refresh();
    const gui::Node* text = find("shot-history-empty-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, c.text);
  }
}

TEST_F(HistoryFixture, AnEmptyHistoryShowsItsMessageAndNoBars) {
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  EXPECT_NE(find("shot-history-empty"), nullptr);
  EXPECT_NE(find("shot-history-retention"), nullptr);
  for (const char* id : {"shot-history-clear", "shot-history-select-all", "shot-history-list"})
    EXPECT_EQ(find(id), nullptr) << id;
}

// The window has the keys from its first frame: Escape closes it.
TEST_F(HistoryFixture, EscapeClosesTheWindow) {
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  const gui::WindowId id = win().id();
  win().dispatch_key_down({"escape", "", {}, false});
  EXPECT_TRUE(h.app.run_until([&] { return h.app.window(id.index, id.version) == nullptr; }, 5s));
}

// Ctrl+W closes it as it closes our other windows; W alone or with Alt does not.
TEST_F(HistoryFixture, CtrlWClosesTheWindow) {
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  const gui::WindowId id = win().id();
  win().dispatch_key_down({"w", "w", {}, false});
  win().dispatch_key_down({"w", "w", gui::Modifiers{.alt = true}, false});
  h.app.run_until([] { return false; }, 50ms);  // where a close would have come
  ASSERT_NE(h.app.window(id.index, id.version), nullptr) << "closed by a plain key";
  win().dispatch_key_down({"w", "w", gui::Modifiers{.control = true}, false});
  EXPECT_TRUE(h.app.run_until([&] { return h.app.window(id.index, id.version) == nullptr; }, 5s));
}

TEST(HistoryPagingTest, PagesOfTenFillTheWindowAndTheRestComeWhenScrolledNearTheEnd) {
  struct Case {
    const char* what;
    gui::Size window;
    std::size_t entries;
    std::size_t shown_without_scrolling;
  } cases[] = {
      {"all fit: every page pulled in without scrolling", {680, 3000}, 25, 25},
      {"exactly one page", {680, 3000}, 10, 10},
      {"a window of 560: one page until scrolled", {680, 560}, 25, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    History f;
    std::vector<ShotEntry> entries;
    for (std::size_t i = 0; i < c.entries; ++i)
      entries.push_back(f.entry(f.shot("s" + std::to_string(i) + ".png", 4, 4, Qt::gray), 4, 4, i));
    f.record(entries);
    f.open(c.window);
    if (f.win().viewport_size().height >= c.window.height) {
      ASSERT_TRUE(f.until([&](const ShotHistoryView& v) { return v.rows.size() == c.shown_without_scrolling; }));
    } else {
      // A screen lower than the window asked: the pages come until the list
      // runs past the window by more than the distance that pulls the next.
      ASSERT_TRUE(f.until([&](const ShotHistoryView& v) {
        return !v.loading && !v.rows.empty() && !v.loading_more &&
               (v.pending.empty() || v.scroll.content().height - v.scroll.viewport().height > kHistoryNearEnd);
      }));
      EXPECT_TRUE(f.view().pending.empty() || f.view().rows.size() % kHistoryPage == 0) << f.view().rows.size();
    }
    const std::size_t shown = f.view().rows.size();
    // A few watch periods later nothing more came.
    f.h.app.run_until([&] { f.win().draw(); return false; }, 150ms);
    EXPECT_EQ(f.view().rows.size(), shown);
    EXPECT_EQ(f.view().rows.size() + f.view().pending.size(), c.entries);
    if (f.view().pending.empty()) continue;
    // Scrolled to within 120 points of the end: the next page.
    f.with([](ShotHistoryView& v, gui::Window&, gui::Context<ShotHistoryView>& cx) {
      v.scroll.set_offset({0, v.scroll.content().height - v.scroll.viewport().height - 100});
      v.load_more_if_near_end(cx);
      EXPECT_TRUE(v.loading_more);
      return 0;
    });
    EXPECT_NE(f.find("shot-history-more"), nullptr);
    const std::size_t after = std::min(shown + kHistoryPage, c.entries);
    ASSERT_TRUE(f.until([&](const ShotHistoryView& v) { return v.rows.size() == after && !v.loading_more; }));
    EXPECT_EQ(f.view().rows[10].name, "s10.png");  // in history order
  }
}

TEST_F(HistoryFixture, AReloadWhileAPageIsBuiltDropsThatPage) {
  std::vector<ShotEntry> entries;
  for (int i = 0; i < 15; ++i) entries.push_back(entry(shot("s" + std::to_string(i) + ".png", 4, 4, Qt::gray), 4, 4, i));
  record(entries);
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  with([](ShotHistoryView& v, gui::Window&, gui::Context<ShotHistoryView>& cx) {
    v.scroll.set_offset({0, 1e6f});
    v.load_more_if_near_end(cx);
    v.selected.push_back(v.rows[0].path);
    v.reload(cx);  // the page under way is now stale
    EXPECT_FALSE(v.loading_more);
    EXPECT_FALSE(v.loading);  // the old rows stay up meanwhile
    EXPECT_EQ(v.rows.size(), 10u);
    EXPECT_TRUE(v.selected.empty());
    return 0;
  });
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return v.pending.size() == 5; }));
  h.app.run_until([&] { win().draw(); return false; }, 100ms);
  EXPECT_EQ(view().rows.size() + view().pending.size(), 15u);  // no row twice
}

TEST_F(HistoryFixture, DeletesConfirmAndTakeOnlyFilesOfTheFolder) {
  pivra::testing::TempDir elsewhere;
  const fs::path outside = elsewhere.path() / "keep.png";
  write_png(outside, 8, 8, Qt::yellow);
  const auto a = shot("a.png", 8, 8, Qt::red), b = shot("b.png", 8, 8, Qt::green), c = shot("c.png", 8, 8, Qt::blue);
  // A hand-edited entry names a file outside the screenshot folder.
  record({entry(a), entry(b, 1, 1, 1), entry(outside, 1, 1, 2), entry(c, 1, 1, 3)});
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return v.rows.size() == 4; }));

  // Only the second row asked shows its confirming button.
  click("del-a.png");
  click("del-b.png");
  EXPECT_EQ(find("okdel-a.png"), nullptr);
  ASSERT_NE(find("okdel-b.png"), nullptr);
  EXPECT_NE(find("del-a.png"), nullptr);
  click("okdel-b.png");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(find("shot-row-b.png"), nullptr);
  EXPECT_EQ(history_paths(), (std::vector<fs::path>{a, outside, c}));

  // The outside entry leaves the history; its file stays where it was.
  click("del-keep.png");
  click("okdel-keep.png");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(find("shot-row-keep.png"), nullptr);
  EXPECT_EQ(history_paths(), (std::vector<fs::path>{a, c}));

  // Delete selected: nothing selected arms and then disarms, deleting nothing.
  click("shot-history-select-all");  // selects every shown row ...
  click("shot-history-select-all");  // ... and the second click clears them
  EXPECT_TRUE(view().selected.empty());
  click("check-c.png");
  EXPECT_NE(find("shot-history-delete-selected"), nullptr);
  click("shot-history-delete-selected");
  EXPECT_EQ(view().confirm.kind, HistoryConfirm::Kind::DeleteSelected);
  click("check-c.png");  // a checkbox drops the bar's question
  EXPECT_EQ(view().confirm.kind, HistoryConfirm::Kind::None);
  EXPECT_EQ(find("shot-history-delete-selected"), nullptr);
  click("check-c.png");
  click("shot-history-delete-selected");
  click("shot-history-delete-selected");
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(view().selected.empty());

  // Clear All asks first; a checkbox drops the question; then it empties everything.
  click("shot-history-clear");
  EXPECT_EQ(view().confirm.kind, HistoryConfirm::Kind::ClearAll);
  click("check-a.png");
  EXPECT_EQ(view().confirm.kind, HistoryConfirm::Kind::None);
  click("shot-history-clear");
  click("shot-history-clear");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(history_paths().empty());
  EXPECT_NE(find("shot-history-empty"), nullptr);
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(HistoryFixture, SelectAllTakesTheShownRowsOnly) {
  std::vector<ShotEntry> entries;
  for (int i = 0; i < 15; ++i) entries.push_back(entry(shot("s" + std::to_string(i) + ".png", 4, 4, Qt::gray), 4, 4, i));
  record(entries);
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  click("shot-history-select-all-label");
  EXPECT_EQ(view().selected.size(), 10u);
  EXPECT_TRUE(view().all_shown_selected());
  const gui::Node* label = find("shot-history-select-all-label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "10 selected");
}

TEST_F(HistoryFixture, CopyPutsTheFileAsStoredOnTheClipboard) {
  const auto a = shot("a.png", 30, 20, Qt::magenta);
  record({entry(a, 30, 20)});
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.loading; }));
  gui::clear_clipboard();
  click("copy-a.png");
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("toast Copied to clipboard"); }, 30s));
  EXPECT_EQ(gui::read_clipboard_png(), read_bytes(a));
  click("finder-a.png");
  EXPECT_TRUE(h.ops->saw("reveal " + a.string()));
}

TEST_F(HistoryFixture, EntriesOpenInTheirWindowsAndAFileThatDoesNotReadSaysSo) {
  const auto a = shot("a.png", 30, 20, Qt::cyan), bad = shots.path() / "bad.png";
  {
    std::ofstream(bad) << "not a picture";
  }
  record({entry(a, 30, 20), entry(bad, 10, 10, 1)});
  open();
  ASSERT_TRUE(until([](const ShotHistoryView& v) { return v.rows.size() == 2; }));
  struct Case {
    const char* id;
    const char* did;
  } cases[] = {{"pin-a.png", "pin 30x20"},
               {"overlay-a.png", "present 30x20"},
               {"thumb-a.png", "annotate 30x20"},
               {"annotate-bad.png", "toast Couldn’t open bad.png: Unsupported image format"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    h.ops->calls.clear();
    click(c.id);
    EXPECT_TRUE(view().opening);
    EXPECT_NE(find("shot-history-opening"), nullptr);
    ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw(c.did); }, 30s));
    ASSERT_TRUE(until([](const ShotHistoryView& v) { return !v.opening; }));
  }
  // Closed while the entry loads: the pin still opens.
  h.ops->calls.clear();
  click("pin-a.png");
  win().close();
  ASSERT_TRUE(h.app.run_until([&] { return h.ops->saw("pin 30x20"); }, 30s));
}

}  // namespace
}  // namespace pivra::shot_windows
