#include "ui/toolkit/contrast.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "gui/window.h"

namespace pivra::toolkit::contrast {

namespace {

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float luminance(gui::Rgba c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }

// What the node's and its ancestors' opacities multiply its paint by; 0
// when one of them is not painted. (Animations are judged at rest.)
float paint_opacity(const gui::Node& n) {
  float o = 1;
  for (const gui::Node* p = &n; p; p = p->parent) {
    if (!p->style.visible) return 0;
    o *= p->style.opacity;
  }
  return o;
}

// The node's box as the clips of its ancestors leave it.
gui::Bounds visible_box(const gui::Node& n) {
  gui::Bounds b = n.bounds;
  for (const gui::Node* p = n.parent; p; p = p->parent) {
    const gui::Style& s = p->style;
    if (s.overflow_x != gui::Overflow::Visible || s.overflow_y != gui::Overflow::Visible) b = b.intersect(p->bounds);
  }
  return b;
}

bool holds(const gui::Bounds& b, gui::Point p) {
  return p.x >= b.left() && p.x < b.right() && p.y >= b.top() && p.y < b.bottom();
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || c == '\n' || c == '\t'; });
}

std::string id_of(const gui::Node& n) {
  for (const gui::Node* p = &n; p; p = p->parent)
    if (!p->id.empty()) return p->id;
  return {};
}

struct Layer {
  gui::Rgba color;  // with its alpha
};

// The backgrounds under `point` painted before `order[index]`, topmost first,
// down to the first opaque one or an image (whose pixels are not known here).
std::vector<Layer> layers_under(const std::vector<gui::Node*>& order, std::size_t index, gui::Point point) {
  std::vector<Layer> layers;
  for (std::size_t j = index; j-- > 0;) {
    const gui::Node& n = *order[j];
    if (n.kind == gui::NodeKind::Text || n.kind == gui::NodeKind::Svg) continue;
    if (!holds(visible_box(n), point)) continue;
    const float opacity = paint_opacity(n);
    if (opacity <= 0) continue;
    if (n.kind == gui::NodeKind::Img) break;
    if (!n.style.background || n.style.background->a <= 0) continue;
    const gui::Rgba bg = n.style.background->with_alpha(n.style.background->a * opacity);
    layers.push_back({bg});
    if (bg.a >= 0.999f) break;
  }
  return layers;
}

// The layers painted bottom up over `base`.
gui::Rgba composed(const std::vector<Layer>& layers, gui::Rgba base) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) base = over(it->color, base);
  return base;
}

}  // namespace

std::string describe(const LowContrast& low) {
  auto hex = [](gui::Rgba c) {
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
  };
  return fmt::format("\"{}\" ({}) is {} on {}, {:.2f}:1", low.text, low.id.empty() ? "no id" : low.id, hex(low.color),
                     hex(low.background), low.ratio);
}

float ratio(gui::Rgba a, gui::Rgba b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

gui::Rgba over(gui::Rgba top, gui::Rgba under, float opacity) {
  const float a = std::clamp(top.a * opacity, 0.0f, 1.0f);
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1.0f};
}

std::vector<LowContrast> low_contrast_texts(const gui::Tree& tree, float minimum) {
  std::vector<LowContrast> out;
  const std::vector<gui::Node*>& order = tree.paint_order();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const gui::Node& n = *order[i];
    if (n.kind != gui::NodeKind::Text || blank(n.text)) continue;
    const gui::Bounds box = visible_box(n);
    if (box.size.width < 1 || box.size.height < 1) continue;
    const float opacity = paint_opacity(n);
    if (opacity <= 0 || n.text_style.color.a <= 0) continue;
    const std::vector<Layer> layers = layers_under(order, i, box.center());
    const bool opaque = !layers.empty() && layers.back().color.a >= 0.999f;
    // Over a stack that is not opaque: the worse of black and white below.
    std::vector<gui::Rgba> grounds;
    if (opaque) {
      grounds.push_back(composed(layers, layers.back().color));
    } else {
      float through = 1;
      for (const Layer& l : layers) through *= 1 - l.color.a;
      if (through > 0.5f) continue;  // mostly an image or whatever lies below the window
      grounds = {composed(layers, gui::Rgba{0, 0, 0, 1}), composed(layers, gui::Rgba{1, 1, 1, 1})};
    }
    for (const gui::Rgba ground : grounds) {
      const gui::Rgba seen = over(n.text_style.color, ground, opacity);
      const float r = ratio(seen, ground);
      if (r >= minimum) continue;
      out.push_back({id_of(n), n.text, seen, ground, r});
      break;
    }
  }
  return out;
}

void check_every_frame(std::function<void(const gui::Window&, const LowContrast&)> report) {
  gui::set_frame_inspector([report = std::move(report)](const gui::Window& window, const gui::Tree& tree) {
    if (tree.animating()) return;  // its last frame, at rest, is judged
    for (const LowContrast& low : low_contrast_texts(tree)) report(window, low);
  });
}

}  // namespace pivra::toolkit::contrast
