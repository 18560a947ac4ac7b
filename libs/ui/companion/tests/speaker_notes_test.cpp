// The speaker notes: the UTF-16 conversions of the input method, the edits
// (typing, composition, Backspace, the clipboard keys, mouse selection) in
// the order a user makes them, each saved to the settings, where the window
// goes beside the record bar, and a real window typed into and closed with
// Escape.

#include "ui/companion/speaker_notes_view.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/clipboard.h"
#include "i18n/manager.h"
#include "ui/companion/tests/companion_harness.h"
#include "ui/pickers/palette.h"
#include "ui/toolkit/selectable.h"

namespace pivra::companion {
namespace {

using namespace std::chrono_literals;

using speaker_notes::ByteRange;
using testing::CompanionHarness;
using Notes = gui::Entity<SpeakerNotesView>;
using Cx = gui::Context<SpeakerNotesView>;

constexpr std::string_view kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
constexpr std::string_view kNi = "\xE4\xBD\xA0";        // 你
constexpr std::string_view kHao = "\xE5\xA5\xBD";       // 好

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

TEST(SpeakerNotesRanges, Utf16AndBytesMeetAtCharacterBoundaries) {
  struct Case {
    std::string text;
    gui::Utf16Range utf16;
    ByteRange bytes;
  };
  const Case cases[] = {
      {"ab\xC3\xA9", {3, 3}, {4, 4}},
      {std::string(kGrin), {1, 1}, {4, 4}},  // inside the pair: after the character
      {cat({"a", kGrin, "b"}), {1, 3}, {1, 5}},
      {cat({kNi, kHao}), {0, 9}, {0, 6}},  // past the end: the length
      {"", {2, 5}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speaker_notes::range_from_utf16(c.text, c.utf16), c.bytes) << c.text;
  }
  EXPECT_EQ(speaker_notes::range_to_utf16(cat({"a", kGrin, "b"}), {1, 5}), (gui::Utf16Range{1, 3}));
  EXPECT_EQ(speaker_notes::range_to_utf16(cat({kNi, kHao}), {3, 6}), (gui::Utf16Range{1, 2}));
}

TEST(SpeakerNotesPlacement, BesideTheRecordBarAndInsideTheDisplay) {
  struct Case {
    gui::Bounds display;
    gui::Point at;
  };
  const Case cases[] = {
      {{{0, 0}, {1440, 900}}, {882, 512}},    // right of the bar
      {{{0, 0}, {600, 900}}, {12, 512}},      // no room on the right, left of it is off screen: raised
      {{{0, 0}, {1440, 400}}, {882, 12}},     // a low display: the top raised
      {{{1920, 100}, {800, 800}}, {1932, 512}},  // no room on the right: left of the bar, raised
  };
  for (const Case& c : cases) {
    auto at = speaker_notes::window_origin(c.display);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, c.at.x) << c.display.size.width;
    EXPECT_EQ(at->y, c.at.y) << c.display.size.height;
  }
  EXPECT_FALSE(speaker_notes::window_origin(std::nullopt));
  // Beside the bar that is up, whatever its width: right of a wide capture bar, left of one near the edge.
  const gui::Bounds display{{0, 0}, {1920, 1080}};
  EXPECT_EQ(speaker_notes::window_origin(display, gui::Bounds{{630, 996}, {660, 56}}), (gui::Point{1302, 692}));
  EXPECT_EQ(speaker_notes::window_origin(display, gui::Bounds{{1500, 996}, {400, 56}}), (gui::Point{1208, 692}));
}

struct NotesHarness : CompanionHarness {
  explicit NotesHarness(std::string saved = {}) { desktop->stored.recording.speaker_notes = std::move(saved); }
  Notes make() {
    if (!state) build();
    return app.new_entity<SpeakerNotesView>([&](Cx& cx) { return SpeakerNotesView(state, cx); });
  }
  template <class F>
  void edit(const Notes& notes, F&& fn) {
    (void)notes.update(app, [&](SpeakerNotesView& v, Cx& cx) { fn(v, cx); });
  }
  const SpeakerNotesView& view(const Notes& notes) { return *notes.read(app); }
};

// One step of a user's editing and what the notes hold after it.
struct Step {
  const char* what;
  std::function<void(SpeakerNotesView&, Cx&)> act;
  std::string text;
  ByteRange selected;
  std::optional<ByteRange> marked;
};

void run_steps(NotesHarness& h, const Notes& notes, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    h.edit(notes, s.act);
    const SpeakerNotesView& v = h.view(notes);
    EXPECT_EQ(v.text, s.text);
    EXPECT_EQ(v.selected_range, s.selected);
    EXPECT_EQ(v.marked_range, s.marked);
    EXPECT_EQ(h.desktop->stored.recording.speaker_notes, s.text) << "saved with every change";
  }
}

gui::KeyDownEvent key(std::string name, bool ctrl = false) {
  gui::KeyDownEvent e;
  e.key = std::move(name);
  e.modifiers.control = ctrl;
  return e;
}

// The key handler needs a window only to close it (Escape).
std::function<void(SpeakerNotesView&, Cx&)> press_key(gui::Window& w, gui::KeyDownEvent e) {
  return [&w, e](SpeakerNotesView& v, Cx& cx) { EXPECT_TRUE(v.key_down(e, w, cx)); };
}

TEST(SpeakerNotesEditing, TypingComposingAndDeletingByCharacters) {
  NotesHarness h("ab");
  Notes notes = h.make();
  EXPECT_EQ(h.view(notes).selected_range, (ByteRange{2, 2})) << "the caret starts at the end";
  gui::Window& w = *h.open<SpeakerNotesView>(SpeakerNotesView::window_options(h.app), [&](Cx& cx) {
                      return SpeakerNotesView(h.state, cx);
                    }).window(h.app);
  const std::string abe = "ab\xC3\xA9";
  run_steps(h, notes, {
      {"é typed after ab", [](auto& v, auto& cx) { v.replace_text_in_range(std::nullopt, "\xC3\xA9", cx); },
       abe, {4, 4}, std::nullopt},
      {"a character above U+FFFF", [](auto& v, auto& cx) { v.replace_text_in_range(std::nullopt, kGrin, cx); },
       abe + std::string(kGrin), {8, 8}, std::nullopt},
      {"replaced through its UTF-16 range", [](auto& v, auto& cx) { v.replace_text_in_range(gui::Utf16Range{3, 5}, "!", cx); },
       abe + "!", {5, 5}, std::nullopt},
      {"Enter breaks the line", press_key(w, key("enter")), abe + "!\n", {6, 6}, std::nullopt},
      {"Backspace takes the line break", press_key(w, key("backspace")), abe + "!", {5, 5}, std::nullopt},
      {"two Backspaces take the ! and the whole é", [&](auto& v, auto& cx) {
         v.key_down(key("backspace"), w, cx);
         v.key_down(key("backspace"), w, cx);
       }, "ab", {2, 2}, std::nullopt},
  });
  h.edit(notes, [](SpeakerNotesView& v, Cx&) { EXPECT_EQ(v.selection_in_utf16(), (gui::Utf16Range{2, 2})); });
}

TEST(SpeakerNotesEditing, PinyinCompositionIsCommittedOverItsMarkedText) {
  NotesHarness h(cat({kNi, kHao}));
  Notes notes = h.make();
  gui::Window& w = *h.open<SpeakerNotesView>(SpeakerNotesView::window_options(h.app), [&](Cx& cx) {
                      return SpeakerNotesView(h.state, cx);
                    }).window(h.app);
  const std::string nihao = cat({kNi, kHao});
  run_steps(h, notes, {
      {"composing ni", [](auto& v, auto& cx) {
         v.replace_and_mark_text_in_range(std::nullopt, "ni", gui::Utf16Range{2, 2}, cx);
       }, nihao + "ni", {8, 8}, ByteRange{6, 8}},
      {"committing 你", [](auto& v, auto& cx) { v.replace_text_in_range(std::nullopt, kNi, cx); },
       cat({kNi, kHao, kNi}), {9, 9}, std::nullopt},
      {"Backspace takes the whole 你, not a byte", press_key(w, key("backspace")), nihao, {6, 6}, std::nullopt},
      {"composing again, then an empty composition ends it", [](auto& v, auto& cx) {
         v.replace_and_mark_text_in_range(std::nullopt, "h", std::nullopt, cx);
         v.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, cx);
       }, nihao, {6, 6}, std::nullopt},
      {"Backspace during a composition takes all of it", [&](auto& v, auto& cx) {
         v.replace_and_mark_text_in_range(std::nullopt, "hao", gui::Utf16Range{3, 3}, cx);
         v.key_down(key("backspace"), w, cx);
       }, nihao, {6, 6}, std::nullopt},
  });
  h.edit(notes, [](SpeakerNotesView& v, Cx& cx) {
    v.replace_and_mark_text_in_range(std::nullopt, "zh", std::nullopt, cx);
    EXPECT_EQ(v.marked_in_utf16(), (gui::Utf16Range{2, 4}));
    std::optional<gui::Utf16Range> adjusted;
    EXPECT_EQ(v.text_for_range({1, 9}, adjusted), cat({kHao, "zh"}));
    EXPECT_EQ(adjusted, (gui::Utf16Range{1, 4}));
    v.clear_marked();
    EXPECT_FALSE(v.marked_in_utf16());
  });
}

TEST(SpeakerNotesEditing, BackspaceAtTheStartChangesNothingButSaves) {
  NotesHarness h(cat({kNi}));
  Notes notes = h.make();
  gui::Window& w = *h.open<SpeakerNotesView>(SpeakerNotesView::window_options(h.app), [&](Cx& cx) {
                      return SpeakerNotesView(h.state, cx);
                    }).window(h.app);
  h.edit(notes, [](SpeakerNotesView& v, Cx&) { v.set_input_sel(0, 0); });
  const int saves = h.desktop->saves;
  h.edit(notes, press_key(w, key("backspace")));
  EXPECT_EQ(h.view(notes).text, kNi);
  EXPECT_EQ(h.desktop->saves, saves + 1);
}

TEST(SpeakerNotesEditing, ClipboardKeysAndMouseSelection) {
  NotesHarness h(cat({"hello wide ", kNi, kHao}));
  Notes notes = h.make();
  gui::Window& w = *h.open<SpeakerNotesView>(SpeakerNotesView::window_options(h.app), [&](Cx& cx) {
                      return SpeakerNotesView(h.state, cx);
                    }).window(h.app);
  const std::string all = cat({"hello wide ", kNi, kHao});
  gui::write_clipboard_text("unchanged");
  run_steps(h, notes, {
      {"Ctrl+X with nothing selected", press_key(w, key("x", true)), all, {17, 17}, std::nullopt},
      {"a double click selects the word", [](auto& v, auto&) { v.press_text(7, 2); }, all, {6, 10}, std::nullopt},
      {"Ctrl+C copies it", press_key(w, key("c", true)), all, {6, 10}, std::nullopt},
  });
  EXPECT_EQ(gui::read_clipboard_text(), "wide");
  run_steps(h, notes, {
      {"Ctrl+X cuts it", press_key(w, key("X", true)), cat({"hello  ", kNi, kHao}), {6, 6}, std::nullopt},
      {"a press then a drag selects", [](auto& v, auto&) {
         v.press_text(1, 1);
         EXPECT_TRUE(v.drag_text(4));
         EXPECT_FALSE(v.drag_text(4));
         v.release_text();
         EXPECT_FALSE(v.drag_text(2)) << "released";
       }, cat({"hello  ", kNi, kHao}), {1, 4}, std::nullopt},
      {"Ctrl+V pastes with its line breaks", [&](auto& v, auto& cx) {
         gui::write_clipboard_text("A\nB");
         v.key_down(key("v", true), w, cx);
       }, cat({"hA\nBo  ", kNi, kHao}), {4, 4}, std::nullopt},
      {"a triple click selects everything", [](auto& v, auto&) { v.press_text(3, 3); },
       cat({"hA\nBo  ", kNi, kHao}), {0, 13}, std::nullopt},
      {"Ctrl+A too, after a click", [&](auto& v, auto& cx) {
         v.press_text(2, 1);
         v.key_down(key("a", true), w, cx);
       }, cat({"hA\nBo  ", kNi, kHao}), {0, 13}, std::nullopt},
  });
  // No keyboard caret movement: the arrows are left to the window.
  h.edit(notes, [&](SpeakerNotesView& v, Cx& cx) { EXPECT_FALSE(v.key_down(key("left"), w, cx)); });
  EXPECT_EQ(h.view(notes).selected_range, (ByteRange{0, 13}));
}

TEST(SpeakerNotesEditing, CopyPrefersASelectedLabelElsewhere) {
  NotesHarness h("notes text");
  Notes notes = h.make();
  gui::Window& w = *h.open<SpeakerNotesView>(SpeakerNotesView::window_options(h.app), [&](Cx& cx) {
                      return SpeakerNotesView(h.state, cx);
                    }).window(h.app);
  h.app.set_global(toolkit::selectable::LabelSelection{std::make_shared<const std::string>("a label"), 2, 7, false});
  h.edit(notes, [&](SpeakerNotesView& v, Cx& cx) {
    v.set_input_sel(0, 5);
    v.key_down(key("c", true), w, cx);
  });
  EXPECT_EQ(gui::read_clipboard_text(), "label");
}

struct NotesWindow : NotesHarness {
  gui::WindowHandle<SpeakerNotesView> handle;
  explicit NotesWindow(std::string saved) : NotesHarness(std::move(saved)) {
    desktop->stored.recording.show_speaker_notes = true;
    handle = open<SpeakerNotesView>(SpeakerNotesView::window_options(app),
                                    [&](Cx& cx) { return SpeakerNotesView(state, cx); });
  }
  gui::Window& window() { return *handle.window(app); }
  void press_body() {
    gui::Window& w = window();
    const gui::Node* body = w.tree().find("notes-body");
    ASSERT_NE(body, nullptr);
    const gui::Point at{body->bounds.origin.x + 40, body->bounds.bottom() - 20};  // below the text
    w.dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    w.dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    w.draw();
  }
  void type(std::string_view s) {
    gui::KeyDownEvent e;
    e.key = std::string(s);
    e.text = std::string(s);
    window().dispatch_key_down(e);
    window().draw();
  }
};

TEST(SpeakerNotesWindow, EmptyNotesShowTheHintUntilClickedAndTypingSaves) {
  NotesWindow h("");
  const auto& p = pickers::ThemePalette::dark();
  const gui::Node* text = h.window().tree().find("notes-text");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->text.find("Prompter text"), std::string::npos);
  EXPECT_EQ(text->text_style.color, p.text_faint());

  h.press_body();
  ASSERT_TRUE(h.window().is_focused(h.handle.root(h.app)->read(h.app)->focus_handle));
  text = h.window().tree().find("notes-text");
  EXPECT_EQ(text->text_style.color, p.text()) << "focused: the hint in the text colour";

  h.type("H");
  h.type("i");
  EXPECT_EQ(h.desktop->stored.recording.speaker_notes, "Hi");
  EXPECT_EQ(h.window().tree().find("notes-text")->text, "Hi");
}

TEST(SpeakerNotesWindow, EscapeTurnsTheNotesOffAndKeepsTheirText) {
  NotesWindow h("talking points");
  h.press_body();
  h.type("!");
  gui::KeyDownEvent esc;
  esc.key = "escape";
  h.window().dispatch_key_down(esc);
  h.settle(30ms);
  EXPECT_FALSE(h.handle.is_open(h.app));
  EXPECT_FALSE(h.desktop->stored.recording.show_speaker_notes);
  EXPECT_EQ(h.desktop->stored.recording.speaker_notes, "talking points!");
}

TEST(SpeakerNotesWindow, AFailedSaveIsToldOnceInTheNotesUntilASaveSucceeds) {
  NotesWindow h("");
  h.desktop->save_error = "Read-only file system";
  const std::string told = manager::t_with_error("error-settings-save", "Read-only file system");
  h.press_body();
  h.type("H");
  const gui::Node* notice = h.window().tree().find("save-failure-text");
  ASSERT_NE(notice, nullptr) << "the notes say that their text is not saved";
  EXPECT_EQ(notice->text, told);
  h.type("i");
  EXPECT_EQ(h.window().tree().find("notes-text")->text, "Hi") << "editing goes on";

  ASSERT_TRUE(testing::click(h.window(), "save-failure-close"));
  h.window().draw();
  EXPECT_EQ(h.window().tree().find("save-failure"), nullptr);
  h.type("!");
  EXPECT_EQ(h.window().tree().find("save-failure"), nullptr) << "once per failing run";

  h.desktop->save_error.reset();
  h.type("?");
  EXPECT_EQ(h.desktop->stored.recording.speaker_notes, "Hi!?");
  h.desktop->save_error = "disk full";
  h.type(".");
  ASSERT_NE(h.window().tree().find("save-failure-text"), nullptr) << "a new run is told again";
  EXPECT_EQ(h.window().tree().find("save-failure-text")->text, manager::t_with_error("error-settings-save", "disk full"));
}

}  // namespace
}  // namespace pivra::companion
