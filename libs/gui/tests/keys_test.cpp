#include "gui/keys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace pivra::gui {
namespace {

struct ParseCase {
  std::string_view chord;
  Keystroke want;
};

TEST(Keystroke, ParsesStoredChordsAndSynonyms) {
  const ParseCase cases[] = {
      {"cmd-shift-z", {.cmd = true, .shift = true, .key = "z"}},
      {"alt-left", {.alt = true, .key = "left"}},
      {"cmd-alt-shift-k", {.cmd = true, .alt = true, .shift = true, .key = "k"}},
      {"ctrl-a", {.ctrl = true, .key = "a"}},
      {"control-option-a", {.ctrl = true, .alt = true, .key = "a"}},
      {"command-q", {.cmd = true, .key = "q"}},
      {"super-q", {.ctrl = true, .key = "q"}},
      {"platform-q", {.cmd = true, .key = "q"}},
      {"fn-f1", {.function = true, .key = "f1"}},
      {"Cmd-Shift-P", {.cmd = true, .shift = true, .key = "p"}},
      {"  cmd-s \t", {.cmd = true, .key = "s"}},
      {"return", {.key = "enter"}},
      {"enter", {.key = "enter"}},
      {"esc", {.key = "escape"}},
      {"space", {.key = "space"}},
      {"cmd--", {.cmd = true, .key = "-"}},
      {"-", {.key = "-"}},
      {"cmd-=", {.cmd = true, .key = "="}},
      {"f12", {.key = "f12"}},
      {"0", {.key = "0"}},
      {"alt-é", {.alt = true, .key = "é"}},
  };
  for (const auto& c : cases) {
    auto k = parse_keystroke(c.chord);
    ASSERT_TRUE(k) << c.chord << ": " << k.error().message();
    EXPECT_EQ(*k, c.want) << c.chord << " parsed as " << k->to_string();
  }
}

TEST(Keystroke, StoredNotationIsStable) {
  for (std::string_view chord :
       {"cmd-shift-z", "alt-left", "cmd-alt-shift-k", "ctrl-cmd-a", "enter", "cmd--"})
    EXPECT_EQ(parse_keystroke(chord)->to_string(), chord);
  EXPECT_EQ(parse_keystroke("shift-command-Z")->to_string(), "cmd-shift-z");
}

TEST(Keystroke, RefusesMalformedChordsWithAClearError) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"cmd-", "no key after the last hyphen"},
      {"cmd-shift", "a modifier without a key"},
      {"hyper-a", "unknown modifier \"hyper\""},
      {"cmd-a-b", "unknown modifier \"a\""},
      {"cmd-banana", "unknown key \"banana\""},
      {"cmd-cmd-a", "given twice"},
      {"f0", "unknown key"},
      {"f36", "unknown key"},
  };
  for (auto [chord, why] : cases) {
    auto k = parse_keystroke(chord);
    ASSERT_FALSE(k) << chord;
    EXPECT_NE(k.error().message().find(why), std::string::npos) << chord << ": " << k.error().message();
    EXPECT_NE(k.error().message().find("invalid keystroke"), std::string::npos);
  }
}

struct MatchCase {
  std::string_view chord;
  int key;
  Qt::KeyboardModifiers mods;
  std::string_view text;
  bool want;
};

TEST(Keystroke, MatchesQtKeyEvents) {
  // On Linux: cmd is Ctrl, alt is Alt, ctrl is Super (Qt's Meta).
  const MatchCase cases[] = {
      {"cmd-shift-z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Z", true},
      {"cmd-shift-z", Qt::Key_Z, Qt::ControlModifier, "z", false},
      {"cmd-z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Z", false},
      {"cmd-z", Qt::Key_Z, Qt::MetaModifier, "z", false},
      {"ctrl-z", Qt::Key_Z, Qt::MetaModifier, "z", true},
      {"super-z", Qt::Key_Z, Qt::MetaModifier, "z", true},
      {"alt-left", Qt::Key_Left, Qt::AltModifier, "", true},
      {"alt-left", Qt::Key_Left, Qt::NoModifier, "", false},
      {"enter", Qt::Key_Return, Qt::NoModifier, "\r", true},
      {"return", Qt::Key_Enter, Qt::KeypadModifier, "\r", true},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "", true},
      {"space", Qt::Key_Space, Qt::NoModifier, " ", true},
      {"cmd-1", Qt::Key_1, Qt::ControlModifier, "1", true},
      {"cmd-q", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, "q", false},
      {"cmd-?", Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier, "?", true},
      {"fn-f1", Qt::Key_F1, Qt::NoModifier, "", false},  // fn never holds
      {"f5", Qt::Key_F5, Qt::NoModifier, "", true},
      {"cmd-alt-shift-k", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, "K",
       true},
      {"cmd-banana", Qt::Key_B, Qt::ControlModifier, "b", false},
  };
  for (const auto& c : cases) {
    QKeyEvent qt(QEvent::KeyPress, c.key, c.mods,
                 QString::fromUtf8(c.text.data(), qsizetype(c.text.size())));
    EXPECT_EQ(chord_matches(c.chord, key_down_event(qt)), c.want)
        << c.chord << " against key " << key_name(qt) << " mods " << c.mods.toInt();
  }
}

}  // namespace
}  // namespace pivra::gui
