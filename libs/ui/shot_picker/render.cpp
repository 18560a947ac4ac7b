// The overlay: the frozen screen dimmed around the selection, the hint, the
// selection's frame, handles, size label and edge strips, the fixed-size
// check, the magnifier with its colour readout, and the colour chip of the
// edit stage. Built anew on every frame from the view's state.

#include <cmath>
#include <span>
#include <vector>

#include <QImage>
#include <fmt/format.h>

#include "gui/text.h"
#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/annotate/panels.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;

constexpr float kMagnifier = 120;  // the magnifier's side, in points and pixels
constexpr float kHandle = 8;       // the side of a selection handle

gui::Element box(float x, float y, float w, float h) {
  return gui::div().absolute().left(x).top(y).w(std::max(w, 0.0f)).h(std::max(h, 0.0f));
}

// A piece of a still that covers the whole element, cut to a rectangle.
gui::Element image_cut(const std::shared_ptr<const gui::RenderImage>& image, gui::Bounds r, gui::Size element) {
  auto cut = box(r.left(), r.top(), r.size.width, r.size.height).overflow_hidden();
  if (image) cut.child(gui::img(image).absolute().left(-r.left()).top(-r.top()).w(element.width).h(element.height));
  return cut;
}

// Pixels of the still as an opaque image, drawn without blending.
std::shared_ptr<const gui::RenderImage> opaque_image(const std::vector<std::uint8_t>& bgra, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    std::copy_n(bgra.data() + std::size_t(y) * width * 4, std::size_t(width) * 4, image.scanLine(y));
  return gui::RenderImage::from_qimage(std::move(image));
}

std::string hint_text(const ShotAreaPickerView& v, std::optional<settings::TranslateLang> lang) {
  if (v.annotate.tool != shot_picker_annotate::kNoTool) return manager::t("shot-picker-annotate-hint");
  if (v.active_edge != SelectionEdge::None && !v.edge_dragging) return manager::t("shot-picker-edge-hint");
  if (v.fixed_editor) return manager::t("shot-picker-fixed-hint");
  switch (v.purpose) {
    case PickerPurpose::Area: return manager::t("shot-picker-hint");
    case PickerPurpose::Ocr:
    case PickerPurpose::TextToClipboard: return manager::t("shot-picker-ocr-hint");
    case PickerPurpose::Translate: {
      static constexpr const char* kLangs[] = {"shot-lang-zh-hans", "shot-lang-en", "shot-lang-ja", "shot-lang-ko",
                                               "shot-lang-zh-hant"};
      const std::uint8_t target = shot_dwell::resolve_translate_target(lang);
      return manager::t_with_display("shot-picker-translate-hint", "lang", manager::t(kLangs[target % 5]));
    }
    case PickerPurpose::Barcodes: return manager::t("shot-picker-qr-hint");
    case PickerPurpose::Scrolling:
      return manager::t(v.scroll_locked ? "shot-picker-scroll-locked" : "shot-picker-scroll-hint");
    case PickerPurpose::AnnotateAppend: break;
  }
  return manager::t("shot-picker-append-banner");
}

constexpr float kHintPadX = 14, kHintPadY = 8, kHintTextSize = 12;
constexpr float kHintMargin = 24;  // from the display's edges
constexpr float kSizeLabelPadX = 8, kSizeLabelPadY = 3, kSizeLabelTextSize = 11;

gui::Size text_size_of(const std::string& text, float size, std::string family = {}) {
  gui::ResolvedText style;
  style.family = std::move(family);
  style.size = size;
  style.white_space = gui::WhiteSpace::NoWrap;
  return gui::TextLayout::create(text, style, std::nullopt)->size();
}

// Where the hint of `hint` size goes: the display's top left corner, else
// the first other corner (bottom left, top right, bottom right) where it
// covers none of `labels` (the selection's size label, the colour chip, the
// magnifier) nor the selection; else the first that covers no label; the top
// left when every corner is taken.
gui::Point hint_origin(gui::Size view, gui::Size hint, std::span<const gui::Bounds> labels,
                       std::optional<gui::Bounds> selection) {
  constexpr float kClearance = 4;
  const float right = std::max(view.width - kHintMargin - hint.width, kHintMargin);
  const float bottom = std::max(view.height - kHintMargin - hint.height, kHintMargin);
  const gui::Point corners[] = {{kHintMargin, kHintMargin}, {kHintMargin, bottom}, {right, kHintMargin}, {right, bottom}};
  const auto clear_of_labels = [&](const gui::Bounds& at) {
    return std::ranges::none_of(labels, [&](const gui::Bounds& b) {
      return at.overlaps({{b.left() - kClearance, b.top() - kClearance},
                           {b.size.width + 2 * kClearance, b.size.height + 2 * kClearance}});
    });
  };
  for (const gui::Point& c : corners)
    if (clear_of_labels({c, hint}) && !(selection && gui::Bounds{c, hint}.overlaps(*selection))) return c;
  for (const gui::Point& c : corners)
    if (clear_of_labels({c, hint})) return c;
  return corners[0];
}

// The hint; an annotation append is told in the accent colour, framed in it
// (on the surface colour, readable over any screen), centred at the top.
gui::Element hint(const ShotAreaPickerView& v, const PickerPalette& p, std::optional<settings::TranslateLang> lang,
                  gui::Size view, std::span<const gui::Bounds> labels, std::optional<gui::Bounds> selection) {
  const bool append = v.purpose == PickerPurpose::AnnotateAppend;
  const std::string text = hint_text(v, lang);
  auto pill = gui::div()
                  .id("shot-picker-hint")
                  .py(kHintPadY)
                  .px(kHintPadX)
                  .rounded(8)
                  .bg(p.surface())
                  .child(gui::text(text).text_size(kHintTextSize).whitespace_nowrap().text_color(append ? p.accent() : p.text()));
  if (append) pill.border(1).border_color(p.accent());
  if (!append) {
    const gui::Size measured = text_size_of(text, kHintTextSize);
    const gui::Point at =
        hint_origin(view, {measured.width + 2 * kHintPadX, measured.height + 2 * kHintPadY}, labels, selection);
    return gui::div().absolute().top(at.y).left(at.x).child(std::move(pill));
  }
  return gui::div().absolute().top(20).left(0).right(0).flex().flex_row().justify_center().child(std::move(pill));
}

// The eight handles: the corners, then the middles of the edges.
void add_handles(gui::Element& root, gui::Bounds r, const PickerPalette& p) {
  const float xs[] = {r.left(), r.right(), r.left(), r.right(), r.center().x, r.center().x, r.left(), r.right()};
  const float ys[] = {r.top(), r.top(), r.bottom(), r.bottom(), r.top(), r.bottom(), r.center().y, r.center().y};
  for (int i = 0; i < 8; ++i)
    root.child(box(xs[i] - kHandle / 2, ys[i] - kHandle / 2, kHandle, kHandle)
                   .id(fmt::format("shot-picker-handle-{}", i))
                   .bg(gui::white())
                   .border(1)
                   .border_color(p.accent()));
}

// The colour readout of the magnifier: swatch, value, hint.
gui::Element color_chip(std::array<std::uint8_t, 3> c, ColorFormat format, bool copied, const PickerPalette& p) {
  return gui::div()
      .id("shot-picker-color-chip")
      .flex()
      .flex_row()
      .items_center()
      .gap(6)
      .py(2)
      .px(6)
      .rounded(4)
      .bg(p.surface())
      .child(gui::div().w(10).h(10).rounded(2).border(1).border_color(p.border()).bg(
          gui::Rgba{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1}))
      .child(gui::text(format_color_value(format, c[0], c[1], c[2]))
                 .font_family(pickers::kMonoFamily)
                 .text_size(10)
                 .text_color(p.text()))
      .child(gui::text(manager::t(copied ? "shot-picker-color-copied" : "shot-picker-color-hint"))
                 .text_size(10)
                 .text_color(copied ? p.success() : p.text_secondary()));
}

bool copied_recently(const std::optional<std::chrono::steady_clock::time_point>& at, std::chrono::milliseconds span) {
  if (!at) return false;
  const auto now = std::chrono::steady_clock::now();
  return *at > now || now - *at < span;
}

// The magnifier's group beside the pointer (the lens, its position and the
// colour chip under it), on the side of the pointer the display has room on.
gui::Bounds magnifier_box(gui::Point probe, gui::Size size, bool with_color) {
  const float extra = with_color ? 78 : 30;
  const float left = std::max(probe.x + 176 <= size.width ? probe.x + 20 : probe.x - 168, 4.0f);
  const float top =
      std::max(probe.y + 20 + kMagnifier + extra + 16 <= size.height ? probe.y + 20 : probe.y - kMagnifier - extra - 8,
               4.0f);
  // The chip under the lens may be wider than the lens; the group centres it.
  constexpr float kWidest = 170;
  return {{left - (kWidest - kMagnifier) / 2, top}, {kWidest, kMagnifier + extra}};
}

gui::Element magnifier(const ShotAreaPickerView& v, gui::Point probe, gui::Size size, const PickerPalette& p) {
  const auto zoom = magnifier_pixels(*v.frozen_bgra, v.frozen_width, v.frozen_height, size, probe);
  const auto color = v.color_under_point(size, probe);
  const gui::Bounds place = magnifier_box(probe, size, color.has_value());
  const float left = place.left() + (place.size.width - kMagnifier) / 2, top = place.top();
  auto lens = gui::div().relative().w(kMagnifier).h(kMagnifier);
  if (zoom)
    lens.child(gui::div().absolute().inset(0).rounded_full().overflow_hidden().child(
        gui::img(opaque_image(*zoom, int(kMagnifier), int(kMagnifier))).size_full()));
  lens.child(gui::div().absolute().inset(0).rounded_full().border(2).border_color(gui::Rgba{1, 1, 1, 0.9f}))
      .child(box(60, 0, 1, kMagnifier).bg(gui::Rgba{1, 1, 1, 0.8f}))
      .child(box(0, 60, kMagnifier, 1).bg(gui::Rgba{1, 1, 1, 0.8f}));
  auto group = gui::div()
                   .id("shot-picker-magnifier")
                   .absolute()
                   .left(left)
                   .top(top)
                   .flex()
                   .flex_col()
                   .items_center()
                   .gap(4)
                   .child(std::move(lens))
                   .child(gui::div()
                              .py(2)
                              .px(6)
                              .rounded(4)
                              .bg(p.surface())
                              .child(gui::text(fmt::format("{}, {}", std::lround(probe.x), std::lround(probe.y)))
                                         .font_family(pickers::kMonoFamily)
                                         .text_size(10)
                                         .text_color(p.text())));
  if (color) group.child(color_chip(*color, v.color_format, copied_recently(v.copied_at, 1200ms), p));
  return group;
}

// The colour under the pointer beside the selection in the edit stage.
constexpr float kSelectionChipWidth = 132, kSelectionChipHeight = 24;

// Above the selection's right end, else under it, else inside its top.
// The top of a piece shown over the selection's top edge (its size, the
// colour under the pointer): where the edit toolbar lies above a selection
// that reaches the display's bottom (a 720-point screen, a 1366 x 768 one
// with a tall area), over the piece's place, the piece goes inside the
// selection's top instead of under the toolbar.
float clear_of_edit_toolbar(gui::Bounds piece, gui::Bounds sel, gui::Size view) {
  const gui::Bounds covered = gui::Bounds{toolbar_origin(sel, view), toolbar_size()}.intersect(piece);
  return covered.size.width > 0 && covered.size.height > 0 ? sel.top() + 4 : piece.top();
}

gui::Point selection_chip_origin(gui::Bounds r, gui::Size size) {
  const float left =
      std::min(std::max(r.right() - kSelectionChipWidth, 4.0f), std::max(size.width - kSelectionChipWidth, 4.0f));
  float top = r.top() - 30;
  if (top < 4)
    top = r.bottom() + 30 <= size.height - 4 ? r.bottom() + 6
                                              : std::clamp(r.top() - 30, 4.0f, std::max(size.height - 28, 4.0f));
  // The chip shows in the edit stage alone, with the toolbar.
  return {left, clear_of_edit_toolbar({{left, top}, {kSelectionChipWidth, kSelectionChipHeight}}, r, size)};
}

gui::Element selection_color_chip(std::array<std::uint8_t, 3> c, gui::Bounds r, gui::Size size, bool copied,
                                  const PickerPalette& p) {
  const gui::Point at = selection_chip_origin(r, size);
  return gui::div()
      .id("shot-picker-selection-color")
      .absolute()
      .left(at.x)
      .top(at.y)
      .h(kSelectionChipHeight)
      .px(6)
      .rounded(6)
      .bg(p.surface())
      .border(1)
      .border_color(p.separator())
      .flex()
      .flex_row()
      .items_center()
      .gap(6)
      .shadow({gui::Rgba{0, 0, 0, 0.28f}, {0, 2}, 8, 0})
      .child(gui::div().w(12).h(12).rounded(3).border(1).border_color(p.border()).bg(
          gui::Rgba{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1}))
      .child(gui::text(format_color_value(ColorFormat::Hex, c[0], c[1], c[2]))
                 .font_family(pickers::kMonoFamily)
                 .text_size(11)
                 .text_color(p.text()))
      .child(gui::div()
                 .h(16)
                 .px(4)
                 .rounded(3)
                 .bg(p.hover_fill())
                 .flex()
                 .items_center()
                 .child(gui::text(copied ? manager::t("shot-picker-color-copied") : std::string("Tab"))
                            .font_family(pickers::kMonoFamily)
                            .text_size(10)
                            .text_color(copied ? p.success() : p.text_secondary())));
}

}  // namespace

gui::CursorStyle cursor_for(const ShotAreaPickerView& v, SelectionEdge hovered, bool annotating) {
  gui::CursorStyle c = gui::CursorStyle::Crosshair;
  if (v.annotate.tool == 9) c = gui::CursorStyle::IBeam;
  else if (annotating && hovered == SelectionEdge::None) c = gui::CursorStyle::Arrow;
  if (!annotating && !v.scroll_locked && !v.fixed_editor && hovered == SelectionEdge::None && v.annotate.tool != 9)
    return gui::CursorStyle::Crosshair;
  if (v.fixed_editor && !v.scroll_locked && hovered == SelectionEdge::None) c = gui::CursorStyle::PointingHand;
  switch (hovered) {
    case SelectionEdge::Left:
    case SelectionEdge::Right: return gui::CursorStyle::ResizeLeftRight;
    case SelectionEdge::Top:
    case SelectionEdge::Bottom: return gui::CursorStyle::ResizeUpDown;
    case SelectionEdge::None: return c;
    case SelectionEdge::TopLeft:
    case SelectionEdge::TopRight:
    case SelectionEdge::BottomLeft:
    case SelectionEdge::BottomRight: break;
  }
  return gui::CursorStyle::Move;
}

std::string format_color_value(ColorFormat format, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  switch (format) {
    case ColorFormat::Rgb: return fmt::format("rgb({}, {}, {})", r, g, b);
    case ColorFormat::Hex: return fmt::format("#{:02X}{:02X}{:02X}", r, g, b);
    case ColorFormat::Hsl: break;
  }
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
  const double l = (mx + mn) / 2;
  const double s = d == 0 ? 0 : d / (1 - std::fabs(2 * l - 1));
  double h = 0;
  if (d != 0) {
    if (mx == R) h = 60 * std::fmod((G - B) / d, 6.0);
    else if (mx == G) h = 60 * ((B - R) / d + 2);
    else h = 60 * ((R - G) / d + 4);
  }
  const long hue = ((std::lround(h) % 360) + 360) % 360;
  return fmt::format("hsl({}, {}%, {}%)", hue, std::lround(s * 100), std::lround(l * 100));
}

std::optional<std::vector<std::uint8_t>> magnifier_pixels(const std::vector<std::uint8_t>& bgra, std::uint32_t width,
                                                          std::uint32_t height, gui::Size view, gui::Point p) {
  if (!width || !height || bgra.size() < std::size_t(width) * height * 4) return std::nullopt;
  if (!(p.x >= 0 && p.y >= 0 && p.x < std::max(view.width, 1.0f) && p.y < std::max(view.height, 1.0f)))
    return std::nullopt;
  const double sx = std::max(width / std::max(double(view.width), 1.0), 1.0);
  const double sy = std::max(height / std::max(double(view.height), 1.0), 1.0);
  const double s = std::min({std::max(std::max(sx, sy) * 24, 1.0), double(width), double(height)});
  const double cx = std::clamp(p.x * sx - s / 2, 0.0, width - s), cy = std::clamp(p.y * sy - s / 2, 0.0, height - s);
  const int n = int(kMagnifier);
  std::vector<std::uint8_t> out(std::size_t(n) * n * 4);
  for (int j = 0; j < n; ++j) {
    const auto y = std::size_t(std::clamp(std::floor(cy + s * (j + 0.5) / n), 0.0, double(height - 1)));
    for (int i = 0; i < n; ++i) {
      const auto x = std::size_t(std::clamp(std::floor(cx + s * (i + 0.5) / n), 0.0, double(width - 1)));
      std::copy_n(bgra.data() + (y * width + x) * 4, 4, out.data() + (std::size_t(j) * n + i) * 4);
    }
  }
  return out;
}

gui::Element edge_strip(SelectionEdge edge, gui::Rgba color, gui::Bounds r, float t) {
  const float w = std::max(r.size.width, 1.0f), h = std::max(r.size.height, 1.0f);
  switch (edge) {
    case SelectionEdge::Left: return box(r.left() - t / 2, r.top(), t, h).bg(color);
    case SelectionEdge::Right: return box(r.right() - t / 2, r.top(), t, h).bg(color);
    case SelectionEdge::Top: return box(r.left(), r.top() - t / 2, w, t).bg(color);
    case SelectionEdge::Bottom: return box(r.left(), r.bottom() - t / 2, w, t).bg(color);
    case SelectionEdge::None:
    case SelectionEdge::TopLeft:
    case SelectionEdge::TopRight:
    case SelectionEdge::BottomLeft:
    case SelectionEdge::BottomRight: break;
  }
  return gui::div();
}

void ShotAreaPickerView::take_pending_area(gui::Size size, gui::Context<ShotAreaPickerView>& cx) {
  if (pending_area.kind == 2) return;
  const PendingArea a = pending_area;
  pending_area.kind = 2;
  const gui::Size d = display_points(size);
  const float mid_x = float(a.x) + float(a.width) / 2 - display_origin.x;
  const float mid_y = float(a.y) + float(a.height) / 2 - display_origin.y;
  if (!(mid_x >= 0 && mid_y >= 0 && mid_x < d.width && mid_y < d.height)) return;  // another display's
  const float rx = std::max(size.width, 1.0f) / d.width, ry = std::max(size.height, 1.0f) / d.height;
  anchor = gui::Point{(float(a.x) - display_origin.x) * rx, (float(a.y) - display_origin.y) * ry};
  current = gui::Point{anchor->x + float(a.width) * rx, anchor->y + float(a.height) * ry};
  selection_ready = true;
  placed = a.placed;
  if (a.kind == 1) {
    purpose = PickerPurpose::Scrolling;
    scroll_locked = true;
    dragging = false;
    const settings::CaptureArea area{a.x, a.y, a.width, a.height};
    cx.defer([s = app_state, area, a](gui::App& app) {
      windows::ops(app).open_shot_scroller(s, area, a.start, a.autoscroll, app);
    });
  }
  cx.notify();
}

std::vector<gui::Bounds> frame_ring(gui::Bounds area, float out) {
  const float x = area.left() - out, y = area.top() - out;
  const float w = area.size.width + 2 * out, h = area.size.height + 2 * out;
  return {{{x, y}, {w, out}}, {{x, y + h - out}, {w, out}}, {{x, y}, {out, h}}, {{x + w - out, y}, {out, h}}};
}

gui::Element ShotAreaPickerView::render(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  publish_dwell_letters();
  publish_escape_steps();
  tell_prompt_room(window, cx);
  sync_playback_presence(cx);
  if (hidden) return gui::div().id("shot-area-picker-closing");
  sync_playback_panel(window, cx);
  // The popover's hex field holds the keyboard while it is typed in.
  const bool hex_typing = annotate.popover_open() && annotate.hex_field.active;
  if (!scroll_locked || !activated)
    pickers::begin_picker_render(window, hex_typing ? annotate.hex_field.focus : focus, activated, app_state, cx);
  const PickerPalette p = picker_palette(app_state, cx);
  const gui::Size size = window.viewport_size();
  if (display_size.width <= 0) display_size = size;
  take_pending_area(size, cx);
  const state::AppState* st = app_state.read(cx);
  const std::optional<settings::TranslateLang> lang =
      st ? st->settings.screenshot.translate_target_lang : std::nullopt;

  const auto sel = selection_bounds();
  const bool annotating = is_annotating();
  const bool live_region = region && region->phase != RegionRecordState::Phase::Playback;

  // The edge (or corner) under the pointer, or the one the keys move.
  SelectionEdge hovered = SelectionEdge::None;
  const bool edges_frozen = capturing || (region && region->phase >= RegionRecordState::Phase::Recording);
  if (!edges_frozen) {
    if (active_edge != SelectionEdge::None) hovered = active_edge;
    else if (!dragging && pointer && sel && selection_ready) hovered = selection_handle_at(*pointer, *sel);
  }

  auto root = gui::div()
                  .id("shot-area-picker")
                  .size_full()
                  .relative()
                  .track_focus(focus)
                  .cursor(cursor_for(*this, hovered, annotating))
                  .capture_key_down(cx.listener<gui::KeyDownEvent>(&ShotAreaPickerView::key_down))
                  .on_key_up(cx.listener<gui::KeyUpEvent>(&ShotAreaPickerView::key_up))
                  .capture_any_mouse_down(cx.listener<gui::MouseDownEvent>(&ShotAreaPickerView::pointer_down))
                  .on_mouse_move(cx.listener<gui::MouseMoveEvent>(&ShotAreaPickerView::pointer_move))
                  .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(&ShotAreaPickerView::pointer_up))
                  .on_hover([self = cx.weak_entity()](bool inside, gui::Window& w, gui::App& a) {
                    if (inside) return;
                    (void)self.update(a, [&](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& c) {
                      v.pointer_left(w, c);
                    });
                  });
  // The playback panel shows the take on its own ground, not the screen.
  const bool frozen_shown = frozen && frozen_image && !capturing && !panel_mode;
  if (panel_mode) root.bg(p.background());
  else if (!frozen_shown && !capturing && !live_region) root.bg(gui::Rgba{0, 0, 0, 1.0f / 3});

  if (frozen_shown && !sel) {
    // Nothing selected: the whole still under the lighter dimming (grabbed so).
    root.child(x11_win::frozen_backdrop(*frozen, kPickerDim).id("shot-picker-dim"));
  }
  if (sel && !panel_mode) {
    const gui::Bounds r = *sel;
    const float x = r.left(), y = r.top(), w = r.size.width, h = r.size.height;
    const gui::Bounds pieces[] = {{{0, 0}, {size.width, std::max(y, 0.0f)}},
                                  {{0, y}, {std::max(x, 0.0f), std::max(h, 1.0f)}},
                                  {{x + w, y}, {std::max(size.width - x - w, 0.0f), std::max(h, 1.0f)}},
                                  {{0, y + h}, {size.width, std::max(size.height - y - h, 0.0f)}}};
    static constexpr const char* kPieceIds[] = {"shot-picker-dim-top", "shot-picker-dim-left", "shot-picker-dim-right",
                                                "shot-picker-dim-bottom"};
    const float dim = capturing || live_region ? kPickerDimLive : kPickerDimSelected;
    if (frozen_shown) {
      // The still shows as it is inside (unless the annotated picture covers
      // it); outside, the still grabbed pre-dimmed is cut around it, so
      // nothing blends per frame.
      refresh_annotated_preview(size);
      if (!annotate.annotated_preview && !region) root.child(image_cut(frozen_image, r, size).id("shot-picker-frozen"));
      const auto& predimmed = dim == kPickerDimSelected ? frozen_selected_dim : nullptr;
      for (int i = 0; i < 4; ++i) {
        auto piece = predimmed ? image_cut(predimmed, pieces[i], size)
                               : image_cut(frozen_image, pieces[i], size).child(
                                     gui::div().absolute().inset(0).bg(gui::Rgba{0, 0, 0, dim}));
        root.child(std::move(piece.id(kPieceIds[i])));
      }
    } else {
      for (int i = 0; i < 4; ++i)
        root.child(box(pieces[i].left(), pieces[i].top(), pieces[i].size.width, pieces[i].size.height)
                       .id(kPieceIds[i])
                       .bg(gui::Rgba{0, 0, 0, dim}));
    }
  }
  // Once a scrolling area is locked the page must show live (the user may
  // scroll it by hand, the capture reads it): without a compositing manager
  // the overlay's translucent pixels would paint it and the desktop black,
  // so the overlay shrinks to the frame around the area (to nothing on a
  // display without the area). A Wayland desktop always composites, and
  // shapes no window: a mask there would only stop the overlay repainting,
  // its old pictures (the hint, the magnifier) staying in the page.
  if (shows_page_through() && x11_win::native_window(window) && !x11_win::compositor_running()) {
    std::vector<gui::Bounds> frame_only{{{0, 0}, {1, 1}}};
    if (sel) frame_only = frame_ring(*sel, kLockedFrameOut);
    x11_win::cut_window_to(window, frame_only);
  }

  // What the picker shows beside the selection and the pointer, placed
  // first: the hint keeps clear of them.
  std::optional<gui::Bounds> size_label;
  std::string size_label_text;
  if (sel) {
    const gui::Bounds r = *sel;
    // While a capture reads the area the label stays out of it (over an
    // area at the display's top it would lie inside).
    const float label_top = std::max(r.top() - 26, 4.0f);
    const bool label_in_capture = capturing && label_top + 24 > r.top();
    if ((!region || region->phase < RegionRecordState::Phase::Recording) && !label_in_capture) {
      size_label_text =
          pickers::size_text(std::uint32_t(std::lround(r.size.width)), std::uint32_t(std::lround(r.size.height)));
      const gui::Size text = text_size_of(size_label_text, kSizeLabelTextSize, pickers::kMonoFamily);
      size_label = gui::Bounds{{r.left(), label_top},
                               {text.width + 2 * kSizeLabelPadX, text.height + 2 * kSizeLabelPadY}};
      if (annotating) size_label->origin.y = clear_of_edit_toolbar(*size_label, r, size);
    }
  }
  // The magnifier while choosing; the colour chip beside the selection in
  // the edit stage. Neither while the fixed-size editor or the preset
  // manager is up: the pointer is on their panel, not on the screen.
  const std::optional<gui::Point> probe = dragging && !moving ? current : pointer;
  const bool size_panel_up = fixed_editor || fixed_manager_open;
  const bool shows_magnifier = !annotating && annotate.tool == 12 && !scroll_locked && !dwell && !region &&
                               !size_panel_up && probe && frozen_bgra && !capturing && probe->x >= 0 && probe->y >= 0 &&
                               probe->x < std::max(size.width, 1.0f) && probe->y < std::max(size.height, 1.0f);
  std::optional<std::array<std::uint8_t, 3>> chip_color;
  if (sel && annotating && !annotate.text_edit && !size_panel_up && pointer) chip_color = color_under_point(size, *pointer);
  if (!region && !capturing) {
    std::vector<gui::Bounds> labels;
    if (size_label) labels.push_back(*size_label);
    if (shows_magnifier) labels.push_back(magnifier_box(*probe, size, color_under_point(size, *probe).has_value()));
    if (chip_color) labels.push_back({selection_chip_origin(*sel, size), {kSelectionChipWidth, kSelectionChipHeight}});
    root.child(hint(*this, p, lang, size, labels, panel_mode ? std::nullopt : sel));
  }

  if (sel) {
    const gui::Bounds r = *sel;
    // A recording's picture, frame and bar first: its drawing goes over them.
    if (region) render_region(root, r, window, p, cx);
    // The annotation over the frozen pixels, under the frame.
    render_annotation(root, r, window, p, cx);
    if (!region) {
      // Locked for scrolling, the frame goes round the area: its pixels are the capture's.
      const float out = shows_page_through() ? kLockedFrameOut : 0.0f;
      auto frame = box(r.left() - out, r.top() - out, std::max(r.size.width, 1.0f) + 2 * out,
                       std::max(r.size.height, 1.0f) + 2 * out)
                       .id("shot-picker-selection")
                       .border(2)
                       .border_color(p.accent());
      if (!capturing && !annotate.annotated_preview) frame.bg(gui::hsla(0.61687f, 1.0f, 0.67843f, 0.10196f));
      root.child(std::move(frame));
    }
    if (!shows_page_through() && !region && !dragging) add_handles(root, r, p);
    if (size_label)
      root.child(gui::div()
                     .id("shot-picker-size")
                     .absolute()
                     .left(size_label->left())
                     .top(size_label->top())
                     .py(kSizeLabelPadY)
                     .px(kSizeLabelPadX)
                     .rounded(6)
                     .bg(p.surface())
                     .child(gui::text(size_label_text)
                                .font_family(pickers::kMonoFamily)
                                .text_size(kSizeLabelTextSize)
                                .whitespace_nowrap()
                                .text_color(p.text())));
    if (hovered != SelectionEdge::None && hovered != active_edge)
      root.child(edge_strip(hovered, gui::Rgba{1, 1, 1, 0.8f}, r, 3).id("shot-picker-edge-hover"));
    if (active_edge != SelectionEdge::None)
      root.child(edge_strip(active_edge, p.accent(), r, 4).id("shot-picker-edge-active"));
    if ((placed || fixed_editor) && !capturing && !live_region && active_edge == SelectionEdge::None && !dragging) {
      const gui::Point b = confirm_button_origin(r, size);
      root.child(box(b.x, b.y, 32, 32)
                     .id("shot-fixed-check")
                     .rounded_full()
                     .bg(p.accent())
                     .flex()
                     .items_center()
                     .justify_center()
                     .cursor(gui::CursorStyle::PointingHand)
                     .shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 4}, 10, 0})
                     .on_mouse_down(gui::MouseButton::Left,
                                    cx.listener<gui::MouseDownEvent>([](ShotAreaPickerView& v, const gui::MouseDownEvent&,
                                                                        gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
                                      w.stop_propagation();
                                      v.confirm_selection(w, c);
                                    }))
                     .child(toolkit::icon(toolkit::Icon::Check, gui::white(), 16)));
    }
  }

  if (shows_magnifier) root.child(magnifier(*this, *probe, size, p));
  if (sel && annotating) root.child(edit_toolbar(*this, *sel, size, p, cx));
  if (dwell && !capturing) root.child(dwell_panel(*this, size, p, cx));
  if (chip_color) root.child(selection_color_chip(*chip_color, *sel, size, copied_recently(copied_at, 1200ms), p));
  if (annotate.popover_open() && !capturing) root.child(color_popover(*this, size, p, cx));
  if (fixed_editor && !capturing) root.child(fixed_editor_panel(*this, p, cx));
  if (fixed_manager_open && !capturing) root.child(fixed_manager_panel(*this, p, cx));
  if (panel_mode) render_playback_panel(root, size, p, cx);
  return root;
}

}  // namespace pivra::shot_picker

namespace pivra::shot_dwell {

std::uint8_t resolve_translate_target(std::optional<settings::TranslateLang> setting) {
  if (setting) return static_cast<std::uint8_t>(*setting);
  return manager::current_locale() == locale::zh_cn() ? 0 : 1;
}

}  // namespace pivra::shot_dwell
