#pragma once
// Key presses of a recording turned into what a viewer sees: the key caps of
// the heads-up display at a given time, their labels, and the timed keystroke
// overlays that the editor can generate from a recording. Pure computation.
//
// The style and overlay records are the plain data the edit decision keeps;
// their JSON tables belong with the edit decision.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/capture_event.h"
#include "json/record.h"

namespace pivra::store {

enum class KeystrokePosition : std::uint8_t { top_left, top_center, top_right, bottom_left, bottom_center, bottom_right };
PIVRA_ENUM(KeystrokePosition, "KeystrokePosition",
           variant(KeystrokePosition::top_left, "top_left"),
           variant(KeystrokePosition::top_center, "top_center"),
           variant(KeystrokePosition::top_right, "top_right"),
           variant(KeystrokePosition::bottom_left, "bottom_left"),
           variant(KeystrokePosition::bottom_center, "bottom_center"),
           variant(KeystrokePosition::bottom_right, "bottom_right"));

enum class KeystrokeShow : std::uint8_t { all, shortcuts };
PIVRA_ENUM(KeystrokeShow, "KeystrokeShow",
           variant(KeystrokeShow::all, "all"),
           variant(KeystrokeShow::shortcuts, "shortcuts"));

struct KeystrokeStyle {
  bool visible = false;
  KeystrokePosition position = KeystrokePosition::bottom_center;
  bool merge_chords = true;
  KeystrokeShow show = KeystrokeShow::all;
  float size = 1.0f;
  std::string color = "#FFFFFF";
  std::string bg = "#000000";
  // A family the package installs (fonts-noto-core); projects that name
  // another desktop's fonts are drawn with their stand-ins (project/font_stand_ins.h).
  std::string font = "Noto Sans";
  std::uint32_t hold_ms = 600;
  bool operator==(const KeystrokeStyle&) const = default;
};

struct KeystrokeOverlay {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;  // applies to start_ms <= t < end_ms
  std::string text;
  KeystrokePosition position = KeystrokePosition::bottom_center;
  bool operator==(const KeystrokeOverlay&) const = default;
};

struct HudKey {
  std::string key;  // the recorded key name
  std::uint64_t pressed_ms = 0;
  std::uint64_t appear_ms = 0;  // the cap is drawn from here on
  bool operator==(const HudKey&) const = default;
};

struct KeystrokeHudState {
  std::vector<HudKey> keys;  // left to right
  std::uint64_t last_ms = 0;  // the fade-out counts from here
  std::uint64_t t_ms = 0;
  KeystrokePosition position = KeystrokePosition::bottom_center;
  bool operator==(const KeystrokeHudState&) const = default;
};

// What the HUD needs of an edit decision: its keystroke style (absent gives
// the defaults), its keystroke overlays and its media epoch. The overlays
// and the time asked for count on the edit's clock; the recorded keys on
// the session's, which runs the epoch ahead of it.
struct KeystrokeEdit {
  const KeystrokeStyle* style = nullptr;
  std::span<const KeystrokeOverlay> overlays;
  std::uint64_t media_epoch_ms = 0;
};

}  // namespace pivra::store

namespace pivra::keystroke {

// The key presses of a recording sorted once (by time; at equal times
// modifiers first, otherwise as recorded), for callers that resolve the HUD
// for many times, such as every frame of an export.
class KeyPresses {
 public:
  explicit KeyPresses(std::span<const store::CaptureEvent> events);
  bool empty() const { return presses_.empty(); }
  // The keys shown at t.
  std::optional<store::KeystrokeHudState> hud(std::uint64_t t_ms,
                                              const store::KeystrokeStyle& style) const;

 private:
  struct Press {
    std::uint64_t t;
    std::string key;
    bool modifier;
  };
  std::vector<Press> presses_;
};

// The effective hold: never shorter than 200 ms.
std::uint64_t hold_ms(const store::KeystrokeStyle& style);

bool is_modifier_key(std::string_view key);
// A key's cap as this desktop names it: the recorded "command" key is
// "Ctrl", "option" "Alt", "control" "Super"; letters and function keys in
// upper case, arrows as arrows.
std::string pretty_key(std::string_view key);
// The symbol a cap carries above its name ("⇧" for Shift); empty for most keys.
std::string_view key_symbol(std::string_view key);

std::optional<store::KeystrokeHudState> keystroke_hud(std::span<const store::CaptureEvent> events,
                                                      std::uint64_t t_ms,
                                                      const store::KeystrokeStyle& style);
// The caps shown at t joined by "+" ("Ctrl+Shift+K"), as an overlay's text.
std::optional<std::string> keystroke_label(std::span<const store::CaptureEvent> events,
                                           std::uint64_t t_ms, const store::KeystrokeStyle& style);
std::vector<store::KeystrokeOverlay> collect_keystroke_overlays(
    std::span<const store::CaptureEvent> events, const store::KeystrokeStyle& style);
// The HUD at t: from the key presses when the edit keeps no overlays, else
// only inside an overlay (built from its text when no key explains it).
std::optional<store::KeystrokeHudState> resolve_hud(std::uint64_t t_ms,
                                                    std::span<const store::CaptureEvent> events,
                                                    const store::KeystrokeEdit* edit);
std::optional<store::KeystrokeHudState> resolve_hud(std::uint64_t t_ms, const KeyPresses& presses,
                                                    const store::KeystrokeEdit* edit);

}  // namespace pivra::keystroke
