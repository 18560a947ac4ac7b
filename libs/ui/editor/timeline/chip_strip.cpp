// Painted runs of chips: what shows of each chip, the strips' pictures
// (kept between frames while the chips stay as they are: the playhead moves
// on every frame of playback, the chips seldom) and their presses.

#include "ui/editor/timeline/chip_strip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <list>
#include <map>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <fmt/format.h>

#include "gui/paint.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

// ---------------------------------------------------------------- what shows of a chip

namespace {

// Disjoint extents, by their left edge: what later chips of a row cover.
using Extents = std::map<float, float>;

void add_extent(Extents& m, float l, float r) {
  if (!(r > l)) return;
  auto it = m.upper_bound(l);
  if (it != m.begin() && std::prev(it)->second >= l) {
    --it;
    l = it->first;
    r = std::max(r, it->second);
    it = m.erase(it);
  }
  while (it != m.end() && it->first <= r) {
    r = std::max(r, it->second);
    it = m.erase(it);
  }
  m.emplace(l, r);
}

// The extent holding `x` (its left edge at or before it), if any.
const std::pair<const float, float>* holding(const Extents& m, float x) {
  auto it = m.upper_bound(x);
  if (it == m.begin()) return nullptr;
  --it;
  return it->second > x ? &*it : nullptr;
}

}  // namespace

namespace {

// The chips of one row with one corner radius, in the order of their left
// edges (clips, cues and most segment lists): walking back, each chip
// comes before all the cover met so far, which a stack of runs keeps in
// linear time rather than a map of extents.
bool one_sorted_row(std::span<const ChipCover> chips) {
  for (std::size_t i = 1; i < chips.size(); ++i)
    if (chips[i].row != chips[0].row || chips[i].radius != chips[0].radius || chips[i].left < chips[i - 1].left)
      return false;
  return true;
}

// The later chips' cover as disjoint runs, the nearest (leftmost) last: a
// chip added before them merges the runs it reaches, each once.
struct CoverRuns {
  std::vector<std::pair<float, float>> runs;
  bool any() const { return !runs.empty(); }
  float from() const { return runs.back().first; }
  float to() const { return runs.back().second; }
  void add_before(float l, float r) {
    if (!(r > l)) return;
    while (!runs.empty() && r >= runs.back().first) {
      r = std::max(r, runs.back().second);
      runs.pop_back();
    }
    runs.emplace_back(l, r);
  }
};

std::vector<Uncovered> uncovered_sorted(std::span<const ChipCover> chips) {
  std::vector<Uncovered> out(chips.size());
  CoverRuns covered, hiding;
  for (std::size_t i = chips.size(); i-- > 0;) {
    const ChipCover& c = chips[i];
    Uncovered& u = out[i];
    if (covered.any() && covered.from() <= c.left && covered.to() > c.left) {
      u.prefix = 0;
      u.rest_covered = covered.to() >= c.right;
    } else {
      const bool open = !covered.any() || covered.from() >= c.right;
      u.prefix = std::max(0.0f, (open ? c.right : covered.from()) - c.left);
      u.rest_covered = open || covered.to() >= c.right;
    }
    u.hidden = hiding.any() && hiding.from() <= c.left && hiding.to() > c.left && hiding.to() >= c.right;
    if (c.opaque) {
      covered.add_before(c.left, c.right);
      hiding.add_before(c.left + c.radius, c.right - c.radius);
    }
  }
  return out;
}

}  // namespace

std::vector<Uncovered> uncovered(std::span<const ChipCover> chips) {
  if (one_sorted_row(chips)) return uncovered_sorted(chips);
  std::vector<Uncovered> out(chips.size());
  // Per row: what the later chips cover, and where they hide what is under
  // them at every height (inside their rounded corners).
  std::map<int, std::pair<Extents, Extents>> rows;
  for (std::size_t i = chips.size(); i-- > 0;) {
    const ChipCover& c = chips[i];
    auto& [covered, hiding] = rows[c.row];
    if (const auto* at = holding(covered, c.left)) {
      out[i].prefix = 0;
      out[i].rest_covered = at->second >= c.right;
    } else {
      const auto next = covered.upper_bound(c.left);
      const bool open = next == covered.end() || next->first >= c.right;
      out[i].prefix = std::max(0.0f, (open ? c.right : next->first) - c.left);
      out[i].rest_covered = open || next->second >= c.right;
    }
    const auto* core = holding(hiding, c.left);
    out[i].hidden = core && core->second >= c.right;
    if (c.opaque) {
      add_extent(covered, c.left, c.right);
      add_extent(hiding, c.left + c.radius, c.right - c.radius);
    }
  }
  return out;
}

ChipPlace painted_place(ChipPlace place, const Uncovered& shown, float lane_px) {
  if (lane_px > 1 && shown.rest_covered && shown.prefix * lane_px < 1) place.width = shown.prefix;
  return place;
}

LaneWindow lane_window(const EditorView& v) {
  const gui::ScrollHandle& scroll = v.lanes_scroll;
  const float view = scroll.viewport().width;
  // The lanes' width at this zoom, as the panel lays them out in the scroller (inside its end padding).
  const float inner = view - kLanesEndPadding;
  const float lanes = std::max(lanes_zoom_factor(v.timeline_zoom) * inner, inner);
  if (view <= 1 || inner <= 1) return LaneWindow::none();
  const float offset = std::clamp(scroll.offset().x, 0.0f, std::max(lanes + kLanesEndPadding - view, 0.0f));
  const float margin = 0.25f * view;
  return {(offset - margin) / lanes, (offset + view + margin) / lanes};
}

std::vector<PlacedChip> ChipPlaces::take(const ChipsInView& view) {
  const LaneWindow& window = view.window;
  const auto right = [](const PlacedChip& c) { return c.place.left + c.place.width; };
  if (!in_order_) {
    in_order_ = std::adjacent_find(placed_.begin(), placed_.end(), [&](const PlacedChip& a, const PlacedChip& b) {
                  return b.place.left < a.place.left || right(b) < right(a);
                }) == placed_.end();
  }
  std::vector<PlacedChip> out;
  if (!*in_order_) {
    for (const PlacedChip& c : placed_)
      if (window.shows(c.place)) out.push_back(c);
    return out;
  }
  // The run of chips reaching into the window: from the first that ends in
  // it or past it to the last that starts before its end.
  const auto first = std::partition_point(placed_.begin(), placed_.end(),
                                          [&](const PlacedChip& c) { return right(c) < window.from; });
  const auto last =
      std::partition_point(first, placed_.end(), [&](const PlacedChip& c) { return c.place.left <= window.to; });
  if (!(view.thin_to_px > 1)) return {first, last};
  // Of those starting before the window, the last covers the others in it.
  const auto inside =
      std::partition_point(first, last, [&](const PlacedChip& c) { return c.place.left < window.from; });
  const auto from = inside == first ? first : inside - 1;
  if (view.keep && from != first) {
    const auto kept = std::lower_bound(first, from, *view.keep, [](const PlacedChip& c, std::size_t i) { return c.index < i; });
    if (kept != from && kept->index == *view.keep) out.push_back(*kept);
  }
  const auto column = [&](float x) { return std::floor(x * view.thin_to_px); };
  for (auto at = from; at != last;) {
    // The last chip starting in this one's pixel column.
    const float col = column(at->place.left);
    const auto next = std::partition_point(at, last, [&](const PlacedChip& c) { return column(c.place.left) <= col; });
    if (view.keep) {
      // The kept chip, where it is one of those passed over.
      const auto kept = std::lower_bound(at, next - 1, *view.keep,
                                         [](const PlacedChip& c, std::size_t i) { return c.index < i; });
      if (kept != next - 1 && kept->index == *view.keep) out.push_back(*kept);
    }
    out.push_back(*(next - 1));
    at = next;
  }
  return out;
}

// ---------------------------------------------------------------- presses

StripHit strip_hit(std::span<const PaintedChip> chips, ChipPlace run, gui::Bounds strip, float x) {
  if (!(run.width > 0) || !(strip.size.width > 0)) return {};
  const float scale = strip.size.width / run.width;
  for (std::size_t i = chips.size(); i-- > 0;) {
    const PaintedChip& c = chips[i];
    const float l = strip.left() + (c.place.left - run.left) * scale, r = l + c.place.width * scale;
    if (x < l || x >= r) continue;
    // The end handle lies over the start handle where the two meet.
    if (c.grips && x >= r - kHandleWidth) return {&c, DragEdge::End};
    if (c.grips && x < l + kHandleWidth) return {&c, DragEdge::Start};
    return {&c, DragEdge::Move};
  }
  return {};
}

// ---------------------------------------------------------------- pictures

namespace {

struct Hash {
  std::uint64_t h = 0xCBF29CE484222325ull;
  void add(std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  void add(float f) { add(std::uint64_t{std::bit_cast<std::uint32_t>(f)}); }
  void add(gui::Rgba c) {
    add(c.r);
    add(c.g);
    add(c.b);
    add(c.a);
  }
  void add(gui::Bounds b) {
    add(b.origin.x);
    add(b.origin.y);
    add(b.size.width);
    add(b.size.height);
  }
};

struct Run {
  std::vector<PaintedChip> chips;
  ChipPlace extent;
  StripLook look;
  std::uint64_t key = 0;  // of everything the picture shows
};

void fill_rounded(QPainter& p, const QRectF& r, float radius, gui::Rgba fill, gui::Rgba border) {
  const float limit = static_cast<float>(std::min(r.width(), r.height())) / 2;
  const float outer_r = std::min(radius, limit);
  QPainterPath outer;
  outer.addRoundedRect(r, outer_r, outer_r);
  if (fill.visible()) p.fillPath(outer, qcolor(fill));
  if (!border.visible() || r.width() <= 2 || r.height() <= 2) {
    if (border.visible()) p.fillPath(outer, qcolor(border));  // all border
    return;
  }
  const QRectF in = r.adjusted(1, 1, -1, -1);
  const float inner_r = std::max(outer_r - 1, 0.0f);
  QPainterPath ring = outer;
  ring.addRoundedRect(in, inner_r, inner_r);
  ring.setFillRule(Qt::OddEvenFill);
  p.fillPath(ring, qcolor(border));
}

// The run's chips drawn at `scale` px per fraction of the lane, `height` px tall, from (0, 0).
void draw_run(QPainter& p, const Run& run, float scale, float height) {
  const StripLook& look = run.look;
  for (const PaintedChip& c : run.chips) {
    const QRectF r((c.place.left - run.extent.left) * scale, 0, c.place.width * scale, height);
    fill_rounded(p, r, look.radius, c.fill, c.border);
    fill_waveform_bars(p, c.bars, look.bars, {static_cast<float>(r.left()), 0});
    if (c.grips) {
      // As the handles draw theirs: 2 px wide, 3 px in from each end.
      const float top = look.grip_inset, h = std::max(height - 2 * look.grip_inset, 0.0f);
      for (const double x : {r.left() + 3, r.right() - 5}) {
        QPainterPath grip;
        grip.addRoundedRect(QRectF(x, top, 2, h), 1, 1);
        p.fillPath(grip, qcolor(*c.grips));
      }
    }
  }
}

// The last strips' pictures, newest first, within a budget of pixels.
class StripPictures {
 public:
  const QImage& get(std::uint64_t key, int w, int h, const std::function<void(QPainter&)>& draw) {
    for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
      if (it->key != key || it->image.width() != w || it->image.height() != h) continue;
      pictures_.splice(pictures_.begin(), pictures_, it);
      return pictures_.front().image;
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      draw(p);
    }
    pixels_ += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    pictures_.push_front({key, std::move(image)});
    while (pictures_.size() > 1 && pixels_ > kBudget) {
      pixels_ -= static_cast<std::size_t>(pictures_.back().image.width()) * pictures_.back().image.height();
      pictures_.pop_back();
    }
    return pictures_.front().image;
  }

 private:
  // Some ten lanes of a wide window at twice the pixels.
  static constexpr std::size_t kBudget = 4'000'000;
  struct Picture {
    std::uint64_t key;
    QImage image;
  };
  std::list<Picture> pictures_;
  std::size_t pixels_ = 0;
};

void paint_run(const Run& run, gui::Bounds b, gui::CanvasPainter& painter) {
  QPainter& p = painter.qt();
  const float scale = b.size.width / std::max(run.extent.width, 1e-9f);
  const QPaintDevice* device = p.device();
  const double dpr = device ? device->devicePixelRatioF() : 1.0;
  // Snapped to device pixels, as boxes are.
  const double x = std::round(b.left() * dpr) / dpr, y = std::round(b.top() * dpr) / dpr;
  const int w = static_cast<int>(std::ceil(b.size.width * dpr)), h = static_cast<int>(std::ceil(b.size.height * dpr));
  if (w <= 0 || h <= 0) return;
  // A strip wider than the window (zoomed in far) is drawn as it is, not kept.
  if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > 1'000'000) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(x, y);
    draw_run(p, run, scale, b.size.height);
    p.restore();
    return;
  }
  Hash key;
  key.add(run.key);
  key.add(std::uint64_t{std::bit_cast<std::uint64_t>(dpr)});
  static thread_local StripPictures pictures;
  const QImage& image = pictures.get(key.h, w, h, [&](QPainter& ip) {
    ip.scale(dpr, dpr);
    draw_run(ip, run, scale, b.size.height);
  });
  p.drawImage(QRectF(x, y, w / dpr, h / dpr), image);
}

}  // namespace

// ---------------------------------------------------------------- the builder

LaneChips::LaneChips(gui::Element& lane, std::string id, StripLook look, std::shared_ptr<const StripActions> actions,
                     const EditorTheme& theme, Cx& cx, std::uint64_t salt, float lane_px)
    : lane_(lane),
      id_(std::move(id)),
      look_(look),
      actions_(std::move(actions)),
      theme_(theme),
      cx_(cx),
      salt_(salt),
      lane_px_(lane_px) {}

LaneChips::~LaneChips() { flush(); }

void LaneChips::element(gui::Element e) {
  flush();
  lane_.child(std::move(e));
}

void LaneChips::paint(PaintedChip chip) {
  if (lane_px_ > 1 && !run_.empty()) {
    // A sliver starting in the pixel of the sliver before it, alike: one chip, the later on top.
    PaintedChip& prev = run_.back();
    const float pixel = 1 / lane_px_;
    const bool slivers = chip.place.width <= pixel && prev.place.width <= 2 * pixel;
    if (slivers && prev.row == chip.row && prev.fill == chip.fill && prev.border == chip.border && !prev.grips &&
        !chip.grips && prev.bars.empty() && chip.bars.empty() && chip.place.left >= prev.place.left &&
        chip.place.left < prev.place.left + pixel) {
      const float right = std::max(prev.place.left + prev.place.width, chip.place.left + chip.place.width);
      prev.place.width = right - prev.place.left;
      prev.index = chip.index;
      extent_.width = std::max(extent_.width, right - extent_.left);
      return;
    }
  }
  const float l = chip.place.left, r = l + chip.place.width;
  // Touching within a hundredth of a pixel on a 4K lane: one run.
  constexpr float kTouch = 1e-6f;
  if (!run_.empty() && (run_.back().row != chip.row || l > extent_.left + extent_.width + kTouch ||
                        r < extent_.left - kTouch))
    flush();
  if (run_.empty()) {
    extent_ = chip.place;
  } else {
    const float left = std::min(extent_.left, l), right = std::max(extent_.left + extent_.width, r);
    extent_ = {left, right - left};
  }
  run_.push_back(std::move(chip));
}

void LaneChips::flush() {
  if (run_.empty()) return;
  auto run = std::make_shared<Run>();
  run->chips = std::move(run_);
  run_.clear();
  run->extent = extent_;
  run->look = look_;
  Hash key;
  key.add(salt_);
  key.add(look_.radius);
  key.add(look_.grip_inset);
  key.add(look_.bars);
  for (const PaintedChip& c : run->chips) {
    key.add(std::uint64_t{c.index});
    key.add(c.place.left - extent_.left);
    key.add(c.place.width);
    key.add(c.fill);
    key.add(c.border);
    key.add(std::uint64_t{c.grips.has_value()});
    if (c.grips) key.add(*c.grips);
    key.add(std::uint64_t{c.bars.size()});
    for (const gui::Bounds& b : c.bars) key.add(b);
  }
  run->key = key.h;

  // The strip's place in the lane, and where it was laid out (for its presses).
  const std::optional<ChipRow> row = run->chips.front().row;
  auto drawn = std::make_shared<gui::Bounds>();
  gui::Element strip = gui::canvas([run](gui::Bounds b, gui::CanvasPainter& p) { paint_run(*run, b, p); },
                                   [drawn](gui::Bounds b, gui::Window&, gui::App&) { *drawn = b; })
                           .paint_key(run->key)
                           .id(fmt::format("{}-{}", id_, run->chips.front().index))
                           .absolute()
                           .left(gui::Length::percent(extent_.left * 100))
                           .w(gui::Length::percent(extent_.width * 100))
                           .cursor(look_.cursor);
  if (row) strip.top(row->top).h(row->height);
  else strip.top(0).h_full();
  if (look_.opacity < 1) strip.opacity(look_.opacity);

  const std::shared_ptr<const StripActions>& act = actions_;
  if (act->left) {
    strip.on_mouse_down(gui::MouseButton::Left,
                        cx_.listener<gui::MouseDownEvent>([run, drawn, act](EditorView& v, const gui::MouseDownEvent& e,
                                                                            gui::Window& w, Cx& c) {
                          const StripHit hit = strip_hit(run->chips, run->extent, *drawn, e.position.x);
                          if (hit.chip) act->left(v, *hit.chip, hit.edge, e, w, c);
                        }));
  }
  if (act->right) {
    strip.on_mouse_down(gui::MouseButton::Right,
                        cx_.listener<gui::MouseDownEvent>([run, drawn, act](EditorView& v, const gui::MouseDownEvent& e,
                                                                            gui::Window& w, Cx& c) {
                          const StripHit hit = strip_hit(run->chips, run->extent, *drawn, e.position.x);
                          if (hit.chip) act->right(v, *hit.chip, e, w, c);
                        }));
  }
  if (act->tip) {
    // The tip of the chip under the pointer when the tip opens.
    strip.tooltip([run, drawn, act, self = cx_.weak_entity(), colors = theme_.tip_colors()](gui::Window& w,
                                                                                              gui::App& app) {
      const StripHit hit = strip_hit(run->chips, run->extent, *drawn, w.mouse_position().x);
      const auto view = self.upgrade();
      const EditorView* v = view ? view->read(app) : nullptr;
      if (!hit.chip || !v) return gui::AnyView{};
      const std::optional<std::string> text = act->tip(*v, hit.chip->index);
      return text ? toolkit::widgets::text_tip(*text, colors)(w, app) : gui::AnyView{};
    });
    // Each chip its own tip: moving onto the next one starts its tip afresh.
    strip.tooltip_part([run, drawn](gui::Point p) -> std::uint64_t {
      const StripHit hit = strip_hit(run->chips, run->extent, *drawn, p.x);
      return hit.chip ? hit.chip->index + 1 : 0;
    });
  }
  if (act->drag) act->drag(strip);
  lane_.child(std::move(strip));
}

}  // namespace pivra::editor
