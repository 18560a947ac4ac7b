// Projects at the lengths users reach and past them: every list of an edit
// at its cap reads, saves (compact once the pretty form would be large) and
// reads back the same; a list past its cap is refused with its length and
// the file left as it was; an edit that even compact would be larger than
// the reader takes is not saved.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/replace_file.h"
#include "base/testing/temp_dir.h"
#include "model/project/project.h"
#include "model/project/tests/large_edit.h"

namespace pivra::project {
namespace {

namespace fs = std::filesystem;
using testing::LargeEditCounts;

constexpr base::ReadOptions kAnySize{.max_bytes = std::size_t{1} << 30};

std::string edit_file(const fs::path& bundle) {
  return base::read_file(bundle / "edit.json", kAnySize).value_or("<missing>");
}

bool is_pretty(const std::string& text) { return text.starts_with("{\n  \""); }

TEST(LargeProject, EditsAtTheCapsSaveAndReadBack) {
  struct Case {
    const char* what;
    LargeEditCounts counts;
    bool pretty;  // the layout the save chooses
  } cases[] = {
      {"a few clips", {.clips = 10, .markers = 3}, true},
      {"clips at the cap", {.clips = kEditListCap}, false},
      {"clips, zooms and markers at the cap", {.clips = kEditListCap, .zooms = kEditListCap, .markers = kEditListCap},
       false},
      // Compact, every overlay's defaults written out take more than the
      // reader's 64 MiB: the save leaves them out.
      {"every list at the cap, overlays too",
       {.clips = kEditListCap, .zooms = kEditListCap, .markers = kEditListCap, .overlays = kEditListCap},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pivra::testing::TempDir dir;
    const fs::path bundle = dir.path() / "Large.cobrune";
    testing::write_bundle(bundle, testing::large_edit_json(c.counts));
    auto opened = Project::open(bundle);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(opened->edit.clips.size(), c.counts.clips);
    ASSERT_EQ(opened->edit.zooms.size(), c.counts.zooms);
    ASSERT_EQ(opened->edit.markers.size(), c.counts.markers);
    ASSERT_EQ(opened->edit.overlays.size(), c.counts.overlays);
    ASSERT_TRUE(opened->save_edit());
    const std::string saved = edit_file(bundle);
    EXPECT_EQ(is_pretty(saved), c.pretty) << saved.substr(0, 40);
    EXPECT_LE(saved.size(), std::size_t{64} << 20) << "within what the reader takes";
    auto again = Project::open(bundle);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->edit == opened->edit);
  }
}

// What an edit says it holds (the figure undo budgets its steps by) is what
// a copy of it allocates once every list of it has changed, within a tenth:
// at the caps, with texts and pen paths beyond the short ones, and small.
// A copy that changed nothing shares the lists and allocates next to nothing.
TEST(LargeProject, AnEditsMemoryIsWhatACopyOfItAllocates) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator leaves glibc's counts (mallinfo2) unmoved";
#endif
  struct Case {
    const char* what;
    LargeEditCounts counts;
    bool long_texts;
  } cases[] = {
      {"every list at the cap", {.clips = kEditListCap, .zooms = kEditListCap, .markers = kEditListCap,
                                 .overlays = kEditListCap}, false},
      {"zooms and overlays at the cap, long labels and pen paths",
       {.zooms = kEditListCap, .markers = kEditListCap / 10, .overlays = kEditListCap}, true},
      {"a few clips", {.clips = 10, .markers = 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto edit = json::from_str<EditDecision>(testing::large_edit_json(c.counts));
    ASSERT_TRUE(edit) << edit.error().message();
    if (c.long_texts) {
      for (marker::Marker& m : edit->markers.edit()) m.label = std::string(120, 'm'), m.note = std::string(40, 'n');
      for (std::size_t i = 0; i < edit->overlays.size(); i += 10)
        edit->overlays.edit(i).mask.content_mut().points.assign(50, overlay::Point{0.5f, 0.5f});
    }
    // In use: in the arenas, and in the maps of the large blocks (the lists).
    const auto in_use = [] {
      const struct mallinfo2 m = ::mallinfo2();
      return m.uordblks + m.hblkhd;
    };
    const std::size_t before = in_use();
    const auto copy = std::make_unique<EditDecision>(*edit);
    const double shared = static_cast<double>(in_use() - before);
    (void)copy->clips.edit(), (void)copy->zooms.edit(), copy->overlays.edit_all([](auto&) {}), (void)copy->brolls.edit();
    (void)copy->camera_layouts.edit(), (void)copy->transform3d.edit(), (void)copy->markers.edit();
    (void)copy->transitions.edit(), (void)copy->keystrokes.edit();
    const double allocated = static_cast<double>(in_use() - before);
    const double said = static_cast<double>(copy->memory_bytes());
    // (A kilobyte either way for a small one: the allocator's chunks round it.)
    EXPECT_NEAR(said, allocated, std::max(allocated / 10, 1024.0)) << "said " << said << " bytes, the copy took " << allocated;
    EXPECT_LT(shared, std::max(said / 100, 4096.0)) << "an unchanged copy took " << shared;
  }
}

// A list past its cap, in a file that fits the size limit: refused with the
// list's length and where it ends, the file left as it was (no save runs).
TEST(LargeProject, ListsPastTheCapAreRefusedWithTheirLength) {
  struct Case {
    LargeEditCounts counts;
    std::string message;
  } cases[] = {
      {{.clips = 1000000},
       "failed to parse edit.json: invalid length 1000000, expected a list of at most 100000 elements"},
      {{.clips = 5, .markers = kEditListCap + 1},
       "failed to parse edit.json: invalid length 100001, expected a list of at most 100000 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    pivra::testing::TempDir dir;
    const fs::path bundle = dir.path() / "Huge.cobrune";
    // Unversioned: an edit that opened would be written back at once.
    std::string text = testing::large_edit_json(c.counts);
    text.replace(0, std::string_view(R"({"edit_schema_version":1,)").size(), "{");
    testing::write_bundle(bundle, text);
    auto opened = Project::open(bundle);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with(c.message + " at line 1 column ")) << opened.error();
    EXPECT_EQ(edit_file(bundle), text);
  }
}

TEST(LargeProject, AnEditTheReaderWouldRefuseIsNotSaved) {
  pivra::testing::TempDir dir;
  const fs::path bundle = dir.path() / "Notes.cobrune";
  const std::string before = testing::large_edit_json({.clips = 2});
  testing::write_bundle(bundle, before);
  auto project = Project::open(bundle);
  ASSERT_TRUE(project) << project.error();

  // Long notes on every marker: even compact, past the 64 MiB the reader takes.
  EditDecision notes = project->edit;
  notes.markers.resize(kEditListCap);
  for (std::size_t i = 0; i < notes.markers.size(); ++i) {
    notes.markers.edit(i).id = i + 1;
    notes.markers.edit(i).note = std::string(700, 'n');
  }
  // One clip more than a file may hold.
  EditDecision clips = project->edit;
  clips.clips.resize(kEditListCap + 1, clips.clips.front());
  struct Case {
    const char* what;
    EditDecision edit;
    std::string message;
  } cases[] = {
      {"too large", std::move(notes), "the edit takes 71.2 MiB, more than the 64 MiB a project reads back; "
                                       "edit.json was left as it was"},
      {"too many clips", std::move(clips), "cannot write a list of 100001 elements: at most 100000 read back"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    project->edit = std::move(c.edit);
    auto saved = project->save_edit();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.message);
    EXPECT_EQ(edit_file(bundle), before);
  }
}

}  // namespace
}  // namespace pivra::project
