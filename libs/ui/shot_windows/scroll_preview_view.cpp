#include "ui/shot_windows/scroll_preview_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "gui/placement.h"
#include "gui/task.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/shot_windows/wake_on.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"

namespace pivra::shot_scrolling {

namespace {
constexpr float kBox = 200, kMargin = 8, kVerticalWidth = 216;
}  // namespace

std::optional<gui::Bounds> grown_rows(const ShownPicture& before, const ShownPicture& now, gui::Point at,
                                      float box_width) {
  if (!before.image || !now.image || before.end != now.end || before.width != now.width) return std::nullopt;
  const QImage& a = before.image->image;
  const QImage& b = now.image->image;
  if (a.width() != b.width() || a.format() != b.format() || b.height() < a.height() || b.height() <= 0)
    return std::nullopt;
  // The first row the pictures do not share (the stitcher may redo its last
  // rows: a footer put back below the new ones).
  int first = 0;
  const auto bytes = std::size_t(a.width()) * std::size_t(a.depth() / 8);
  while (first < a.height() && std::memcmp(a.constScanLine(first), b.constScanLine(first), bytes) == 0) ++first;
  const float scale = now.height / float(b.height());
  const float top = at.y + float(first) * scale - now.end.y;
  return gui::Bounds{{at.x, std::floor(top)}, {box_width, std::ceil(at.y + now.height - now.end.y) - std::floor(top)}};
}

bool copy_unscaled(const QImage& picture, gui::Point end, float width, float height, QRgb ground, QImage& into) {
  if (picture.format() != QImage::Format_RGB32 ||
      (into.format() != QImage::Format_RGB32 && into.format() != QImage::Format_ARGB32_Premultiplied))
    return false;
  const double scale = into.devicePixelRatio();
  const auto whole = [scale](float points, long long* pixels) {
    const double v = double(points) * scale;
    *pixels = std::llround(v);
    return std::abs(v - double(*pixels)) < 1e-3;
  };
  long long w = 0, h = 0, ex = 0, ey = 0;
  if (!whole(width, &w) || !whole(height, &h) || !whole(end.x, &ex) || !whole(end.y, &ey) || w != picture.width() ||
      h != picture.height() || ex < 0 || ey < 0)
    return false;
  const int box_w = into.width(), box_h = into.height();
  const long long cols = std::clamp<long long>(w - ex, 0, box_w);
  for (int y = 0; y < box_h; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(into.scanLine(y));
    std::uint32_t* past = out;
    // As the painter copies it: Format_RGB32's fourth byte is 0xFF (the
    // screen's stills are made opaque), so the bytes go as they are.
    if (const long long sy = y + ey; sy < h) {
      std::memcpy(out, picture.constScanLine(int(sy)) + ex * 4, std::size_t(cols) * 4);
      past = out + cols;
    }
    std::fill(past, out + box_w, std::uint32_t(ground));
  }
  return true;
}

PreviewLayout preview_layout(const screenshot::ScrollArea& region, const gui::Bounds& screen, bool horizontal,
                             float extent) {
  const float rx = float(region.x), ry = float(region.y), rw = float(region.width), rh = float(region.height);
  const float sx = screen.origin.x, sy = screen.origin.y, sw = screen.size.width, sh = screen.size.height;
  const float k = std::max(extent, 1.0f);
  PreviewLayout out;
  float s = 1;
  if (horizontal) {
    const float avail = std::min(std::clamp(rw, 120.0f, 900.0f), std::max(sx + sw - kMargin - rx, 80.0f));
    s = std::min({avail / kBox, 120 / k, 1.0f});
    out.content_width = std::max(kBox * s, 1.0f);
    out.content_height = std::max(k * s, 1.0f);
    out.width = out.content_width + 2 * kFrame;
    out.x = std::min(std::max(rx, sx + kMargin), std::max(sx + sw - kMargin - out.width, sx + kMargin));
    // Under the area's bar (56 points) and a 12-point gap.
    const float below = ry + rh + 68;
    if (below + out.content_height + 2 * kFrame <= sy + sh - kMargin) {
      out.y = below;
      out.height = out.content_height + 2 * kFrame;
    } else {
      out.height = std::min(out.content_height + 2 * kFrame, std::max(rh, 48.0f));
      out.y = std::max(ry + rh - out.height, sy + kMargin);
    }
    return out;
  }
  const float maxh = std::clamp(sh - 16, 48.0f, 900.0f);
  const float right = rx + rw;
  const bool room_right = right + 12 + kVerticalWidth <= sx + sw - kMargin;
  if (room_right) s = std::min(std::max(maxh - 16, 32.0f) / k, 1.0f);
  else s = std::min(std::max(std::max(std::min(rh, maxh), 48.0f) - 16, 32.0f) / k, 1.0f);
  out.content_width = std::max(kBox * s, 1.0f);
  out.content_height = std::max(k * s, 1.0f);
  out.width = kVerticalWidth;
  out.height = out.content_height + 2 * kFrame;
  if (room_right) {
    out.x = right + 12;
    out.y = std::min(std::max(ry, sy + kMargin), std::max(sy + sh - kMargin - out.height, sy + kMargin));
  } else {
    out.x = std::max(right - kVerticalWidth, sx + kMargin);
    out.y = std::max(ry, sy + kMargin);
  }
  return out;
}

std::optional<PreviewLayout> clear_of_capture(const PreviewLayout& layout, const screenshot::ScrollArea& region,
                                              const gui::Bounds& screen) {
  const gui::Bounds area{{float(region.x), float(region.y)}, {float(region.width), float(region.height)}};
  // The bar 8 points beside the area, with room for a message it may grow by.
  constexpr float kBarWidth = 440, kBarBand = 8 + 96, kGap = 12;
  const gui::Bounds bar{gui::place_beside(area, {kBarWidth, kBarBand}, screen, 0), {kBarWidth, kBarBand}};
  const auto clear = [&](const PreviewLayout& l) {
    const gui::Bounds f{{l.x, l.y}, {l.width, l.height}};
    return !f.overlaps(area) && !f.overlaps(bar) && f.left() >= screen.left() && f.top() >= screen.top() &&
           f.right() <= screen.right() && f.bottom() <= screen.bottom();
  };
  const auto along = [&](float y, float height) {
    return std::clamp(y, screen.top() + kMargin, std::max(screen.bottom() - kMargin - height, screen.top() + kMargin));
  };
  const auto across = [&](float x, float width) {
    return std::clamp(x, screen.left() + kMargin, std::max(screen.right() - kMargin - width, screen.left() + kMargin));
  };
  // At full size first, then smaller: the places around the area (where it
  // was laid out, left of the area, right of the bar, above the area and
  // the bar, under both), the first one free of them and on the screen.
  for (const float scale : {1.0f, 0.75f, 0.5f}) {
    PreviewLayout sized = layout;
    sized.content_width = std::max(layout.content_width * scale, 1.0f);
    sized.content_height = std::max(layout.content_height * scale, 1.0f);
    sized.width = sized.content_width + (layout.width - layout.content_width);
    sized.height = sized.content_height + (layout.height - layout.content_height);
    PreviewLayout left = sized, beside_bar = sized, above = sized, below = sized;
    left.x = area.left() - kGap - sized.width;
    left.y = along(area.top(), sized.height);
    beside_bar.x = std::max(area.right(), bar.right()) + kGap;
    beside_bar.y = std::min(bar.top(), std::max(screen.bottom() - kMargin - sized.height, screen.top() + kMargin));
    above.x = below.x = across(area.left(), sized.width);
    above.y = std::min(area.top(), bar.top()) - kGap - sized.height;
    below.y = std::max(area.bottom(), bar.bottom()) + kGap;
    for (const PreviewLayout& l : {sized, left, beside_bar, above, below})
      if (clear(l)) return l;
  }
  return std::nullopt;
}

std::optional<PreviewLayout> preview_place(const screenshot::ScrollArea& region, const gui::Bounds& screen,
                                           bool horizontal) {
  return clear_of_capture(preview_layout(region, screen, horizontal, preview_extent(horizontal)), region, screen);
}

gui::Bounds screen_for(const screenshot::ScrollArea& region, const std::vector<gui::DisplayInfo>& displays) {
  const gui::Bounds area{{float(region.x), float(region.y)}, {float(region.width), float(region.height)}};
  if (const auto d = gui::display_of(area, displays)) return gui::work_area(*d);
  return {{0, 0}, {1440, 900}};
}

}  // namespace pivra::shot_scrolling

namespace pivra::shot_windows {

namespace {

using View = ShotScrollPreviewView;
using Cx = gui::Context<ShotScrollPreviewView>;

constexpr float kCorner = 10;  // the panel's corner radius, in points

// Clear of the area and its bar (opened only where there is such a place;
// laid out as it would be when the screens changed since).
shot_scrolling::PreviewLayout layout_now(const screenshot::ScrollArea& region, bool horizontal,
                                         const std::vector<gui::DisplayInfo>& displays) {
  const gui::Bounds screen = shot_scrolling::screen_for(region, displays);
  if (const auto placed = shot_scrolling::preview_place(region, screen, horizontal)) return *placed;
  return shot_scrolling::preview_layout(region, screen, horizontal, shot_scrolling::preview_extent(horizontal));
}

// The picture's drawn size and its scroll to the end, in points: at the
// box's width (its height for a horizontal capture), the newest rows (or
// columns) in view.
struct Fitted {
  float width = 0, height = 0;
  gui::Point end;
};
Fitted fitted(const shot_scrolling::PreviewLayout& l, std::uint32_t image_width, std::uint32_t image_height,
              bool horizontal) {
  float w = l.content_width, h = float(image_height) * l.content_width / float(image_width);
  if (horizontal) h = l.content_height, w = float(image_width) * l.content_height / float(image_height);
  return {w, h, {std::max(w - l.content_width, 0.0f), std::max(h - l.content_height, 0.0f)}};
}

// The picture in the box whose top-left is `at`, the same on the window and
// on the surface.
void draw_picture(gui::CanvasPainter& painter, const gui::RenderImage& image, gui::Point at, const Fitted& f) {
  painter.draw_image(image, {{at.x - f.end.x, at.y - f.end.y}, {f.width, f.height}});
}

// The picture box of a surface that holds the whole preview: the same
// pixels, seen as an image of their own.
QImage box_of(QImage& whole, const shot_scrolling::PreviewLayout& l) {
  const double scale = whole.devicePixelRatio();
  const auto px = [scale](float v) { return int(std::lround(double(v) * scale)); };
  const int inset = px(shot_scrolling::kFrame);
  const int w = std::clamp(px(l.content_width), 0, std::max(whole.width() - inset, 0));
  const int h = std::clamp(px(l.content_height), 0, std::max(whole.height() - inset, 0));
  QImage box(whole.bits() + qsizetype(inset) * whole.bytesPerLine() + qsizetype(inset) * 4, w, h,
             whole.bytesPerLine(), whole.format());
  box.setDevicePixelRatio(scale);
  return box;
}

// An opaque colour, `top` laid over `under` (the screen's depth has no
// alpha): the frame's border over the panel, as the window blends them.
QRgb opaque_over(gui::Rgba top, gui::Rgba under) {
  const auto mix = [&](float t, float u) {
    const float a = std::clamp(top.a, 0.0f, 1.0f);
    return int(std::lround(std::clamp(t * a + u * (1 - a), 0.0f, 1.0f) * 255));
  };
  return qRgb(mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b));
}

// The frame the window's tree draws (a rounded panel with a one-point
// border around the picture box), cut to the same outline as the window.
void paint_frame(QImage& whole, const pickers::ThemePalette& p) {
  const double scale = whole.devicePixelRatio();
  const auto px = [scale](float v) { return int(std::lround(double(v) * scale)); };
  const int w = whole.width(), h = whole.height(), line = std::max(px(1), 1);
  const auto fill = [&](const std::vector<x11_win::PictureSurface::Span>& rows, int dx, int dy, QRgb colour) {
    for (std::size_t y = 0; y < rows.size(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(whole.scanLine(int(y) + dy));
      std::fill_n(row + dx + rows[y].x, std::max(rows[y].width, 0), colour);
    }
  };
  const QRgb panel = opaque_over(p.panel().with_alpha(1), {});  // the panel itself, opaque
  fill(x11_win::PictureSurface::outline(w, h, px(kCorner)), 0, 0, opaque_over(p.border(), p.panel()));
  fill(x11_win::PictureSurface::outline(w - 2 * line, h - 2 * line, px(kCorner) - line), line, line, panel);
}

// The published picture drawn from its own bytes: the image keeps the
// picture alive until it is dropped (Qt calls the cleanup then).
std::shared_ptr<const gui::RenderImage> shown_in_place(std::shared_ptr<const screenshot::ScrollPreview> picture) {
  using Keep = std::shared_ptr<const screenshot::ScrollPreview>;
  const screenshot::ScrollPreview& p = *picture;
  auto keep = std::make_unique<Keep>(std::move(picture));
  // BGRA in memory on little-endian machines; screen pixels are opaque, and
  // an opaque format is drawn as it is, where Format_ARGB32 would be
  // converted whole (on Qt's thread pool) at every paint.
  QImage wrapped(p.pixels.data(), int(p.width), int(p.height), qsizetype(p.width) * 4, QImage::Format_RGB32,
                 [](void* info) { std::unique_ptr<Keep>(static_cast<Keep*>(info)); }, keep.get());
  (void)keep.release();  // owned by the image from here
  return gui::RenderImage::from_qimage(std::move(wrapped));
}

// The picture fitted into the box's pixels, the panel's colour past its
// end.
void draw_in_box(QImage& pixels, const gui::RenderImage& image, const Fitted& f,
                 const shot_scrolling::PreviewLayout& placed, bool horizontal, gui::Rgba ground) {
  // Drawn at its own size (the usual case), the picture is copied.
  if (shot_scrolling::copy_unscaled(image.image, f.end, f.width, f.height, qPremultiply(gui::qcolor(ground).rgba()),
                                    pixels))
    return;
  const gui::Bounds box{{0, 0}, {placed.content_width, placed.content_height}};
  gui::Bounds past = box;
  if (horizontal) past.origin.x = std::floor(f.width), past.size.width -= past.origin.x;
  else past.origin.y = std::floor(f.height), past.size.height -= past.origin.y;
  QPainter qt(&pixels);
  gui::CanvasPainter painter(qt);
  if (past.size.width > 0 && past.size.height > 0) {
    gui::Quad under;
    under.bounds = past;
    under.background = ground;
    qt.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fill_quad(under);
    qt.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  draw_picture(painter, image, box.origin, f);
}

}  // namespace

ShotScrollPreviewView::ShotScrollPreviewView(StateHandle state, screenshot::ScrollArea area,
                                             std::shared_ptr<screenshot::ScrollPreviewSlot> slot, bool along_x,
                                             Cx& cx)
    : app(std::move(state)), frame(std::move(slot)), region(area), horizontal(along_x) {
  wake_on(cx, published, [](View& v, Cx& c) {
    if (v.refresh_image() && !v.show_on_surface(c.app())) c.notify();
  });
  if (!frame) return;
  frame->watch([bell = published] { bell.ring(); });
  // A picture published before the watch is taken at the first frame.
  cx.on_release([](View& v, gui::App&) { v.frame->watch({}); });
}

gui::WindowOptions ShotScrollPreviewView::window_options(const screenshot::ScrollArea& region, bool horizontal,
                                                         const std::vector<gui::DisplayInfo>& displays) {
  const auto l = layout_now(region, horizontal, displays);
  gui::WindowOptions o = brand::own_popup_options(kTitle, {l.width, l.height});
  place_popup_at(o, {l.x, l.y}, displays);
  return o;
}

bool ShotScrollPreviewView::refresh_image() {
  if (!frame) return false;
  std::shared_ptr<const screenshot::ScrollPreview> p = frame->latest();
  if (!p || p->width == 0 || p->height == 0 || p->generation == stamp) return false;
  const std::uint64_t w = p->width, h = p->height;
  // A picture shorter than its size says is dropped, not shown.
  if (w > std::numeric_limits<std::size_t>::max() / 4 / h || p->pixels.size() < w * h * 4 ||
      w > std::uint64_t(std::numeric_limits<int>::max() / 4) || h > std::uint64_t(std::numeric_limits<int>::max()))
    return false;
  image = shown_in_place(p);
  stamp = p->generation;
  image_width = p->width;
  image_height = p->height;
  return true;
}

bool ShotScrollPreviewView::show_on_surface(gui::App& a) {
  if (!surface || !image || image_width == 0 || image_height == 0) return false;
  const Fitted f = fitted(placed, image_width, image_height, horizontal);
  scroll.set_offset(f.end);
  // The panel past the end of a picture shorter than the box, as the window
  // paints it (a plain fill over the cleared store); the picture covers the
  // rest of the last one.
  const gui::Rgba ground = shot_palette(app, a).panel();
  surface->show_written([&](QImage& whole) {
    if (!stands_alone) return draw_in_box(whole, *image, f, placed, horizontal, ground);
    QImage box = box_of(whole, placed);
    draw_in_box(box, *image, f, placed, horizontal, ground);
  });
  rendered_stamp = stamp;
  return true;
}

bool ShotScrollPreviewView::show_on_screen(gui::Window& window, gui::App& a) {
  const auto l = layout_now(region, horizontal, gui::displays());
  const gui::Size size{l.width, l.height};
  auto made = x11_win::PictureSurface::on_screen(
      {{{l.x, l.y}, size},
       window.qt_widget() ? window.qt_widget()->devicePixelRatioF() : 1.0,
       brand::own_window_title(kTitle),
       kTitle,
       kCorner,
       x11_win::window_captured(kTitle, 0, size.width, size.height, x11_win::capture_switch_values())});
  if (!made) return false;
  surface = std::move(made);
  placed = l;
  stands_alone = true;
  x11_win::set_capture_stand_in(window, surface->window_id());
  const pickers::ThemePalette& p = shot_palette(app, a);
  const bool picture = image && image_width > 0 && image_height > 0;
  surface->show_written([&](QImage& whole) {
    paint_frame(whole, p);
    QImage box = box_of(whole, placed);
    if (picture)
      draw_in_box(box, *image, fitted(placed, image_width, image_height, horizontal), placed, horizontal, p.panel());
    else
      box.fill(opaque_over(p.control(), p.panel()));  // the empty box, as the tree draws it
  });
  if (picture) rendered_stamp = stamp;
  return true;
}

void ShotScrollPreviewView::follow_on_screen(gui::Window& window, const shot_scrolling::PreviewLayout& l,
                                             gui::App& a) {
  if (!surface) return;  // not shown yet
  // Made again for a new place, or, when it cannot be, the framework
  // window shows the preview after all.
  if (l != placed && !show_on_screen(window, a)) {
    stands_alone = false, surface.reset(), placed = {};
    x11_win::set_capture_stand_in(window, 0);
    x11_win::show_past_window_manager(window);
  } else if (rendered_stamp != stamp) {
    (void)show_on_surface(a);
  }
}

void ShotScrollPreviewView::follow_in_window(gui::Window& window, const shot_scrolling::PreviewLayout& l, Cx& cx) {
  if (l != placed) {
    if (placed == shot_scrolling::PreviewLayout{}) {
      x11_win::set_window_level(window);
      x11_win::raise_window(window);  // over the area picker's overlay
    }
    placed = l;
    window.move_to({l.x, l.y});
    window.resize_to_content({l.width, l.height});
    surface.reset();  // made again for the new box
  }
  if (surface && !surface->sits_on(window)) surface.reset();
  // From the first picture on, when the window is shown: before, the box's
  // plain fill is all there is.
  bool made = false;
  if (!surface && image && window.exposed()) {
    surface = x11_win::PictureSurface::over(
        window, {{shot_scrolling::kFrame, shot_scrolling::kFrame}, {l.content_width, l.content_height}});
    made = bool(surface);
  }
  if (!surface)
    rendered_stamp = stamp;  // the tree below draws it
  else if (made || rendered_stamp != stamp)
    (void)show_on_surface(cx.app());  // a frame made for another reason leaves the surface as it is
}

gui::Element ShotScrollPreviewView::render(gui::Window& window, Cx& cx) {
  const bool fresh = refresh_image();
  const auto l = layout_now(region, horizontal, gui::displays());
  if (stands_alone) {
    follow_on_screen(window, l, cx.app());
  } else {
    if (fresh) cx.notify();
    follow_in_window(window, l, cx);
  }
  const pickers::ThemePalette& p = shot_palette(app, cx.app());
  auto viewport = gui::div().id(kViewport).flex_none().w(l.content_width).h(l.content_height).overflow_hidden();
  if (image && image_width > 0 && image_height > 0 && !surface) {
    // Square corners: a rounded clip would send every pixel of the picture
    // through the anti-aliased span blender (on Qt's thread pool, woken for
    // every fill taller than about a hundred rows) instead of a plain copy.
    const Fitted f = fitted(l, image_width, image_height, horizontal);
    scroll.set_offset(f.end);
    const shot_scrolling::ShownPicture now{image, gui::paint_key_of(stamp, f.width, f.height, f.end.x, f.end.y),
                                           f.end, f.width, f.height};
    auto picture = gui::canvas([img = image, f](gui::Bounds b, gui::CanvasPainter& painter) {
      draw_picture(painter, *img, b.origin, f);
    });
    picture.id(kImage).size_full();
    // The canvas sits at the frame's inset; nothing draws past its bounds.
    const gui::Point at{shot_scrolling::kFrame, shot_scrolling::kFrame};
    if (const auto rows = shot_scrolling::grown_rows(shown, now, at, l.content_width))
      picture.paint_key(now.key, shown.key, {*rows}, 0);
    else
      picture.paint_key(now.key, 0);
    shown = now;
    viewport.child(std::move(picture));
  } else {
    // Square like the picture: a plain fill, no rasterised corners. Under
    // the surface it stays as it was: the window has nothing to repaint for
    // the pictures the surface shows.
    viewport.bg(p.control());
  }
  return gui::div()
      .id(kRoot)
      .size_full()
      .p(shot_scrolling::kFrame - 1)  // the border's point and the padding make the frame
      .rounded(kCorner)
      .bg(p.panel())
      .border(1)
      .border_color(p.border())
      .child(std::move(viewport));
}

}  // namespace pivra::shot_windows
