// The fixed-size editor's fields: their text form, parsing, steps, the
// aspect lock, the rectangle they make, and presets loaded and made.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "ui/shot_picker/fixed_size/fixed_size.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_fixed_size {

namespace {

constexpr float kMaxDelay = 60;

// Halves away from zero, saturated to u32, at least 1.
std::uint32_t round_side(double v) {
  const double r = std::round(v);
  if (!(r >= 1)) return 1;
  if (r > double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(r);
}

template <class T>
std::optional<T> parse_int(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<float> parse_delay(std::string_view t) {
  if (t.empty()) return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The position kept where the size lets the rectangle stay on the display.
void keep_on_display(FixedSizeEditor& e) {
  for (const std::uint8_t f : {kX, kY}) {
    std::int32_t& v = f == kX ? e.x : e.y;
    if (const auto r = field_range(e, f)) v = std::int32_t(std::clamp<std::int64_t>(v, r->min, r->max));
  }
}

// Width or height set, the other following the locked aspect (in single
// precision, as the aspect is kept), both kept within the display.
void set_width(FixedSizeEditor& e, std::uint32_t w) {
  if (const auto r = field_range(e, kWidth)) w = std::uint32_t(std::clamp<std::int64_t>(w, r->min, r->max));
  if (e.aspect_lock && e.aspect > 0) {
    e.height = round_side(float(w) / e.aspect);
    if (const auto r = field_range(e, kHeight); r && e.height > r->max) {
      e.height = std::uint32_t(r->max);
      w = std::min(w, round_side(e.aspect * float(e.height)));
    }
  }
  e.width = w;
  keep_on_display(e);
}
void set_height(FixedSizeEditor& e, std::uint32_t h) {
  if (const auto r = field_range(e, kHeight)) h = std::uint32_t(std::clamp<std::int64_t>(h, r->min, r->max));
  if (e.aspect_lock && e.aspect > 0) {
    e.width = round_side(e.aspect * float(h));
    if (const auto r = field_range(e, kWidth); r && e.width > r->max) {
      e.width = std::uint32_t(r->max);
      h = std::min(h, round_side(float(e.width) / e.aspect));
    }
  }
  e.height = h;
  keep_on_display(e);
}
void set_position(FixedSizeEditor& e, std::uint8_t field, std::int64_t v) {
  if (const auto r = field_range(e, field)) v = std::clamp(v, r->min, r->max);
  (field == kX ? e.x : e.y) = std::int32_t(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void take_preset(FixedSizeEditor& e, const settings::FixedSizePreset& p, std::int32_t dx, std::int32_t dy) {
  e.x = p.x.value_or(dx);
  e.y = p.y.value_or(dy);
  e.width = std::max(p.width, 1u);
  e.height = std::max(p.height, 1u);
  e.position_on = p.x && p.y;
  e.size_on = true;
  e.delay_on = p.delay_secs && *p.delay_secs > 0;
  e.delay = std::clamp(p.delay_secs.value_or(0), 0.0f, kMaxDelay);
  e.aspect_lock = p.lock_aspect;
  e.aspect = float(e.width) / float(e.height);
  e.preset_id = p.id;
  if (e.bounds) {
    const settings::CaptureArea fitted = fit_to({e.x, e.y, e.width, e.height}, *e.bounds);
    e.width = fitted.width;
    e.height = fitted.height;
    // Fitted whether the position is on or not: the Position fields show
    // it either way, within the range the fitted size leaves.
    e.x = fitted.x, e.y = fitted.y;
  }
  e.typed.clear();
  e.typed_selected = false;
  e.field = kNone;
  e.presets_open = false;
}

}  // namespace

std::optional<FieldRange> field_range(const FixedSizeEditor& e, std::uint8_t field) {
  if (!e.bounds) return std::nullopt;
  const settings::CaptureArea& b = *e.bounds;
  const std::int64_t bw = std::max<std::int64_t>(b.width, 1), bh = std::max<std::int64_t>(b.height, 1);
  switch (field) {
    case kX: return FieldRange{b.x, b.x + bw - std::clamp<std::int64_t>(e.size_on ? e.width : 1, 1, bw)};
    case kY: return FieldRange{b.y, b.y + bh - std::clamp<std::int64_t>(e.size_on ? e.height : 1, 1, bh)};
    case kWidth: return FieldRange{1, bw};
    case kHeight: return FieldRange{1, bh};
    default: return std::nullopt;
  }
}

settings::CaptureArea fit_to(settings::CaptureArea rect, const settings::CaptureArea& bounds) {
  const std::int64_t bw = std::max<std::int64_t>(bounds.width, 1), bh = std::max<std::int64_t>(bounds.height, 1);
  rect.width = std::uint32_t(std::clamp<std::int64_t>(rect.width, 1, bw));
  rect.height = std::uint32_t(std::clamp<std::int64_t>(rect.height, 1, bh));
  rect.x = std::int32_t(std::clamp<std::int64_t>(rect.x, bounds.x, bounds.x + bw - rect.width));
  rect.y = std::int32_t(std::clamp<std::int64_t>(rect.y, bounds.y, bounds.y + bh - rect.height));
  return rect;
}

std::string text_form(const FixedSizeEditor& e, std::uint8_t field) {
  switch (field) {
    case kX: return std::to_string(e.x);
    case kY: return std::to_string(e.y);
    case kWidth: return std::to_string(e.width);
    case kHeight: return std::to_string(e.height);
    case kDelay: return fmt::format("{:.1f}", e.delay);
    default: return {};
  }
}

FixedSizeEditor region_from_preset(const settings::FixedSizePreset& preset, std::int32_t dx, std::int32_t dy) {
  FixedSizeEditor e;
  take_preset(e, preset, dx, dy);
  return e;
}

void load_preset_into_editor(FixedSizeEditor& e, const settings::FixedSizePreset& preset, std::int32_t dx,
                             std::int32_t dy) {
  commit_editor_field(e);
  take_preset(e, preset, dx, dy);  // the dwell panel's anchor stays
}

void begin_field(FixedSizeEditor& e, std::uint8_t field) {
  commit_editor_field(e);
  e.field = field;
  e.typed = text_form(e, field);
}

void commit_editor_field(FixedSizeEditor& e) {
  const std::uint8_t f = std::exchange(e.field, std::uint8_t(kNone));
  e.typed_selected = false;
  const std::string_view t = base::trim_space(e.typed);
  switch (f) {
    case kX:
    case kY:
      if (auto v = parse_int<std::int32_t>(t)) set_position(e, f, *v);
      break;
    case kWidth:
    case kHeight:
      if (auto v = parse_int<std::uint32_t>(t)) f == kWidth ? set_width(e, std::max(*v, 1u)) : set_height(e, std::max(*v, 1u));
      break;
    case kDelay:
      if (auto v = parse_delay(t)) e.delay = std::clamp(*v, 0.0f, kMaxDelay);
      break;
    default: break;
  }
}

void nudge_editor_field(FixedSizeEditor& e, std::uint8_t field, std::int32_t step) {
  auto add = [&](std::int32_t v) {
    const std::int64_t r = std::int64_t(v) + step;
    return std::int32_t(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
  };
  auto side = [&](std::uint32_t v) { return std::uint32_t(std::max(add(std::int32_t(v)), 1)); };
  switch (field) {
    case kX: set_position(e, kX, add(e.x)); break;
    case kY: set_position(e, kY, add(e.y)); break;
    case kWidth: set_width(e, side(e.width)); break;
    case kHeight: set_height(e, side(e.height)); break;
    case kDelay: e.delay = std::clamp(e.delay + float(step) * 0.5f, 0.0f, kMaxDelay); break;
    default: break;
  }
}

bool editor_key_down(FixedSizeEditor& e, std::string_view key, const gui::Modifiers& m) {
  if (e.field > kDelay) return false;
  if (m.control && !m.alt && !m.super && key == "a") {
    e.typed_selected = !e.typed.empty();
    return true;
  }
  if (m.alt || m.control || m.super) return false;
  if (key.size() == 1) {
    const char c = key[0];
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    if (std::exchange(e.typed_selected, false)) e.typed.clear();
    e.typed += c;
    // Past the range, the number becomes its limit at once: what is shown is what Apply takes.
    if (const auto r = field_range(e, e.field))
      if (const auto v = parse_int<std::int64_t>(base::trim_space(e.typed)))
        if (*v > r->max || (*v < 0 && *v < r->min)) e.typed = std::to_string(*v > r->max ? r->max : r->min);
    return true;
  }
  const std::uint8_t f = e.field;
  if (key == "up" || key == "down") {
    commit_editor_field(e);
    nudge_editor_field(e, f, key == "up" ? 1 : -1);
  } else if (key == "tab" || key == "enter" || key == "return") {
    commit_editor_field(e);
  } else if (key == "esc" || key == "escape") {
    e.field = kNone;
    e.typed.clear();
  } else if (key == "backspace") {
    if (std::exchange(e.typed_selected, false)) e.typed.clear();
    else if (!e.typed.empty()) e.typed.pop_back();
  } else {
    return false;
  }
  return true;
}

Placement placement(const FixedSizeEditor& e, std::int32_t sx, std::int32_t sy, std::uint32_t sw, std::uint32_t sh) {
  Placement p;
  p.width = std::max(e.size_on ? e.width : sw, 1u);
  p.height = std::max(e.size_on ? e.height : sh, 1u);
  if (e.position_on) {
    p.x = e.x;
    p.y = e.y;
  } else {
    p.x = sx + std::int32_t(sw / 2) - std::int32_t(p.width / 2);
    p.y = sy + std::int32_t(sh / 2) - std::int32_t(p.height / 2);
  }
  if (e.bounds) {
    const settings::CaptureArea fitted = fit_to({p.x, p.y, p.width, p.height}, *e.bounds);
    p.x = fitted.x;
    p.y = fitted.y;
    p.width = fitted.width;
    p.height = fitted.height;
  }
  if (e.delay_on && e.delay > 0) p.delay_secs = std::clamp(std::uint32_t(std::lround(e.delay)), 1u, 60u);
  return p;
}

std::string unique_preset_name(std::string_view name, const std::vector<settings::FixedSizePreset>& existing) {
  const std::string base(base::trim_space(name));
  auto taken = [&](const std::string& n) {
    return std::any_of(existing.begin(), existing.end(), [&](const settings::FixedSizePreset& p) { return p.name == n; });
  };
  if (!taken(base)) return base;
  for (int i = 2;; ++i)
    if (std::string n = fmt::format("{} {}", base, i); !taken(n)) return n;
}

settings::FixedSizePreset preset_from_editor(const FixedSizeEditor& e, std::string_view name,
                                             const std::vector<settings::FixedSizePreset>& existing,
                                             std::uint64_t unix_ms) {
  settings::FixedSizePreset p;
  p.id = fmt::format("fs-{:x}", unix_ms);
  p.name = unique_preset_name(name, existing);
  p.width = std::max(e.width, 1u);
  p.height = std::max(e.height, 1u);
  if (e.position_on) {
    p.x = e.x;
    p.y = e.y;
  }
  if (e.delay_on && e.delay > 0) p.delay_secs = std::min(e.delay, kMaxDelay);
  p.lock_aspect = e.aspect_lock;
  return p;
}

}  // namespace pivra::shot_fixed_size
