#include "ui/toolkit/widgets.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "base/ascii.h"
#include "gui/paint.h"
#include "i18n/manager.h"

namespace pivra::toolkit::widgets {

using gui::Element;

namespace {

struct KeyName {
  std::string_view part;
  std::string_view label;
};

// The stored modifier words as this desktop names their keys: the stored
// "cmd" is the Ctrl key, "ctrl" the Super key. A label lists them in this
// order, whatever the binding's order.
struct Modifier {
  std::string_view label;
  std::initializer_list<std::string_view> words;
};
const Modifier kModifiers[] = {
    {"Ctrl", {"cmd", "command", "platform"}},
    {"Super", {"ctrl", "control", "super", "win"}},
    {"Alt", {"alt", "option", "opt"}},
    {"Shift", {"shift"}},
};

constexpr KeyName kKeys[] = {
    {"up", "Up"},       {"down", "Down"},         {"left", "Left"},          {"right", "Right"},
    {"esc", "Esc"},     {"escape", "Esc"},        {"enter", "Enter"},        {"return", "Enter"},
    {"space", "Space"}, {"caps", "CapsLock"},     {"capslock", "CapsLock"},  {"caps_lock", "CapsLock"},
    {"tab", "Tab"},     {"backspace", "Backspace"}, {"delete", "Delete"},    {"home", "Home"},
    {"end", "End"},     {"pageup", "PgUp"},       {"pagedown", "PgDown"},    {"fn", "Fn"},
};

std::string_view find(std::span<const KeyName> table, std::string_view part) {
  for (const auto& k : table)
    if (k.part == part) return k.label;
  return {};
}

// The tooltip box ChipTip and TabTip share: a row with the label and,
// when there are keys, a key cap.
Element tip_box(const std::string& label, const std::optional<std::string>& keys,
                const ThemeColors& c) {
  Element row = gui::div()
                    .flex_row()
                    .items_center()
                    .gap(8)
                    .pt(4)
                    .pb(4)
                    .pl(8)
                    .pr(8)
                    .rounded(6)
                    .border(1)
                    .border_color(c.border)
                    .bg(c.tooltip_bg)
                    .whitespace_nowrap()
                    .child(gui::text(label).text_size(11).text_color(c.text));
  if (keys)
    row.child(gui::div()
                  .pt(1)
                  .pb(1)
                  .pl(5)
                  .pr(5)
                  .rounded(4)
                  .bg(c.key_cap_bg)
                  .child(gui::text(*keys).text_size(10).text_color(c.text_secondary)));
  return row;
}

}  // namespace

std::vector<std::string> shortcut_symbols(std::string_view binding) {
  std::array<bool, std::size(kModifiers)> held{};
  std::string key;
  bool fn = false;
  std::size_t start = 0;
  while (start <= binding.size()) {
    std::size_t end = binding.find('-', start);
    if (end == std::string_view::npos) end = binding.size();
    std::string part = base::ascii_lower(binding.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const auto mod = std::ranges::find_if(kModifiers, [&](const Modifier& m) {
      return std::ranges::find(m.words, part) != m.words.end();
    });
    if (mod != std::end(kModifiers)) {
      held[static_cast<std::size_t>(mod - std::begin(kModifiers))] = true;
    } else if (part == "fn" || part == "function") {
      fn = true;  // no key of its own on this desktop's keyboards
    } else if (auto named = find(kKeys, part); !named.empty()) {
      key = named;
    } else {
      key = base::ascii_upper(part);
    }
  }
  if (key.empty() && fn && std::ranges::none_of(held, [](bool h) { return h; })) key = "Fn";
  std::vector<std::string> symbols;
  for (std::size_t i = 0; i < held.size(); ++i)
    if (held[i]) symbols.emplace_back(kModifiers[i].label);
  if (!key.empty()) symbols.push_back(std::move(key));
  return symbols;
}

std::string shortcut_label(std::string_view binding) {
  if (binding.empty()) return {};
  bool twice = false;
  constexpr std::string_view kDouble = "double-";
  if (binding.size() >= kDouble.size() &&
      base::ascii_lower(binding.substr(0, kDouble.size())) == kDouble) {
    twice = true;
    binding.remove_prefix(kDouble.size());
  }
  std::string label;
  for (const std::string& symbol : shortcut_symbols(binding)) label += (label.empty() ? "" : "+") + symbol;
  if (twice) label += "×2";
  return label;
}

Element busy_spinner(gui::Rgba color, float phase, float size) {
  return gui::canvas([color, phase](gui::Bounds b, gui::CanvasPainter& painter) {
           if (b.size.width < 4 || b.size.height < 4) return;
           const float r = std::min(b.size.width, b.size.height) / 2 - 1.5f;
           const gui::Point c = b.center();
           // An open arc of 259°, turned by the phase.
           gui::Path arc;
           for (int k = 0; k <= 24; ++k) {
             const float a = 2 * std::numbers::pi_v<float> * phase + (k / 24.0f) * 4.523894f;
             arc.points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
           }
           painter.stroke_path(arc, gui::Stroke{2, color, gui::LineCap::Round, gui::LineJoin::Round});
         })
      .paint_key(gui::paint_key_of(color, phase))
      .size(size)
      .flex_shrink_0();
}

Element ChipTip::render(gui::Window&, gui::Context<ChipTip>&) {
  return tip_box(label, keys, colors);
}

gui::AnyView chip_hover_tip_keys(gui::App& app, std::string label, std::optional<std::string> keys,
                                 const ThemeColors& colors) {
  return app.new_entity<ChipTip>([&] {
    return ChipTip{std::move(label), std::move(keys), colors};
  });
}

TooltipBuilder chip_tip(std::string label, std::string keys, const ThemeColors& colors) {
  return [label = std::move(label), keys = std::move(keys), colors](gui::Window&, gui::App& app) {
    return chip_hover_tip_keys(app, label, keys, colors);
  };
}

TooltipBuilder chip_tip(std::string label, const ThemeColors& colors) {
  return [label = std::move(label), colors](gui::Window&, gui::App& app) {
    return chip_hover_tip_keys(app, label, std::nullopt, colors);
  };
}

Element TabTip::render(gui::Window&, gui::Context<TabTip>&) {
  return tip_box(text, std::nullopt, colors);
}

gui::AnyView TabTip::build(gui::App& app, std::string text, const ThemeColors& colors) {
  return app.new_entity<TabTip>([&] { return TabTip{std::move(text), colors}; });
}

Element chevron_slot(gui::Rgba color) {
  return gui::div().w(14).h_full().flex_row().items_center().justify_center().child(
      icon(Icon::CaretDown, color, 10));
}

Element chip_label_stack(Icon kind, std::string label, gui::Rgba color, float width,
                         float icon_size, float text_size) {
  return chip_label_stack(kind, std::move(label), color, color, width, icon_size, text_size);
}

Element chip_label_stack(Icon kind, std::string label, gui::Rgba icon_color, gui::Rgba label_color, float width,
                         float icon_size, float text_size) {
  return gui::div()
      .flex_col()
      .items_center()
      .justify_center()
      .gap(2)
      .w(width)
      .child(icon(kind, icon_color, icon_size))
      .child(gui::text(std::move(label))
                 .w_full()
                 .pl(2)
                 .pr(2)
                 .text_size(text_size)
                 .text_color(label_color)
                 .text_center()
                 .truncate());
}

Element fade_in_maybe_slide(Element element, std::string key, bool slide) {
  gui::Animation a;
  a.duration = kEntranceDuration;
  a.easing = &gui::ease_out_quint;
  a.from_opacity = 0;
  if (slide) a.from_offset = {0, -kEntranceSlide};
  return std::move(element).with_animation(std::move(key), a);
}

Element fade_slide_in(Element element, std::string key) {
  return fade_in_maybe_slide(std::move(element), std::move(key), true);
}

Element fade_slide_in_id(Element element, std::string_view name, std::size_t index) {
  return fade_in_maybe_slide(std::move(element), fmt::format("{}-{}", name, index), true);
}

Element dialog_shell(std::string title, const ThemeColors& colors) {
  // The window draws its whole client area itself, so the background here is
  // the window's; the title bar belongs to the window manager. The font is
  // the desktop's own sans.
  return gui::div()
      .id(std::move(title))
      .size_full()
      .flex_col()
      .bg(colors.window_bg)
      .text_color(colors.text);
}

std::string relative_time_label(WallTime time, WallTime now) {
  if (time.seconds > now.seconds || (time.seconds == now.seconds && time.nanos > now.nanos))
    return manager::t("time-just-now");
  // Whole seconds of age: a partial second does not count.
  std::int64_t s = now.seconds - time.seconds - (now.nanos < time.nanos ? 1 : 0);
  auto age = static_cast<std::uint64_t>(s);
  if (age < 60) return manager::t("time-just-now");
  if (age < 3'600) return manager::t_with_u64("time-minutes-ago", "count", age / 60);
  if (age < 86'400) return manager::t_with_u64("time-hours-ago", "count", age / 3'600);
  if (age < 172'800) return manager::t("time-yesterday");
  if (age < 1'209'600) return manager::t_with_u64("time-days-ago", "count", age / 86'400);
  std::time_t when = static_cast<std::time_t>(time.seconds);
  std::tm local{};
  if (!localtime_r(&when, &local)) return manager::t("time-just-now");
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string relative_time_label(WallTime time) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs);
  return relative_time_label(time, {secs.count(), static_cast<std::uint32_t>(nanos.count())});
}

}  // namespace pivra::toolkit::widgets

namespace pivra::toolkit::ui_image {

namespace {
// The decoders guarantee a large enough buffer: a smaller one is a fault of
// the caller, and stops the program rather than reading past the end.
std::size_t pixel_count(int width, int height, std::size_t bytes) {
  std::size_t w = static_cast<std::size_t>(std::max(width, 0)),
              h = static_cast<std::size_t>(std::max(height, 0));
  if (width < 0 || height < 0 || (w != 0 && h > SIZE_MAX / 4 / w) || bytes < w * h * 4) {
    fmt::print(stderr, "ui_image: the pixel buffer is smaller than {}x{}x4 bytes\n", width, height);
    std::abort();
  }
  return w * h;
}
}  // namespace

std::shared_ptr<const gui::RenderImage> render_bgra(int width, int height,
                                                    std::span<const std::uint8_t> pixels) {
  pixel_count(width, height, pixels.size());
  return gui::RenderImage::from_bgra(width, height, pixels.data());
}

std::shared_ptr<const gui::RenderImage> render_rgba(int width, int height,
                                                    std::span<std::uint8_t> pixels) {
  std::size_t count = pixel_count(width, height, pixels.size());
  for (std::size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
  return render_bgra(width, height, pixels);
}

}  // namespace pivra::toolkit::ui_image
