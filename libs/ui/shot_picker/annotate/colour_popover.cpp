// The custom colour popover: a saturation/value square, a hue strip, a
// preview with the colour's hex text (typed in as well), Cancel and Done.
// It edits a working colour in hue, saturation and value; only Done makes it
// the annotation colour.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/annotate/panels.h"

namespace pivra::shot_picker_annotate {

namespace {

// The square and the strip in popover coordinates.
constexpr float kFieldX0 = 17, kFieldX1 = 265, kSvY0 = 45, kSvY1 = 193, kHueY0 = 205, kHueY1 = 221;
constexpr float kFieldW = 248, kSvH = 148;

// The hex field follows what the square and the strip pick.
void show_hex(PickerAnnotateState& s) {
  s.hex_field.text = hex_of_hsv(s.custom_hsv);
  s.hex_field.sel = toolkit::textinput::InputSel::all(s.hex_field.text);
}
void pick_sv(PickerAnnotateState& s, float lx, float ly) {
  s.custom_hsv[1] = std::clamp((lx - kFieldX0) / kFieldW, 0.0f, 1.0f);
  s.custom_hsv[2] = std::clamp(1 - (ly - kSvY0) / kSvH, 0.0f, 1.0f);
  show_hex(s);
}
void pick_hue(PickerAnnotateState& s, float lx) {
  s.custom_hsv[0] = std::clamp((lx - kFieldX0) / kFieldW, 0.0f, 1.0f) * 360;
  show_hex(s);
}

}  // namespace

gui::Point color_popover_origin(gui::Size w) {
  return {std::clamp((w.width - kPopoverWidth) / 2, 8.0f, std::max(w.width - kPopoverWidth - 8, 8.0f)),
          std::clamp((w.height - kPopoverHeight) / 2, 8.0f, std::max(w.height - kPopoverHeight - 8, 8.0f))};
}

bool point_in_popover(gui::Point p, gui::Size window) {
  const gui::Point o = color_popover_origin(window);
  return p.x >= o.x && p.x <= o.x + kPopoverWidth && p.y >= o.y && p.y <= o.y + kPopoverHeight;
}

std::array<std::uint8_t, 3> hsv_to_rgb(std::array<float, 3> hsv) {
  float h = std::fmod(hsv[0], 360.0f);
  if (h < 0) h += 360;
  const float s = std::clamp(hsv[1], 0.0f, 1.0f), v = std::clamp(hsv[2], 0.0f, 1.0f);
  const float c = s * v, hp = h / 60, x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1)), m = v - c;
  float r, g, b;
  if (h < 60) r = c, g = x, b = 0;
  else if (h < 120) r = x, g = c, b = 0;
  else if (h < 180) r = 0, g = c, b = x;
  else if (h < 240) r = 0, g = x, b = c;
  else if (h < 300) r = x, g = 0, b = c;
  else r = c, g = 0, b = x;
  auto byte = [&](float f) { return std::uint8_t(std::clamp(std::round((f + m) * 255), 0.0f, 255.0f)); };
  return {byte(r), byte(g), byte(b)};
}

std::array<float, 3> rgb_to_hsv(std::uint32_t rgb) {
  const float r = float(rgb >> 16 & 0xFF) / 255, g = float(rgb >> 8 & 0xFF) / 255, b = float(rgb & 0xFF) / 255;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  float h = 0;
  constexpr float eps = 0.000001f;
  if (d >= eps) {
    if (std::fabs(mx - r) < eps) {
      float k = std::fmod((g - b) / d, 6.0f);
      if (k < 0) k += 6;
      h = 60 * k;
    } else if (std::fabs(mx - g) < eps) {
      h = 60 * ((b - r) / d + 2);
    } else {
      h = 60 * ((r - g) / d + 4);
    }
  }
  return {h, mx < eps ? 0 : d / mx, mx};
}

std::string hex_of_hsv(std::array<float, 3> hsv) {
  const auto c = hsv_to_rgb(hsv);
  return fmt::format("#{:02X}{:02X}{:02X}", c[0], c[1], c[2]);
}

std::optional<std::uint32_t> parse_hex_field(std::string_view text) {
  text = base::trim_space(text);
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::uint32_t(std::stoul(std::string(text), nullptr, 16));
}

void press_color_popover(PickerAnnotateState& s, gui::Point p, gui::Size window) {
  if (!s.popover_open()) return;
  const gui::Point o = color_popover_origin(window);
  const float lx = p.x - o.x, ly = p.y - o.y;
  if (lx >= kFieldX0 && lx <= kFieldX1 && ly >= kSvY0 && ly <= kSvY1) {
    s.popover = PopoverMode::DraggingSv;
    pick_sv(s, lx, ly);
  } else if (lx >= kFieldX0 && lx <= kFieldX1 && ly >= kHueY0 && ly <= kHueY1) {
    s.popover = PopoverMode::DraggingHue;
    pick_hue(s, lx);
  }
}

void drag_color_popover(PickerAnnotateState& s, gui::Point p, gui::Size window) {
  const gui::Point o = color_popover_origin(window);
  if (s.popover == PopoverMode::DraggingSv) pick_sv(s, p.x - o.x, p.y - o.y);
  else if (s.popover == PopoverMode::DraggingHue) pick_hue(s, p.x - o.x);
}

void open_custom_color(PickerAnnotateState& s) {
  s.flyout = kFlyoutNone;
  s.custom_hsv = rgb_to_hsv(parse_hex_rgb(s.color));
  s.popover = PopoverMode::Idle;
  s.hex_field.active = false;
  s.hex_field.marked.reset();
  s.hex_field.limit = 7;
  show_hex(s);
}

void type_custom_hex(PickerAnnotateState& s) {
  if (auto rgb = parse_hex_field(s.hex_field.text)) s.custom_hsv = rgb_to_hsv(*rgb);
}

void custom_color_done(PickerAnnotateState& s, std::pair<float, float> canvas) {
  const bool was_open = s.popover_open();
  s.popover = PopoverMode::Closed;
  s.hex_field.active = false;
  if (!was_open) return;
  s.canvas = canvas;
  set_color(s, hex_of_hsv(s.custom_hsv));
  s.flyout = kFlyoutNone;
}

}  // namespace pivra::shot_picker_annotate

namespace pivra::shot_picker {

namespace {

using namespace shot_picker_annotate;

gui::Rgba rgba_of(std::array<std::uint8_t, 3> c) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1}; }

gui::Element knob(float left, float top, float w, float h, float radius) {
  return gui::div()
      .absolute()
      .left(left)
      .top(top)
      .w(w)
      .h(h)
      .rounded(radius)
      .border(2)
      .border_color(gui::white())
      .shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 1}, 3, 0});
}

gui::Element popover_button(const char* id, const char* label, bool primary, const PickerPalette& p,
                            PickerAction::Tag tag, gui::Context<ShotAreaPickerView>& cx) {
  const PickerAction action{std::uint8_t(tag)};
  return std::move(dialog_button(id, label, primary, p).on_click(cx.listener<gui::ClickEvent>(
      [action](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
        w.stop_propagation();
        v.apply_picker_action(action, w, c);
      })));
}

}  // namespace

gui::Element color_popover(const ShotAreaPickerView& view, gui::Size window, const PickerPalette& p,
                           gui::Context<ShotAreaPickerView>& cx) {
  const PickerAnnotateState& s = view.annotate;
  const std::array<float, 3> hsv = s.custom_hsv;
  const gui::Point at = color_popover_origin(window);
  const std::string hex = hex_of_hsv(hsv);

  // 28 × 18 cells of the square and 48 strips of the hue, drawn as flat quads.
  auto square = gui::canvas([hue = hsv[0]](gui::Bounds b, gui::CanvasPainter& painter) {
    const float cw = b.size.width / 28, ch = b.size.height / 18;
    for (int j = 0; j < 18; ++j)
      for (int i = 0; i < 28; ++i)
        painter.fill_quad({{{b.left() + i * cw, b.top() + j * ch}, {cw + 0.6f, ch + 0.6f}},
                           rgba_of(hsv_to_rgb({hue, std::min(i / 27.0f, 1.0f), std::clamp(1 - j / 17.0f, 0.0f, 1.0f)}))});
  });
  square.paint_key(gui::paint_key_of(hsv[0]));
  auto strip = gui::canvas([](gui::Bounds b, gui::CanvasPainter& painter) {
    const float sw = b.size.width / 48;
    for (int i = 0; i < 48; ++i)
      painter.fill_quad({{{b.left() + i * sw, b.top()}, {sw + 0.6f, b.size.height}},
                         rgba_of(hsv_to_rgb({std::fmod(i / 47.0f * 360, 360.0f), 1, 1}))});
  });
  strip.paint_key(0);

  const toolkit::ThemeColors field_colors = pickers::toolkit_colors(*p.p);
  const bool hex_ok = parse_hex_field(s.hex_field.text).has_value();
  // Typed text becomes the working colour as soon as it reads as one.
  toolkit::textinput::FieldAccess access = [self = cx.weak_entity()](gui::App& app, bool changes,
                                                                   const std::function<void(toolkit::textinput::TextField&)>& fn) {
    auto done = self.update(app, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& c) {
      if (!v.annotate.popover_open()) return false;
      fn(v.annotate.hex_field);
      if (changes) {
        type_custom_hex(v.annotate);
        c.notify();
      }
      return true;
    });
    return done && *done;
  };
  auto hex_field = toolkit::textinput::text_field(s.hex_field, std::move(access), field_colors);
  auto hex_box = gui::div()
                     .id("picker-color-hex")
                     .w(64)
                     .h(24)
                     .flex_shrink_0()
                     .px(6)
                     .rounded(6)
                     .border(1)
                     .border_color(hex_ok ? p.separator() : gui::rgba(0xEF4444FF))
                     .flex()
                     .items_center()
                     .font_family("DejaVu Sans Mono")
                     .text_size(12)
                     .text_color(p.text_secondary())
                     .child(std::move(hex_field));

  return gui::div()
      .id("shot-picker-color-dialog")
      .absolute()
      .left(at.x)
      .top(at.y)
      .w(kPopoverWidth)
      .h(kPopoverHeight)
      .pt(14)
      .pr(16)
      .pb(12)
      .pl(16)
      .rounded(14)
      .bg(p.panel())
      .border(1)
      .border_color(p.panel_border())
      .shadow({gui::Rgba{0, 0, 0, 0.4f}, {0, 10}, 28, 0})
      .flex()
      .flex_col()
      .child(gui::div().h(20).flex().items_center().child(
          gui::text(manager::t("shot-props-custom-color")).text_size(13).font_weight(500).text_color(p.text())))
      .child(gui::div()
                 .id("picker-color-sv")
                 .mt(10)
                 .w(kFieldW)
                 .h(kSvH)
                 .rounded(8)
                 .overflow_hidden()
                 .relative()
                 .child(std::move(square).absolute().inset(0))
                 .child(knob(std::clamp(hsv[1] * kFieldW - 6, 0.0f, 236.0f),
                             std::clamp((1 - hsv[2]) * kSvH - 6, 0.0f, 136.0f), 12, 12, 6)))
      .child(gui::div()
                 .id("picker-color-hue")
                 .mt(12)
                 .w(kFieldW)
                 .h(16)
                 .rounded(8)
                 .relative()
                 .child(gui::div().absolute().inset(0).rounded(8).overflow_hidden().child(std::move(strip).size_full()))
                 .child(knob(std::clamp(hsv[0] / 360 * kFieldW - 5, 0.0f, 238.0f), -2, 10, 20, 4)
                            .bg(rgba_of(hsv_to_rgb({hsv[0], 1, 1})))))
      .child(gui::div()
                 .mt(12)
                 .flex()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(gui::div()
                            .id("picker-color-preview")
                            .w(28)
                            .h(28)
                            .flex_shrink_0()
                            .rounded(8)
                            .bg(rgba_of(hsv_to_rgb(hsv)))
                            .border(1)
                            .border_color(is_bright(hex) ? gui::rgba(0xC8C8C8FF) : p.separator()))
                 .child(std::move(hex_box))
                 .child(gui::div().flex_1())
                 .child(popover_button("picker-color-cancel", "common-cancel", false, p, PickerAction::Tag::CustomColorCancel, cx))
                 .child(popover_button("picker-color-ok", "common-done", true, p, PickerAction::Tag::CustomColorDone, cx)));
}

}  // namespace pivra::shot_picker
