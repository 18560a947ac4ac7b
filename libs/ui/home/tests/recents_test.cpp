// The Recents window on a temporary recordings folder: its rows, their
// details line, the one row that asks before deleting, and the editor.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/library/library.h"
#include "ui/home/recents_view.h"
#include "ui/home/tests/harness.h"

namespace pivra::home {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using RecentsWindow = testing::ViewTest<RecentsView>;

TEST(RecentsDetailsTest, DurationSizeAndAgeAreJoinedByMiddleDots) {
  const std::int64_t now = std::time(nullptr);
  struct Case {
    std::optional<std::uint64_t> duration_ms;
    std::uint64_t bytes;
    std::int64_t age_s;
    const char* line;
  };
  const Case cases[] = {
      {std::nullopt, 999, 5, "\u2014 \u00B7 999 B \u00B7 Just now"},
      {65'000, 1536, 120, "01:05 \u00B7 1.5 KB \u00B7 2 minutes ago"},
      {3'599'999, 300'000'000, 3 * 3600, "59:59 \u00B7 300.0 MB \u00B7 3 hours ago"},
      {3'600'000, 2'000'000'000, 90'000, "1:00:00 \u00B7 2.0 GB \u00B7 Yesterday"},
      {3'725'000, 16'000, 3 * 86'400, "1:02:05 \u00B7 16.0 KB \u00B7 3 days ago"},
  };
  manager::init("en-US");
  for (const Case& c : cases) {
    RecordingSummary r{fs::path("x.cobrune"), "x", c.duration_ms, c.bytes, {now, 0}, {now - c.age_s, 0}};
    EXPECT_EQ(details_line(r), c.line);
  }
}

// The window opens without reading the folder on the UI thread, and says
// nothing about an empty folder until the read is in.
TEST_F(RecentsWindow, TheFirstListIsReadOffTheUiThread) {
  for (int i = 0; i < 3; ++i) bundle("take-" + std::to_string(i) + ".cobrune", 1000 + i);
  auto& w = open_unlisted();
  EXPECT_TRUE(view().recordings.empty());
  EXPECT_TRUE(view().listing.running);
  EXPECT_EQ(w.find("recents-empty"), nullptr);
  wait_listed();
  EXPECT_EQ(view().recordings.size(), 3u);
  EXPECT_NE(w.find("recent-take-2.cobrune"), nullptr);
}

TEST_F(RecentsWindow, RowsListTheNewestFirstAndAnEmptyFolderSaysSo) {
  {
    auto& w = open();
    EXPECT_EQ(w.text_of("recents-hint"), "Open one to keep going. Rename it so you can find it later.");
    EXPECT_EQ(w.all_text("recents-empty"), "Nothing here yet. Record, open a project, or bring in a video.");
    EXPECT_EQ(w.find("recents-list"), nullptr);
    w.w->close();
    shown.reset();
  }
  for (int i = 0; i < 40; ++i) bundle("take-" + std::to_string(i) + ".cobrune", 1000 + i);
  bundle(std::string("odd-\xFE.cobrune"), 999);
  auto& w = open();
  EXPECT_EQ(view().recordings.size(), 32u);
  EXPECT_EQ(view().recordings.front().path.filename(), "take-39.cobrune");
  EXPECT_NE(w.find("recent-take-39.cobrune"), nullptr);
  EXPECT_NE(w.find("edit-take-39.cobrune"), nullptr);
  EXPECT_NE(w.find("del-take-39.cobrune"), nullptr);
  EXPECT_EQ(w.find("recent-take-7.cobrune"), nullptr);  // beyond the 32 newest
  EXPECT_EQ(w.find("recents-empty"), nullptr);
}

TEST_F(RecentsWindow, OneRowAsksAtATimeAndTheConfirmedDeleteForgetsTheBundle) {
  const fs::path a = bundle("a.cobrune", 1000);
  const fs::path b = bundle("b.cobrune", 900);
  update([&](state::AppState& st, gui::Context<state::AppState>&) {
    st.settings.last_bundle = b;
    st.last_bundle = b;
    st.last_project_path = b;
  });
  auto& w = open();
  const int saves = desktop->saves, menus = windows->menus;
  ASSERT_TRUE(w.press("del-a.cobrune"));
  EXPECT_NE(w.find("okdel-a.cobrune"), nullptr);
  ASSERT_TRUE(w.press("del-b.cobrune"));
  EXPECT_EQ(w.find("okdel-a.cobrune"), nullptr);
  EXPECT_NE(w.find("del-a.cobrune"), nullptr);
  ASSERT_TRUE(w.press("okdel-b.cobrune"));
  wait_listed();
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(view().confirm_delete);
  EXPECT_FALSE(read().settings.last_bundle);
  EXPECT_FALSE(read().last_bundle);
  EXPECT_FALSE(read().last_project_path);
  EXPECT_EQ(desktop->saves, saves + 1);
  EXPECT_EQ(windows->menus, menus + 1);
  EXPECT_EQ(w.find("recent-b.cobrune"), nullptr);
}

TEST_F(RecentsWindow, AFailedDeleteGoesToTheHomeMessageLine) {
  const fs::path outside = dir.path() / "elsewhere";
  fs::create_directories(outside);
  const fs::path a = bundle("a.cobrune", 1000);
  auto& w = open();
  fs::remove_all(a);
  fs::create_directory_symlink(outside, a);  // swapped for a link after it was listed
  ASSERT_TRUE(w.press("del-a.cobrune"));
  ASSERT_TRUE(w.press("okdel-a.cobrune"));
  wait_listed();
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(read().last_error, "Could not delete: not a project folder");
  EXPECT_FALSE(view().confirm_delete);
}

TEST_F(RecentsWindow, EditOpensTheEditorOnTheRowAndKeepsTheMessageLine) {
  const fs::path a = bundle("a.cobrune", 1000);
  update([](state::AppState& st, gui::Context<state::AppState>&) { st.last_error = "kept"; });
  auto& w = open();
  ASSERT_TRUE(w.press("edit-a.cobrune"));
  settle();
  EXPECT_EQ(read().last_project_path, a);
  EXPECT_EQ(read().last_error, "kept");
  EXPECT_EQ(handed_over, std::vector<std::string>{"editor"});
}

TEST_F(RecentsWindow, ANotificationReadsTheFolderAgain) {
  const fs::path a = bundle("a.cobrune", 1000);
  auto& w = open();
  ASSERT_TRUE(w.press("del-a.cobrune"));
  fs::remove_all(a);
  bundle("new.cobrune", 2000);
  update([](state::AppState&, gui::Context<state::AppState>& cx) { cx.notify(); });
  wait_listed();
  EXPECT_FALSE(view().confirm_delete);
  EXPECT_EQ(w.find("recent-a.cobrune"), nullptr);
  EXPECT_NE(w.find("recent-new.cobrune"), nullptr);
}

// A project another copy of the app or a file manager adds or removes shows
// without a notification while the window is up.
TEST_F(RecentsWindow, AnOpenWindowFollowsTheFolderOnDisk) {
  const fs::path a = bundle("a.cobrune", 1000);
  auto& w = open();
  const auto shown = [&](std::string_view id) {
    return app.run_until([&] { return w.find(id) != nullptr; }, 30s);
  };
  bundle("b.cobrune", 2000);
  EXPECT_TRUE(shown("recent-b.cobrune"));
  fs::remove_all(a);
  EXPECT_TRUE(app.run_until([&] { return w.find("recent-a.cobrune") == nullptr; }, 30s));
}


// Past the window's height the list scrolls: every row keeps the height of
// its name and details line, however many projects there are (the newest
// the library lists), and the wheel brings the last one into view.
TEST(RecentsManyTest, RowsKeepTheirHeightAndTheWheelReachesTheLast) {
  for (int count : {100, 1000}) {
    SCOPED_TRACE(count);
    testing::ViewHarness<RecentsView> h;
    for (int i = 0; i < count; ++i) h.bundle(fmt::format("take-{:04}.cobrune", i), 1000 + i);
    auto& w = h.open();
    ASSERT_EQ(h.view().recordings.size(), library::kMaxListed);
    const gui::Node* first = w.find("recent-take-" + fmt::format("{:04}", count - 1) + ".cobrune");
    const gui::Node* title = w.find("recent-title-take-" + fmt::format("{:04}", count - 1) + ".cobrune");
    ASSERT_TRUE(first && title);
    const float row_height = first->bounds.size.height;
    EXPECT_GE(row_height, 2 * title->bounds.size.height) << "the name and the details line";
    const std::string last_id = fmt::format("recent-take-{:04}.cobrune", count - int(library::kMaxListed));
    const gui::Node* list = w.find("recents-list");
    ASSERT_TRUE(list);
    const gui::Bounds shown = list->bounds;
    const auto last_in_view = [&] {
      const gui::Node* last = w.find(last_id);
      return last && last->bounds.origin.y >= shown.origin.y &&
             last->bounds.origin.y + last->bounds.size.height <= shown.origin.y + shown.size.height + 1;
    };
    EXPECT_FALSE(last_in_view());
    for (int i = 0; i < 4 * count && !last_in_view(); ++i) {
      w.w->dispatch_scroll({shown.center(), {0, -600}, {}});
      h.settle(5ms);
      w.w->draw();
    }
    EXPECT_TRUE(last_in_view()) << "the wheel reaches the oldest";
    EXPECT_EQ(w.find(last_id)->bounds.size.height, row_height);
  }
}

}  // namespace
}  // namespace pivra::home
