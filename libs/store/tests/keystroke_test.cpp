// Keystroke grouping, labels, overlay generation and HUD resolution.

#include <gtest/gtest.h>

#include "store/keystroke.h"

namespace pivra::keystroke {
namespace {

using store::CaptureEvent;
using store::KeystrokePosition;
using store::KeystrokeShow;
using store::KeystrokeStyle;

CaptureEvent key(std::uint64_t t, std::string name) { return CaptureEvent::key_press(t, std::move(name)); }

std::vector<std::string> names(const std::optional<store::KeystrokeHudState>& hud) {
  std::vector<std::string> out;
  if (hud)
    for (const store::HudKey& k : hud->keys) out.push_back(k.key);
  return out;
}

KeystrokeStyle style(bool merge, KeystrokeShow show, std::uint32_t hold = 600) {
  KeystrokeStyle s;
  s.merge_chords = merge;
  s.show = show;
  s.hold_ms = hold;
  return s;
}

struct HudCase {
  std::string name;
  std::vector<CaptureEvent> events;
  std::uint64_t t;
  KeystrokeStyle style;
  std::vector<std::string> keys;  // empty: no HUD
};

class Hud : public ::testing::TestWithParam<HudCase> {};

TEST_P(Hud, GroupsKeys) {
  const HudCase& c = GetParam();
  EXPECT_EQ(names(keystroke_hud(c.events, c.t, c.style)), c.keys);
}

const KeystrokeStyle kAll = style(true, KeystrokeShow::all);
const KeystrokeStyle kShortcuts = style(true, KeystrokeShow::shortcuts);

INSTANTIATE_TEST_SUITE_P(
    Cases, Hud,
    ::testing::Values(
        HudCase{"NoKeyPresses", {CaptureEvent::click(10, 1, 1, store::MouseButton::left)}, 10, kAll, {}},
        HudCase{"ChordKeyFirstSameMs", {key(100, "c"), key(100, "command")}, 150, kAll, {"command", "c"}},
        HudCase{"ShortcutsHidesTyping", {key(100, "h"), key(150, "i")}, 200, kShortcuts, {}},
        HudCase{"ShortcutsShowsChord", {key(100, "command"), key(120, "s")}, 200, kShortcuts, {"command", "s"}},
        HudCase{"PlainKeyReplacesPlainKey", {key(100, "a"), key(200, "b")}, 250, kAll, {"b"}},
        HudCase{"ShiftA", {key(100, "shift"), key(100, "a")}, 150, kAll, {"shift", "a"}},
        HudCase{"RepeatedModifierNotAddedTwice", {key(100, "shift"), key(500, "shift")}, 1000, kAll, {"shift"}},
        HudCase{"ModifierAfterKeyStartsAgain", {key(100, "a"), key(200, "shift")}, 250, kAll, {"shift"}},
        HudCase{"NoMergeEachKeyAlone", {key(100, "shift"), key(150, "a")}, 200, style(false, KeystrokeShow::all),
                {"a"}},
        HudCase{"LaterKeysIgnored", {key(100, "a"), key(300, "b")}, 200, kAll, {"a"}},
        HudCase{"EmptyNameSkipped", {key(100, "a"), key(150, "")}, 200, kAll, {"a"}},
        HudCase{"HoldOf100ActsAs200Alive", {key(100, "a")}, 299, style(true, KeystrokeShow::all, 100), {"a"}},
        HudCase{"HoldOf100ActsAs200Gone", {key(100, "a")}, 300, style(true, KeystrokeShow::all, 100), {}},
        HudCase{"NewGroupAfterHold", {key(100, "shift"), key(300, "a")}, 350, style(true, KeystrokeShow::all, 100),
                {"a"}}),
    [](const auto& info) { return info.param.name; });

TEST(Hud, StaggersKeysPressedTogether) {
  std::vector<CaptureEvent> events = {key(1000, "c"), key(1000, "command")};
  auto hud = keystroke_hud(events, 1100, kAll);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->keys[0], (store::HudKey{"command", 1000, 1000}));
  EXPECT_EQ(hud->keys[1], (store::HudKey{"c", 1000, 1052}));
  EXPECT_EQ(hud->last_ms, 1000u);
  EXPECT_EQ(keystroke_label(events, 1100, kAll), "Ctrl+C");
}

TEST(PrettyKey, DisplayForms) {
  struct Case {
    std::string_view in, out;
  } cases[] = {{"command", "Ctrl"}, {"option", "Alt"},    {"control", "Super"}, {"shift", "Shift"},
               {"space", "Space"},  {"a", "A"},          {"f5", "F5"},         {"f12", "F12"},
               {"f256", "f256"},    {"F5", "F5"},        {"fn", "fn"},         {"home", "Home"},
               {"", ""},            {"f+7", "F+7"},      {"page_down", "PgDn"}, {"escape", "Esc"},
               {"delete", "Backspace"}, {"fwd_delete", "Delete"}, {"return", "Enter"}, {"left", "←"}};
  for (const Case& c : cases) EXPECT_EQ(pretty_key(c.in), c.out) << c.in;
  EXPECT_TRUE(is_modifier_key("caps_lock"));
  EXPECT_FALSE(is_modifier_key("fn"));
  EXPECT_FALSE(is_modifier_key("Shift"));
}

TEST(Overlays, ChordsPressedTwice) {
  std::vector<CaptureEvent> close = {key(1000, "command"), key(1000, "c"), key(1030, "command"), key(1030, "c")};
  EXPECT_EQ(collect_keystroke_overlays(close, kAll).size(), 1u);

  std::vector<CaptureEvent> apart = {key(1000, "command"), key(1000, "c"), key(1500, "command"), key(1500, "c")};
  auto overlays = collect_keystroke_overlays(apart, kAll);
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays[0],
            (store::KeystrokeOverlay{1, 1000, 1500, "Ctrl+C", KeystrokePosition::bottom_center}));
  EXPECT_EQ(overlays[1],
            (store::KeystrokeOverlay{2, 1500, 2100, "Ctrl+C", KeystrokePosition::bottom_center}));
  EXPECT_TRUE(collect_keystroke_overlays(std::vector<CaptureEvent>{CaptureEvent::cursor_move(1, 1, 1)}, kAll).empty());
}

TEST(Overlays, StartAtTheEarliestModifierWithin800Ms) {
  std::vector<CaptureEvent> events = {key(100, "shift"), key(1000, "command"), key(1200, "command"),
                                      key(1200, "k")};
  auto overlays = collect_keystroke_overlays(events, kAll);
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0].start_ms, 1000u);  // shift at 100 is 1100 ms back
  EXPECT_EQ(overlays[0].text, "Ctrl+K");
}

TEST(Overlays, NextStartingNoLaterGivesEightyMs) {
  // The modifier logged after "a" but earlier in time starts both overlays.
  std::vector<CaptureEvent> events = {key(1000, "a"), key(950, "command"), key(1010, "b")};
  auto overlays = collect_keystroke_overlays(events, kAll);
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays[0],
            (store::KeystrokeOverlay{1, 950, 1030, "Ctrl+A", KeystrokePosition::bottom_center}));
  EXPECT_EQ(overlays[1],
            (store::KeystrokeOverlay{2, 950, 1610, "B", KeystrokePosition::bottom_center}));
}

TEST(ResolveHud, OverlaysDecideWhereTheHudShows) {
  KeystrokeStyle s;
  std::vector<store::KeystrokeOverlay> overlays = {
      {1, 5000, 6000, "⌘⇧ K", KeystrokePosition::top_left},
      {2, 7000, 8000, "Hello", KeystrokePosition::top_right},
      {3, 9000, 9500, "   ", KeystrokePosition::top_center}};
  store::KeystrokeEdit edit{&s, overlays};
  std::vector<CaptureEvent> events = {key(3000, "a")};

  EXPECT_FALSE(resolve_hud(3100, events, &edit));  // a key, but outside every overlay
  auto hud = resolve_hud(5500, events, &edit);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->keys, (std::vector<store::HudKey>{
                           {"command", 5000, 5000}, {"shift", 5052, 5052}, {"k", 5104, 5104}}));
  EXPECT_EQ(hud->last_ms, 5104u);
  EXPECT_EQ(hud->position, KeystrokePosition::top_left);
  EXPECT_EQ(names(resolve_hud(7100, events, &edit)), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(names(resolve_hud(9100, events, &edit)), (std::vector<std::string>{"   "}));

  // Recorded keys inside an overlay win, placed where the overlay says.
  std::vector<CaptureEvent> typed = {key(5400, "x")};
  auto live = resolve_hud(5500, typed, &edit);
  ASSERT_TRUE(live);
  EXPECT_EQ(names(live), (std::vector<std::string>{"x"}));
  EXPECT_EQ(live->position, KeystrokePosition::top_left);

  // No overlays: the keys alone; no edit decision: the default style.
  store::KeystrokeEdit plain{&s, {}};
  EXPECT_EQ(names(resolve_hud(3100, events, &plain)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(names(resolve_hud(3100, events, nullptr)), (std::vector<std::string>{"a"}));
}

// An edit moved to its first frame counts its overlays and the time asked for
// from there; the keys keep the session's clock, the epoch ahead.
TEST(ResolveHud, KeysAreLookedUpAnEpochAheadOfTheEditsTime) {
  KeystrokeStyle s;
  const std::vector<CaptureEvent> events = {key(3000, "a")};
  const std::vector<store::KeystrokeOverlay> overlays = {{1, 2500, 3200, "B", KeystrokePosition::top_left}};
  struct Case {
    const char* name;
    std::span<const store::KeystrokeOverlay> overlays;
    std::uint64_t t;
    std::vector<std::string> keys;  // none shown when empty
  } cases[] = {
      {"just before the key's moment", {}, 2499, {}},
      {"at the key's moment", {}, 2500, {"a"}},
      {"the hold counted on the same clock", {}, 3099, {"a"}},
      {"past the hold", {}, 3100, {}},
      {"inside an overlay: the key", overlays, 2600, {"a"}},
      {"inside an overlay, the key long gone: its text", overlays, 3150, {"b"}},
      {"the overlay over", overlays, 3200, {}},
  };
  for (const Case& c : cases) {
    const store::KeystrokeEdit edit{&s, c.overlays, 500};
    EXPECT_EQ(names(resolve_hud(c.t, events, &edit)), c.keys) << c.name;
  }
  const store::KeystrokeEdit edit{&s, {}, 500};
  auto hud = resolve_hud(2600, events, &edit);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->t_ms - hud->last_ms, 100u) << "the fade counts from the press on one clock";
}

// An overlay's text, as the generator writes it or a user types it, reads
// back as the caps the HUD draws; the symbols of older texts still read.
TEST(ResolveHud, OverlayTextsReadBackAsCaps) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
  } cases[] = {
      {"Ctrl+Shift+K", {"command", "shift", "k"}},
      {"super + alt + del", {"control", "option", "fwd_delete"}},
      {"Ctrl++", {"command", "+"}},
      {"Backspace", {"delete"}},
      {"Ctrl+←", {"command", "arrow_left"}},
      {"⌘⇧K", {"command", "shift", "k"}},
      {"Hello", {"hello"}},
  };
  KeystrokeStyle s;
  for (const Case& c : cases) {
    std::vector<store::KeystrokeOverlay> overlays = {{1, 0, 1000, c.text, KeystrokePosition::bottom_center}};
    store::KeystrokeEdit edit{&s, overlays};
    EXPECT_EQ(names(resolve_hud(10, std::vector<CaptureEvent>{}, &edit)), c.keys) << c.text;
  }
  // What the generator writes reads back as the keys it came from.
  std::vector<CaptureEvent> chord = {key(1000, "command"), key(1000, "shift"), key(1000, "k")};
  auto made = collect_keystroke_overlays(chord, kAll);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].text, "Ctrl+Shift+K");
  store::KeystrokeEdit edit{&s, made};
  EXPECT_EQ(names(resolve_hud(1100, std::vector<CaptureEvent>{}, &edit)),
            (std::vector<std::string>{"command", "shift", "k"}));
}

}  // namespace
}  // namespace pivra::keystroke

namespace pivra::keystroke {
namespace {

// The grouping walked over every press from the first, the plain way, as
// the reference for the indexed lookups that skip to the last long pause.
std::optional<std::vector<std::string>> from_the_start(std::vector<CaptureEvent> events, std::uint64_t t,
                                                       const KeystrokeStyle& style) {
  std::stable_sort(events.begin(), events.end(), [](const CaptureEvent& a, const CaptureEvent& b) {
    if (a.t_ms != b.t_ms) return a.t_ms < b.t_ms;
    return is_modifier_key(a.key) && !is_modifier_key(b.key);
  });
  const std::uint64_t hold = std::max<std::uint64_t>(style.hold_ms, 200);
  std::vector<std::pair<std::string, std::uint64_t>> g;  // key, pressed
  std::uint64_t prev = 0;
  auto mods = [&] { return std::count_if(g.begin(), g.end(), [](auto& k) { return is_modifier_key(k.first); }); };
  for (const CaptureEvent& e : events) {
    if (e.t_ms > t) break;
    if (e.key.empty()) continue;
    if (!g.empty() && (e.t_ms > prev ? e.t_ms - prev : 0) >= hold) g.clear();
    const bool has_plain = mods() < static_cast<long>(g.size());
    if (is_modifier_key(e.key)) {
      std::uint64_t last_plain = 0;
      for (auto& k : g)
        if (!is_modifier_key(k.first)) last_plain = k.second;
      if (!style.merge_chords || (has_plain && last_plain != e.t_ms)) g.clear();
      if (std::none_of(g.begin(), g.end(), [&](auto& k) { return k.first == e.key; })) g.push_back({e.key, e.t_ms});
    } else if (style.show == KeystrokeShow::shortcuts) {
      if (mods() == 0) g.clear();
      if (mods() == 0 || has_plain) continue;
      g.push_back({e.key, e.t_ms});
    } else {
      if (!style.merge_chords || has_plain) g.clear();
      g.push_back({e.key, e.t_ms});
    }
    prev = e.t_ms;
  }
  if (g.empty() || (t > prev ? t - prev : 0) >= hold) return std::nullopt;
  std::vector<std::string> keys;
  for (auto& k : g) keys.push_back(k.first);
  return keys;
}

TEST(KeyPresses, ManyLookupsMatchOneOffResolution) {
  const char* key_names[] = {"a", "b", "shift", "command", "", "space", "option"};
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    std::vector<CaptureEvent> events;
    std::uint64_t t = 0;
    for (int i = 0; i < 60; ++i) {
      t += next() % 5 == 0 ? 700 : next() % 250;
      events.push_back(CaptureEvent::key_press(t, key_names[next() % 7]));
    }
    KeystrokeStyle style;
    style.merge_chords = round % 2 == 0;
    style.show = round % 3 == 0 ? KeystrokeShow::shortcuts : KeystrokeShow::all;
    style.hold_ms = 150 + 100 * static_cast<std::uint32_t>(round % 5);
    const KeyPresses index(events);
    for (std::uint64_t at = 0; at <= t + 1000; at += 37) {
      auto hud = index.hud(at, style);
      std::optional<std::vector<std::string>> got;
      if (hud) got = names(hud);
      ASSERT_EQ(got, from_the_start(events, at, style)) << "round " << round << " at " << at;
    }
  }
}

}  // namespace
}  // namespace pivra::keystroke
