#include "gui/actions.h"

#include <gtest/gtest.h>

#include "gui/element.h"
#include "harness.h"
#include "json/value.h"

namespace pivra {
PIVRA_ACTION(GuiTestSave)
PIVRA_ACTION(GuiTestUndo)
PIVRA_ACTION(GuiTestRedo)
struct GuiTestPick final : gui::ActionOf<GuiTestPick> {
  static constexpr std::string_view kName = "pivra::GuiTestPick";
  static constexpr bool kBuildsFromJson = false;
  explicit GuiTestPick(std::uint8_t n = 0) : number(n) {}
  std::uint8_t number;
  bool operator==(const GuiTestPick&) const = default;
};
PIVRA_REGISTER_ACTION(GuiTestPick, "Picks a numbered window.")
}  // namespace pivra

namespace pivra::gui {
namespace {

json::Value parsed(std::string_view text) { return *json::parse_str(text); }

TEST(Actions, RegistryFindsEveryTypeByNameAndType) {
  auto& r = ActionRegistry::global();
  const ActionDescriptor* save = r.find("pivra::GuiTestSave");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->type, std::type_index(typeid(GuiTestSave)));
  EXPECT_EQ(r.find(typeid(GuiTestSave)), save);
  EXPECT_FALSE(save->documentation);
  EXPECT_TRUE(save->deprecated_aliases.empty());
  EXPECT_EQ(r.find("pivra::GuiTestPick")->documentation, "Picks a numbered window.");
  EXPECT_EQ(r.find("pivra::NoSuchThing"), nullptr);
  // Names are unique: a second descriptor under a taken name is refused.
  ActionDescriptor taken;
  taken.name = "pivra::GuiTestSave";
  EXPECT_FALSE(r.add(taken));
}

TEST(Actions, BuildFromJson) {
  auto& r = ActionRegistry::global();
  for (std::string_view text : {"null", "{}", "7", "{\"number\": 2}"}) {
    auto a = r.build("pivra::GuiTestSave", parsed(text));
    ASSERT_TRUE(a) << text;
    EXPECT_TRUE((*a)->partial_eq(GuiTestSave{})) << text;
    auto pick = r.build("pivra::GuiTestPick", parsed(text));
    ASSERT_FALSE(pick) << text;
    EXPECT_EQ(pick.error().message(), "pivra::GuiTestPick cannot be built from JSON");
  }
  auto unknown = r.build("pivra::Nope", parsed("null"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown action pivra::Nope");
}

TEST(Actions, EqualityAndCopies) {
  GuiTestPick two(2);
  EXPECT_TRUE(two.partial_eq(GuiTestPick(2)));
  EXPECT_FALSE(two.partial_eq(GuiTestPick(3)));
  EXPECT_FALSE(GuiTestUndo{}.partial_eq(GuiTestRedo{}));
  auto copy = two.boxed_clone();
  EXPECT_TRUE(copy->partial_eq(two));
  EXPECT_EQ(copy->name(), "pivra::GuiTestPick");
  EXPECT_EQ(copy->type(), std::type_index(typeid(GuiTestPick)));
}

TEST(KeyContext, PredicatesParseAndEvaluate) {
  const std::vector<std::string_view> editor{"Workspace", "Editor"};
  const std::vector<std::string_view> none{};
  const std::tuple<std::string_view, bool, bool> cases[] = {
      {"Editor", true, false},
      {"!Editor", false, true},
      {"Workspace && Editor", true, false},
      {"Editor && !Palette", true, false},
      {"Palette || Editor", true, false},
      {"!(Palette || Editor)", false, true},
      {" ( Editor ) ", true, false},
  };
  for (auto [src, in_editor, in_none] : cases) {
    auto p = KeyContextPredicate::parse(src);
    ASSERT_TRUE(p) << src << ": " << p.error().message();
    EXPECT_EQ(p->eval(editor), in_editor) << src;
    EXPECT_EQ(p->eval(none), in_none) << src;
  }
  for (std::string_view bad : {"", "Editor &&", "(Editor", "Editor)", "Editor & X", "!"}) {
    auto p = KeyContextPredicate::parse(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_NE(p.error().message().find("invalid key context"), std::string::npos)
        << p.error().message();
  }
}

TEST(KeyBindings, RefuseMalformedChordsAndContexts) {
  auto chord = KeyBinding::make("cmd-", GuiTestSave{});
  ASSERT_FALSE(chord);
  EXPECT_NE(chord.error().message().find("no key after the last hyphen"), std::string::npos);
  EXPECT_FALSE(KeyBinding::make("cmd-s", GuiTestSave{}, "Editor &&"));
}

KeyDownEvent key(std::string k, Modifiers m = {}, std::string text = {}) {
  return {std::move(k), std::move(text), m};
}
constexpr Modifiers kCmd{.control = true};
constexpr Modifiers kCmdShift{.control = true, .shift = true};

// Two windows: an editor-like one whose root declares the key context
// "Editor" (with a focusable field inside and a focusable sibling outside the
// context), and a plain one.
struct Fixture : ::testing::Test {
  App app;
  FocusHandle field, outside, plain;
  std::vector<std::string> log;
  Window* editor = nullptr;
  Window* other = nullptr;

  void SetUp() override {
    on_action<GuiTestSave>(app, [this](const GuiTestSave&, App&) { log.push_back("save"); });
    on_action<GuiTestUndo>(app, [this](const GuiTestUndo&, App&) { log.push_back("undo"); });
    on_action<GuiTestRedo>(app, [this](const GuiTestRedo&, App&) { log.push_back("redo"); });
    editor = &testing::open(app, [this](Window&, Context<testing::Harness>&) {
      return div()
          .id("root")
          .size_full()
          .child(div().id("editor").key_context("Editor").child(
              div().id("field").size(20).track_focus(field)))
          .child(div().id("outside").size(20).track_focus(outside));
    });
    other = &testing::open(app, [this](Window&, Context<testing::Harness>&) {
      return div().id("plain").size(20).track_focus(plain);
    });
  }
  void bind(std::string_view chord, const Action& a,
            std::optional<std::string_view> ctx = std::nullopt) {
    auto b = KeyBinding::make(chord, a, ctx);
    ASSERT_TRUE(b) << b.error().message();
    keymap(app).bind(std::move(*b));
  }
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

TEST_F(Fixture, ContextBindingFiresOnlyWhileAViewOfThatContextHasFocus) {
  bind("cmd-s", GuiTestSave{}, "Editor");
  editor->focus(field);
  editor->dispatch_key_down(key("s", kCmd));
  EXPECT_EQ(take(), std::vector<std::string>{"save"});

  editor->focus(outside);
  editor->dispatch_key_down(key("s", kCmd));
  EXPECT_TRUE(take().empty());

  editor->blur();
  editor->dispatch_key_down(key("s", kCmd));
  EXPECT_TRUE(take().empty());

  other->focus(plain);
  other->dispatch_key_down(key("s", kCmd));
  EXPECT_TRUE(take().empty());
}

TEST_F(Fixture, BindingsWithoutContextApplyInEveryWindow) {
  bind("cmd-z", GuiTestUndo{});
  other->dispatch_key_down(key("z", kCmd));
  editor->focus(field);
  editor->dispatch_key_down(key("z", kCmd));
  editor->dispatch_key_down(key("z", kCmdShift));  // another chord
  EXPECT_EQ(take(), (std::vector<std::string>{"undo", "undo"}));
}

TEST_F(Fixture, DeeperContextWinsThenTheLaterBinding) {
  bind("cmd-z", GuiTestRedo{}, "Editor");
  bind("cmd-z", GuiTestUndo{});
  editor->focus(field);
  editor->dispatch_key_down(key("z", kCmd));
  other->dispatch_key_down(key("z", kCmd));
  bind("cmd-z", GuiTestSave{});  // same depth as undo, bound later
  other->dispatch_key_down(key("z", kCmd));
  EXPECT_EQ(take(), (std::vector<std::string>{"redo", "undo", "save"}));
}

TEST_F(Fixture, RebindingUnbindsTheOldChord) {
  bind("cmd-s", GuiTestSave{});
  bind("cmd-z", GuiTestUndo{});
  keymap(app).rebind(*KeyBinding::make("cmd-shift-s", GuiTestSave{}));
  other->dispatch_key_down(key("s", kCmd));
  other->dispatch_key_down(key("s", kCmdShift));
  other->dispatch_key_down(key("z", kCmd));
  EXPECT_EQ(take(), (std::vector<std::string>{"save", "undo"}));

  keymap(app).unbind(*parse_keystroke("cmd-z"));
  other->dispatch_key_down(key("z", kCmd));
  EXPECT_TRUE(take().empty());

  keymap(app).clear();
  other->dispatch_key_down(key("s", kCmdShift));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(keymap(app).bindings().empty());
}

TEST_F(Fixture, KeyListenerThatStopsTheKeyHidesItFromBindings) {
  bind("space", GuiTestSave{});
  bool stop = true;
  Window& w = testing::open(app, [&](Window&, Context<testing::Harness>&) {
    return div().id("root").size_full().on_key_down([&](const KeyDownEvent&, Window& win, App&) {
      if (stop) win.stop_propagation();
    });
  });
  w.dispatch_key_down(key("space", {}, " "));
  EXPECT_TRUE(take().empty());
  stop = false;
  w.dispatch_key_down(key("space", {}, " "));
  EXPECT_EQ(take(), std::vector<std::string>{"save"});
}

TEST_F(Fixture, ElementListenersOnTheFocusPathComeBeforeTheAppHandlers) {
  bind("cmd-s", GuiTestSave{});
  Window& w = testing::open(app, [&](Window&, Context<testing::Harness>&) {
    return div()
        .id("root")
        .size_full()
        .on_action<GuiTestSave>([&](const GuiTestSave&, Window&, App&) { log.push_back("root"); })
        .child(div().id("inner").size(10).track_focus(field).on_action<GuiTestSave>(
            [&](const GuiTestSave&, Window&, App&) { log.push_back("inner"); }));
  });
  w.focus(field);
  w.dispatch_key_down(key("s", kCmd));
  w.blur();
  w.dispatch_key_down(key("s", kCmd));
  EXPECT_TRUE(dispatch_action(app, nullptr, GuiTestSave{}));
  EXPECT_FALSE(dispatch_action(app, nullptr, GuiTestPick(1)));  // nobody handles it
  EXPECT_EQ(take(), (std::vector<std::string>{"inner", "root", "save"}));
}

TEST_F(Fixture, HandlerMayClearTheKeymapWhileDispatching) {
  on_action<GuiTestPick>(app, [this](const GuiTestPick& p, App& a) {
    keymap(a).clear();
    log.push_back("pick " + std::to_string(p.number));
  });
  keymap(app).bind(*KeyBinding::make("2", GuiTestPick(2)));
  other->dispatch_key_down(key("2", {}, "2"));
  other->dispatch_key_down(key("2", {}, "2"));
  EXPECT_EQ(take(), std::vector<std::string>{"pick 2"});
}

}  // namespace
}  // namespace pivra::gui
