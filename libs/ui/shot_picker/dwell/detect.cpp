// The dwell panel's rules without a view: the rest detection, the keys and
// where the panel, its OCR row and the flyout stand.

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "gui/keys.h"
#include "i18n/manager.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/shot_picker/dwell/dwell.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_dwell {

namespace {

using C = DwellCode;

constexpr float kAnchorOffset = 16, kFlipOffset = 12, kMargin = 8, kFlyoutGap = 4;
constexpr float kRestRadiusSquared = 6 * 6;

// The single letters a to t; the others are no dwell keys.
constexpr std::array<C, 20> kLetterCodes = {
    C::Annotate, C::None, C::SendToOverlay, C::CaptureDelayed, C::None, C::ApplyDefaultPreset, C::None,
    C::None,     C::None, C::None,          C::None,           C::Translate, C::None, C::None,
    C::None,     C::None, C::ScanQr,        C::None,           C::ScrollCapture, C::RecognizeText};

// The flyout's letters while it is open.
struct FlyoutKey {
  char letter;
  C code;
};
constexpr FlyoutKey kFlyoutKeys[] = {
    {'r', C::RecognizeRemote}, {'b', C::RecognizeTable}, {'m', C::RecognizeMath}, {'h', C::RecognizeChemistry}};

bool chord_modifier_held(const gui::Modifiers& m) { return m.control || m.alt || m.super; }

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool inside(gui::Bounds r, gui::Point p) { return p.x >= r.left() && p.x <= r.right() && p.y >= r.top() && p.y <= r.bottom(); }

}  // namespace

Clock::duration track_pointer_rest(DwellRestTracker& t, gui::Point p, Clock::time_point now) {
  const float dx = p.x - t.anchor.x, dy = p.y - t.anchor.y;
  if (t.armed && dx * dx + dy * dy <= kRestRadiusSquared) return now > t.since ? now - t.since : Clock::duration::zero();
  t = {p, now, true};
  return Clock::duration::zero();
}

std::uint32_t snap_dwell_ms(std::uint32_t ms) {
  static constexpr std::uint32_t kSteps[] = {0, 500, 1000, 1500, 2000};
  std::uint32_t best = 0;
  for (std::uint32_t step : kSteps) {
    const auto d = [&](std::uint32_t s) { return ms > s ? ms - s : s - ms; };
    if (d(step) < d(best)) best = step;  // a tie keeps the smaller, found first
  }
  return best;
}

DwellCode action_for_key(const gui::KeyDownEvent& e) {
  if (chord_modifier_held(e.modifiers) || e.key.size() != 1) return C::None;
  const char c = fold(e.key[0]);
  if (c < 'a' || c > 't') return C::None;
  return kLetterCodes[std::size_t(c - 'a')];
}

bool key_matches_binding(const gui::KeyDownEvent& e, std::string_view chord) {
  const std::string_view trimmed = base::trim_space(chord);
  if (trimmed.empty() || windows::is_double_tap_binding(trimmed)) return false;
  const auto k = gui::parse_keystroke(trimmed);
  if (!k) return false;
  // All four modifiers as held (the function modifier never is here), the key name in any case.
  return k->modifiers() == e.modifiers && base::ascii_iequals(k->key, e.key);
}

DwellCode route_dwell_key(const DwellPanelState& panel, const gui::KeyDownEvent& e, std::string_view ocr_copy,
                          std::string_view pin) {
  if (panel.ocr_flyout_open && !chord_modifier_held(e.modifiers) && !e.key.empty()) {
    // Only the first character counts, as the key names go ("right" is r).
    const char c = fold(e.key[0]);
    for (const FlyoutKey& f : kFlyoutKeys)
      if (f.letter == c) return f.code;
  }
  if (key_matches_binding(e, ocr_copy)) return C::RecognizeAndCopy;
  if (key_matches_binding(e, pin)) return C::Pin;
  return action_for_key(e);
}

bool acts_on_page(DwellPage page, DwellCode code) {
  return page == DwellPage::Main || (std::uint8_t(code) >= 18 && std::uint8_t(code) <= 22);
}

std::uint32_t dwell_letter_mask(const DwellPanelState& panel) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kLetterCodes.size(); ++i)
    if (kLetterCodes[i] != C::None) mask |= 1u << i;
  if (panel.ocr_flyout_open)
    for (const FlyoutKey& f : kFlyoutKeys) mask |= 1u << (f.letter - 'a');
  return mask;
}

char key_cap_letter(DwellCode code) {
  switch (code) {
    case C::SendToOverlay: return 'C';
    case C::Annotate: return 'A';
    case C::CaptureDelayed: return 'D';
    case C::ApplyDefaultPreset: return 'F';
    case C::ScrollCapture: return 'S';
    case C::RecognizeText: return 'T';
    case C::RecognizeRemote: return 'R';
    case C::RecognizeTable: return 'B';
    case C::RecognizeMath: return 'M';
    case C::RecognizeChemistry: return 'H';
    case C::Translate: return 'L';
    case C::ScanQr: return 'Q';
    case C::OpenDelayList:
    case C::SetDelay:
    case C::OpenPresetList:
    case C::ClearDefaultPreset:
    case C::ApplyPreset:
    case C::EditFixedSize:
    case C::ManagePresets:
    case C::ToggleScrollAxis:
    case C::OpenLanguageList:
    case C::TranslateInto:
    case C::Back:
    case C::RecognizeAndCopy:
    case C::Pin:
    case C::None: break;
  }
  return 0;
}

float page_height(DwellPage page, std::size_t presets) {
  switch (page) {
    case DwellPage::Main: return 236;
    case DwellPage::LanguageList: return 204;
    case DwellPage::DelayList: return 140;
    case DwellPage::PresetList: break;
  }
  // The back row, None, the presets, then Manage presets.
  return float(presets + 3) * kRowHeight + 2 * kPanelPadding;
}

gui::Bounds panel_rect(const DwellPanelState& s, std::size_t presets, gui::Size w) {
  const float h = page_height(s.page, presets);
  const gui::Size size{kPanelWidth, h};
  float left = s.anchor.x + kAnchorOffset;
  if (left + kPanelWidth > w.width - kMargin) left = s.anchor.x - kPanelWidth - kFlipOffset;
  float top = s.anchor.y + kAnchorOffset;
  if (top + h > w.height - kMargin) top = s.anchor.y - h - kFlipOffset;
  const gui::Bounds by_pointer{{std::max(left, kMargin), std::max(top, kMargin)}, size};
  if (!s.selection) return by_pointer;
  // Beside the pointer unless that covers the selection or its toolbar; else
  // right of both, left, above, below; where none fits, by the pointer.
  const gui::Bounds sel = *s.selection;
  const gui::Bounds bar{shot_picker::toolbar_origin(sel, w), shot_picker::toolbar_size()};
  const auto overlaps = [](const gui::Bounds& a, const gui::Bounds& b) {
    const gui::Bounds i = a.intersect(b);
    return i.size.width > 0 && i.size.height > 0;
  };
  const auto clear = [&](const gui::Bounds& b) {
    return b.left() >= kMargin && b.top() >= kMargin && b.right() <= w.width - kMargin &&
           b.bottom() <= w.height - kMargin && !overlaps(b, sel) && !overlaps(b, bar);
  };
  if (clear(by_pointer)) return by_pointer;
  const float l = std::min(sel.left(), bar.left()), r = std::max(sel.right(), bar.right());
  const float t = std::min(sel.top(), bar.top()), b = std::max(sel.bottom(), bar.bottom());
  const float y = std::clamp(s.anchor.y - h / 2, kMargin, std::max(w.height - kMargin - h, kMargin));
  const float x = std::clamp(s.anchor.x - kPanelWidth / 2, kMargin, std::max(w.width - kMargin - kPanelWidth, kMargin));
  for (const gui::Bounds& c : {gui::Bounds{{r + kFlipOffset, y}, size}, gui::Bounds{{l - kFlipOffset - kPanelWidth, y}, size},
                               gui::Bounds{{x, t - kFlipOffset - h}, size}, gui::Bounds{{x, b + kFlipOffset}, size}})
    if (clear(c)) return c;
  return by_pointer;
}

gui::Bounds ocr_row_rect(const DwellPanelState& s, gui::Size w) {
  DwellPanelState main = s;
  main.page = DwellPage::Main;
  const gui::Bounds panel = panel_rect(main, 0, w);
  return {{panel.left(), panel.top() + kOcrRowOffset}, {kPanelWidth, kRowHeight}};
}

gui::Bounds flyout_rect(const DwellPanelState& s, gui::Size w) {
  const gui::Bounds row = ocr_row_rect(s, w);
  float fx = row.left() + kPanelWidth + kFlyoutGap;
  if (fx + kFlyoutWidth > w.width - kMargin) fx = row.left() - kFlyoutGap - kFlyoutWidth;
  const float ry = row.top();
  const float fy = ry + kFlyoutHeight > w.height - kMargin ? std::max(w.height - kMargin - kFlyoutHeight, kMargin)
                                                           : std::max(ry, kMargin);
  return {{std::max(fx, kMargin), fy}, {kFlyoutWidth, kFlyoutHeight}};
}

gui::Bounds bridge_rect(const DwellPanelState& s, gui::Size w) {
  const gui::Bounds row = ocr_row_rect(s, w), fly = flyout_rect(s, w);
  const float x0 = std::min(row.left(), fly.left()), x1 = std::max(row.right(), fly.right());
  const float y0 = std::min(row.top(), fly.top());
  const float h = std::max(fly.top() + kRowHeight - row.top(), kRowHeight);
  return {{x0, y0}, {x1 - x0, h}};
}

bool panel_or_menu_contains_point(const DwellPanelState& s, std::size_t presets, gui::Point p, gui::Size w) {
  if (inside(panel_rect(s, presets, w), p)) return true;
  return s.page == DwellPage::Main && s.ocr_flyout_open && (inside(flyout_rect(s, w), p) || inside(bridge_rect(s, w), p));
}

bool panel_contains_point(const DwellPanelState& s, gui::Point p, gui::Size w) {
  if (s.page != DwellPage::Main) return false;
  return inside(ocr_row_rect(s, w), p) || inside(flyout_rect(s, w), p) || inside(bridge_rect(s, w), p);
}

std::string short_chip_label(std::string_view text) {
  // Counted in characters (UTF-8 sequences), not bytes.
  std::size_t chars = 0, cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((std::uint8_t(text[i]) & 0xC0) == 0x80) continue;
    if (chars == 4) cut = i;
    ++chars;
  }
  if (chars <= 4) return std::string(text);
  return std::string(text.substr(0, cut)) + "\u2026";
}

std::string translate_lang_label(std::uint8_t language) {
  static constexpr const char* kIds[] = {"shot-lang-zh-hans", "shot-lang-en", "shot-lang-ja", "shot-lang-ko",
                                         "shot-lang-zh-hant"};
  return manager::t(kIds[language % 5]);
}

}  // namespace pivra::shot_dwell
