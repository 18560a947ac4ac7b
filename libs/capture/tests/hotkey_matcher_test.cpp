#include "capture/hotkey_matcher.h"

#include <gtest/gtest.h>

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;
using Type = HotkeyKeyEvent::Type;

TEST(HotkeySpec, Parsing) {
  struct Case {
    std::string_view spec;
    std::optional<std::vector<std::uint16_t>> codes;  // none: dropped
    HotkeyModifiers mods{};
    bool double_tap = false;
  };
  const HotkeyModifiers cmd_shift{.command = true, .shift = true};
  const Case cases[] = {
      {"Cmd-Shift-4", std::vector<std::uint16_t>{21}, cmd_shift},
      {" cmd - shift - 4 ", std::vector<std::uint16_t>{21}, cmd_shift},
      {"ctrl-alt-a", std::vector<std::uint16_t>{0}, {.option = true, .control = true}},
      {"cmd+shift+4", std::nullopt},
      {"cmd-shift", std::nullopt},
      {"cmd-a-b", std::nullopt},
      {"fn-f1", std::nullopt},
      {"", std::nullopt},
      {"double-cmd", std::vector<std::uint16_t>{55, 54}, {}, true},
      {"double-super", std::vector<std::uint16_t>{55, 54}, {}, true},
      {"DOUBLE-alt", std::vector<std::uint16_t>{58, 61}, {}, true},
      {"double-a", std::vector<std::uint16_t>{0}, {}, true},
      {"double-caps_lock", std::vector<std::uint16_t>{57}, {}, true},
      {"double-", std::nullopt},
      {"double-cmd-x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = parse_hotkey_spec(c.spec, 3);
    ASSERT_EQ(b.has_value(), c.codes.has_value()) << c.spec;
    if (!b) continue;
    EXPECT_EQ(b->key_codes, *c.codes) << c.spec;
    EXPECT_EQ(b->modifiers, c.mods) << c.spec;
    EXPECT_EQ(b->double_tap, c.double_tap) << c.spec;
    EXPECT_EQ(b->action, 3);
  }
  const std::vector<std::pair<std::string, std::uint8_t>> list = {
      {"bogus", 0}, {"cmd-1", 1}, {"double-fn", 2}};
  EXPECT_EQ(parse_hotkey_bindings(list).size(), 2u);
}

// Feeds scripted events with times in milliseconds from a fixed start.
class MatcherScript {
 public:
  explicit MatcherScript(std::vector<std::pair<std::string, std::uint8_t>> specs,
                         bool consume = true) {
    matcher.set_bindings(parse_hotkey_bindings(specs));
    matcher.set_consume(consume);
  }
  HotkeyDecision key(Type type, std::uint16_t code, std::uint32_t flags, int at_ms,
                     bool repeat = false) {
    return matcher.handle({type, code, flags, repeat, start + std::chrono::milliseconds(at_ms)});
  }
  // A modifier tap: press at `down`, release at `up`; the decision of the press.
  HotkeyDecision modifier_tap(std::uint16_t code, std::uint32_t flag, int down, int up) {
    auto d = key(Type::FlagsChanged, code, flag, down);
    key(Type::FlagsChanged, code, 0, up);
    return d;
  }
  HotkeyMatcher matcher;
  MonoInstant start = MonoClock::now();
};

TEST(HotkeyMatcher, CombinationsMatchModifiersExactly) {
  MatcherScript s({{"cmd-shift-4", 0}});
  const auto hit = s.key(Type::KeyDown, 21, kFlagCommand | kFlagShift, 0);
  EXPECT_EQ(hit.action, 0);
  EXPECT_TRUE(hit.swallow);
  EXPECT_EQ(s.key(Type::KeyDown, 21, kFlagCommand | kFlagShift | kFlagOption, 10).action,
            kNoHotkeyAction);
  EXPECT_EQ(
      s.key(Type::KeyDown, 21, kFlagCommand | kFlagShift | kFlagCapsLock | kFlagFn, 20).action, 0);
  EXPECT_EQ(s.key(Type::KeyDown, 21, kFlagCommand | kFlagShift, 30, true).action, kNoHotkeyAction);

  MatcherScript pass({{"cmd-shift-4", 0}}, false);
  const auto d = pass.key(Type::KeyDown, 21, kFlagCommand | kFlagShift, 0);
  EXPECT_EQ(d.action, 0);
  EXPECT_FALSE(d.swallow);
}

TEST(HotkeyMatcher, GrabbedCombinationsMatchOnlyThroughTheGrab) {
  auto bindings =
      parse_hotkey_bindings(std::vector<std::pair<std::string, std::uint8_t>>{{"cmd-4", 5}});
  bindings[0].grabbed = true;
  HotkeyMatcher m;
  m.set_bindings(bindings);
  const HotkeyKeyEvent e{Type::KeyDown, 21, kFlagCommand, false, MonoClock::now()};
  EXPECT_EQ(m.handle(e, false).action, kNoHotkeyAction);
  EXPECT_EQ(m.handle(e, true).action, 5);
}

TEST(HotkeyMatcher, DoubleTapTiming) {
  struct Case {
    const char* name;
    int first_down, first_up, second_down;
    bool fires;
  };
  const Case cases[] = {
      {"two taps 100 ms apart", 0, 50, 150, true},
      {"two taps 30 ms apart", 0, 10, 30, false},
      {"first held 300 ms", 0, 300, 400, false},
      {"second press 600 ms after the release", 0, 50, 650, false},
      {"second press 500 ms after the release", 0, 50, 550, true},
  };
  for (const auto& c : cases) {
    MatcherScript s({{"double-cmd", 1}});
    EXPECT_EQ(s.modifier_tap(55, kFlagCommand, c.first_down, c.first_up).action, kNoHotkeyAction)
        << c.name;
    const auto d = s.key(Type::FlagsChanged, 55, kFlagCommand, c.second_down);
    EXPECT_EQ(d.action == 1, c.fires) << c.name;
  }
}

TEST(HotkeyMatcher, DoubleTapClassesAndCancels) {
  {
    MatcherScript s({{"double-cmd", 1}});
    s.modifier_tap(55, kFlagCommand, 0, 50);
    EXPECT_EQ(s.key(Type::FlagsChanged, 54, kFlagCommand, 150).action, 1)
        << "left then right command";
  }
  {
    MatcherScript s({{"double-cmd", 1}});
    s.modifier_tap(55, kFlagCommand, 0, 50);
    s.key(Type::KeyDown, 0, 0, 80);  // another key between the taps
    EXPECT_EQ(s.key(Type::FlagsChanged, 55, kFlagCommand, 150).action, kNoHotkeyAction);
  }
  {
    MatcherScript s({{"double-a", 2}});
    s.key(Type::KeyDown, 0, 0, 0);
    s.key(Type::KeyUp, 0, 0, 40);
    EXPECT_EQ(s.key(Type::KeyDown, 0, 0, 120).action, 2) << "plain key double-tap";
  }
  {
    MatcherScript s({{"double-caps", 4}});
    s.key(Type::FlagsChanged, 57, kFlagCapsLock, 0);  // lock on: a press
    EXPECT_EQ(s.key(Type::FlagsChanged, 57, 0, 300).action,
              kNoHotkeyAction);  // lock off: a release
    s.key(Type::FlagsChanged, 57, kFlagCapsLock, 1000);
    EXPECT_EQ(s.key(Type::FlagsChanged, 57, kFlagCapsLock, 1400).action, 4)
        << "caps lock within 500 ms";
  }
}

TEST(HotkeyMatcher, ShortcutCaptureReportsTextAndFiresNothing) {
  MatcherScript s({{"cmd-shift-4", 0}, {"double-alt", 1}});
  s.matcher.set_capturing(true);
  s.modifier_tap(58, kFlagOption, 0, 40);
  const auto d = s.key(Type::FlagsChanged, 61, kFlagOption, 140);
  EXPECT_EQ(d.action, kNoHotkeyAction);
  EXPECT_EQ(d.capture_text, "double-alt");
  const auto combination = s.key(Type::KeyDown, 21, kFlagCommand | kFlagShift, 200);
  EXPECT_EQ(combination.action, kNoHotkeyAction);
  EXPECT_EQ(combination.capture_text, "cmd-shift-4") << "combinations are reported in the settings' notation";
  // With shift held, option taps are not double-taps.
  s.modifier_tap(58, kFlagOption | kFlagShift, 300, 340);
  EXPECT_FALSE(s.key(Type::FlagsChanged, 58, kFlagOption | kFlagShift, 440).capture_text);
  s.matcher.set_capturing(false);
  EXPECT_EQ(s.key(Type::KeyDown, 21, kFlagCommand | kFlagShift, 500).action, 0);
}

}  // namespace
}  // namespace pivra::capture
