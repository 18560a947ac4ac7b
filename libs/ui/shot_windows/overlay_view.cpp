#include "ui/shot_windows/overlay_view.h"

#include <algorithm>
#include <cmath>

#include "gui/drag_out.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/image.h"
#include "render/shot/effects_3d.h"
#include "ui/pickers/picker_common.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/theme.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/overlays.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_windows {

namespace {

using namespace std::chrono_literals;
using settings::ShotOverlayCorner;
using toolkit::Icon;

constexpr float kCardRadius = 12;
constexpr float kTallRatio = 1.4285715f;  // 10:7
constexpr std::uint32_t kPreviewCap = 2048;
constexpr std::uint32_t kBackdropWidth = 360;
constexpr std::uint32_t kAnnotateMaxHeight = 16384;

double pixel_scale(std::uint32_t pixels, double points) { return std::max(double(pixels) / std::max(points, 1.0), 1.0); }

// The native window off the screen at once, letting the pointer through.
void hide_now(gui::Window& window) {
  x11_win::hide_native_window(window);
  if (const std::uint32_t id = x11_win::native_window(window)) x11_win::set_input_transparent(id);
}

// Waits, then runs `step` while the application lives; twice with the two delays.
gui::Task<void> twice_later(gui::AsyncApp async, std::function<void(gui::App&)> first,
                            std::function<void(gui::App&)> second) {
  auto a = gui::sleep_for(32ms);
  co_await a;
  if (!async.update([&](gui::App& app) { first(app); })) co_return;
  auto b = gui::sleep_for(120ms);
  co_await b;
  (void)async.update([&](gui::App& app) { second(app); });
}

gui::Task<void> appear_task(gui::WeakEntity<ShotOverlayView> self, gui::AsyncApp async) {
  for (int i = 1; i <= 10; ++i) {
    auto step = gui::sleep_for(kAppearStep);
    co_await step;
    bool go_on = false;
    (void)async.update(self, [&](ShotOverlayView& v, gui::Context<ShotOverlayView>& cx) {
      if (v.closed) return;
      v.appear = float(i) / 10;
      cx.notify();
      go_on = true;
    });
    if (!go_on) co_return;
  }
}

gui::Task<void> auto_close_task(gui::WeakEntity<ShotOverlayView> self, gui::AsyncApp async, StateHandle app,
                                std::uint64_t id, std::chrono::milliseconds duration) {
  std::chrono::milliseconds elapsed{0};
  for (;;) {
    auto tick = gui::sleep_for(kAutoCloseTick);
    co_await tick;
    bool done = true;
    auto alive = async.update(self, [&](ShotOverlayView& v, gui::Context<ShotOverlayView>& cx) {
      if (v.closed) return;
      if (!v.hovered) elapsed += kAutoCloseTick;
      if (elapsed < duration) {
        done = false;
        cx.notify();
      } else {
        v.closed = true;
      }
    });
    if (!alive) co_return;
    if (done) break;
  }
  (void)async.update([&](gui::App& a) { windows::ops(a).close_shot_overlay_window(app, id, 2, a); });
}

// A button of the card's toolbar; one that shows its icon alone says what
// it does in a tip (`tip`).
gui::Element tool_button(const char* id, Icon icon, std::string label, const pickers::ThemePalette& p,
                         gui::Listener<gui::ClickEvent> on_click, std::string tip = {}) {
  auto button = gui::div()
                    .id(id)
                    .h(28)
                    .px(label.empty() ? 0 : 12)
                    .min_w(28)
                    .rounded(14)
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .gap(6)
                    .bg(gui::Rgba{0, 0, 0, 0.55f})
                    .hover([](gui::StyleRefinement& s) { s.bg(gui::Rgba{0, 0, 0, 0.75f}); })
                    .cursor_pointer()
                    .on_click(std::move(on_click))
                    .child(toolkit::icon(icon, gui::white(), 14));
  if (!label.empty()) button.child(gui::text(std::move(label)).text_size(12).font_weight(600).text_color(gui::white()));
  if (!tip.empty()) button.tooltip(toolkit::widgets::chip_tip(std::move(tip), shot_tip_colors(p)));
  return button;
}

}  // namespace

gui::Size overlay_thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
  const float s = std::min({200 / w, 140 / h, 1.0f});
  return {std::max(s * w, 24.0f), std::max(s * h, 24.0f)};
}

float overlay_card_height(std::uint32_t width, std::uint32_t height) {
  const gui::Size t = overlay_thumbnail_size(width, height);
  return (t.height + 0.5f < 96 || t.width + 0.5f < 176) ? 156 : t.height + 16;
}

float overlay_stack_step(std::uint32_t width, std::uint32_t height) { return overlay_card_height(width, height) + 10; }

OverlayPlace overlay_place(gui::Point centre, float height, float offset, ShotOverlayCorner corner,
                           const std::vector<gui::DisplayInfo>& displays, std::optional<gui::Bounds> bar,
                           std::span<const gui::Bounds> cards) {
  OverlayPlace place;
  gui::Bounds area = place.display_bounds;
  if (const auto d = gui::display_at(centre, displays)) {
    place.display = d->index;
    place.display_bounds = d->bounds;
    area = gui::work_area(*d);
  }
  const auto first = [&](gui::Bounds room) {
    return gui::Bounds{overlay_origin(room, corner, height, 0), {kOverlayWidth, height}};
  };
  place.origin =
      overlay_origin(gui::room_clear_of_all(area, first, bar, cards, kOverlayMargin), corner, height, offset);
  return place;
}

gui::Point overlay_origin(const gui::Bounds& d, ShotOverlayCorner corner, float height, float offset) {
  offset = std::max(offset, 0.0f);
  const bool left = corner == ShotOverlayCorner::top_left || corner == ShotOverlayCorner::bottom_left;
  const bool top = corner == ShotOverlayCorner::top_left || corner == ShotOverlayCorner::top_right;
  return {left ? d.left() + kOverlayMargin : d.right() - kOverlayWidth - kOverlayMargin,
          top ? d.top() + kOverlayMargin + offset : d.bottom() - height - kOverlayMargin - offset};
}

std::optional<OverlayPixels> overlay_preview_pixels(const state::ShotRecord& shot, bool retina_1x) {
  if (!shot.pixels || shot.pixels->size() < std::size_t(shot.width) * shot.height * 4 || !shot.width || !shot.height)
    return std::nullopt;
  OverlayPixels px;
  const double scale = pixel_scale(shot.width, shot.capture_rect.width);
  if (retina_1x && scale > 1.01) {
    auto one = screenshot::downscale_to_1x(*shot.pixels, shot.width, shot.height, scale);
    px = {std::move(one.pixels), one.width, one.height};
  } else {
    px = {*shot.pixels, shot.width, shot.height};
  }
  const std::uint32_t w = std::max(px.width, 1u), h = std::max(px.height, 1u);
  if (float(w) / float(h) + 0.02f < kTallRatio) {
    const auto rows = std::clamp<std::uint32_t>(std::uint32_t(std::lround(float(w) / kTallRatio)), 1, h);
    px.bgra.resize(std::size_t(w) * rows * 4);
    px.height = rows;
  }
  const std::uint32_t longer = std::max(px.width, px.height);
  if (longer > kPreviewCap) {
    auto small = screenshot::downscale_to_1x(px.bgra, px.width, px.height, double(longer) / kPreviewCap);
    px = {std::move(small.pixels), small.width, small.height};
  }
  return px;
}

OverlayPixels frosted_backdrop(const OverlayPixels& preview) {
  const std::uint32_t w = std::max(preview.width, 1u);
  const std::uint32_t tw = std::min(w, kBackdropWidth);
  const std::uint32_t th = std::max<std::uint32_t>(std::uint32_t(std::uint64_t(preview.height) * tw / w), 1);
  OverlayPixels out{preview.width > kBackdropWidth
                        ? screenshot::resize_triangle(preview.bgra, preview.width, preview.height, tw, th)
                        : preview.bgra,
                    preview.width > kBackdropWidth ? tw : preview.width,
                    preview.width > kBackdropWidth ? th : preview.height};
  // Three box passes each way stand for a Gaussian of sigma 12.
  for (int pass = 0; pass < 3; ++pass) {
    out.bgra = shot_3d::box_blur_pass(out.bgra, out.width, out.height, 12, shot_3d::BlurAxis::horizontal);
    out.bgra = shot_3d::box_blur_pass(out.bgra, out.width, out.height, 12, shot_3d::BlurAxis::vertical);
  }
  for (std::size_t i = 0; i + 3 < out.bgra.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c)
      out.bgra[i + c] = std::uint8_t(std::min(std::lround(float(out.bgra[i + c]) * 0.32f + 161.84f), 255L));
  return out;
}

ShotOverlayView::ShotOverlayView(StateHandle state, state::ShotRecord s, std::uint64_t overlay_id,
                                 gui::Context<ShotOverlayView>& cx)
    : shot(std::move(s)), app(std::move(state)), id(overlay_id) {
  const state::AppState* st = app.read(cx);
  const bool retina_1x = st && st->settings.screenshot.retina_1x;
  downscaled = retina_1x && pixel_scale(shot.width, shot.capture_rect.width) > 1.01;
  if (auto px = overlay_preview_pixels(shot, retina_1x)) {
    const OverlayPixels frosted = frosted_backdrop(*px);
    preview = gui::RenderImage::from_bgra(int(px->width), int(px->height), px->bgra.data());
    backdrop = gui::RenderImage::from_bgra(int(frosted.width), int(frosted.height), frosted.bgra.data());
  }
  cx.spawn([](gui::WeakEntity<ShotOverlayView> self, gui::AsyncApp async) {
      return appear_task(std::move(self), std::move(async));
    }).detach();
  if (st && st->settings.screenshot.overlay_auto_close_secs > 0) {
    const std::chrono::milliseconds duration{std::uint64_t(st->settings.screenshot.overlay_auto_close_secs) * 1000};
    cx.spawn([s = app, overlay_id, duration](gui::WeakEntity<ShotOverlayView> self, gui::AsyncApp async) {
        return auto_close_task(std::move(self), std::move(async), s, overlay_id, duration);
      }).detach();
  }
}

gui::WindowOptions ShotOverlayView::window_options(gui::Point centre, float stack_offset, std::uint32_t width,
                                                   std::uint32_t height, ShotOverlayCorner corner,
                                                   const std::vector<gui::DisplayInfo>& displays,
                                                   std::optional<gui::Bounds> bar,
                                                   std::span<const gui::Bounds> cards) {
  const float card = overlay_card_height(width, height);
  gui::WindowOptions o = brand::own_popup_options(kTitle, {kOverlayWidth, card});
  o.min_size = o.size;
  const OverlayPlace place = overlay_place(centre, card, stack_offset, corner, displays, bar, cards);
  o.display = place.display;
  o.origin = {place.origin.x - place.display_bounds.left(), place.origin.y - place.display_bounds.top()};
  return o;
}

void ShotOverlayView::hide_and_close(gui::Window& window, gui::Context<ShotOverlayView>& cx) {
  closed = true;
  hide_now(window);
  cx.notify();
  const StateHandle s = app;
  const std::uint64_t overlay = id;
  auto close = [s, overlay](gui::App& a) { windows::ops(a).close_shot_overlay_window(s, overlay, 2, a); };
  cx.app().foreground().spawn(twice_later(cx.app().to_async(), close, close)).detach();
}

void ShotOverlayView::on_pin(gui::Window&, gui::Context<ShotOverlayView>& cx) {
  cx.defer([s = app, copy = state::clone_shot_record(shot)](gui::App& a) mutable {
    windows::ops(a).open_shot_pin_session(s, std::move(copy), a);
  });
}

void ShotOverlayView::on_close(gui::Window& window, gui::Context<ShotOverlayView>& cx) { hide_and_close(window, cx); }

void ShotOverlayView::on_annotate(gui::Window& window, gui::Context<ShotOverlayView>& cx) {
  if (shot.height > kAnnotateMaxHeight) {
    cx.defer([s = app](gui::App& a) { windows::ops(a).open_shot_toast(s, manager::t("shot-annotate-too-tall"), a); });
    return;
  }
  closed = true;
  hide_now(window);
  x11_win::hide_shot_overlays(cx.app());
  cx.notify();
  const StateHandle s = app;
  const std::uint64_t overlay = id;
  auto open = [s, copy = state::clone_shot_record(shot)](gui::App& a) {
    windows::ops(a).open_shot_annotate(s, state::clone_shot_record(copy), a);
  };
  auto close = [s, overlay](gui::App& a) { windows::ops(a).close_shot_overlay_window(s, overlay, 2, a); };
  cx.app().foreground().spawn(twice_later(cx.app().to_async(), open, close)).detach();
}

void ShotOverlayView::on_copy(gui::Window&, gui::Context<ShotOverlayView>& cx) {
  windows::ops(cx.app()).spawn_shot_task(state::clone_shot_record(shot), true, cx.app());
}

void ShotOverlayView::ensure_saved_path(gui::Context<ShotOverlayView>& cx,
                                        std::function<void(const std::filesystem::path&, gui::App&)> then) {
  if (shot.path) {
    then(*shot.path, cx.app());
    return;
  }
  windows::ops(cx.app()).persist_shot(
      app, state::clone_shot_record(shot),
      [self = cx.weak_entity(), then = std::move(then)](std::optional<std::filesystem::path> saved, gui::App& a) {
        if (!saved) return;
        (void)self.update(a, [&](ShotOverlayView& v, gui::Context<ShotOverlayView>&) { v.shot.path = saved; });
        then(*saved, a);
      },
      cx.app());
}

void ShotOverlayView::on_save(gui::Window&, gui::Context<ShotOverlayView>& cx) {
  ensure_saved_path(cx, [s = app](const std::filesystem::path& path, gui::App& a) { windows::ops(a).reveal_file(s, path, a); });
}

gui::Element ShotOverlayView::render(gui::Window& window, gui::Context<ShotOverlayView>& cx) {
  if (!presented) {
    presented = true;
    x11_win::set_window_level(window);
  }
  x11_win::round_window_corners(window, kCardRadius);
  if (closed) return gui::div().id(kRoot).size_full();
  const pickers::ThemePalette& p = pickers::palette_of(app, cx);
  const gui::Size thumb = overlay_thumbnail_size(shot.width, shot.height);
  auto card = gui::div()
                  .id(kRoot)
                  .size_full()
                  .relative()
                  .rounded(kCardRadius)
                  .overflow_hidden()
                  .bg(p.panel())
                  .border(1)
                  .border_color(p.border())
                  .opacity(std::max(appear, 0.05f))
                  .on_hover([self = cx.weak_entity()](bool over, gui::Window&, gui::App& a) {
                    (void)self.update(a, [&](ShotOverlayView& v, gui::Context<ShotOverlayView>& c) {
                      if (v.hovered == over) return;
                      v.hovered = over;
                      c.notify();
                    });
                  })
                  .on_mouse_down(gui::MouseButton::Left,
                                 cx.listener<gui::MouseDownEvent>([](ShotOverlayView& v, const gui::MouseDownEvent&,
                                                                     gui::Window&, gui::Context<ShotOverlayView>&) {
                                   v.drag_armed = true;
                                 }))
                  .on_mouse_up(gui::MouseButton::Left,
                               cx.listener<gui::MouseUpEvent>([](ShotOverlayView& v, const gui::MouseUpEvent&,
                                                                 gui::Window&, gui::Context<ShotOverlayView>&) {
                                 v.drag_armed = false;
                               }))
                  .on_mouse_move(cx.listener<gui::MouseMoveEvent>(
                      [](ShotOverlayView& v, const gui::MouseMoveEvent& e, gui::Window& w,
                         gui::Context<ShotOverlayView>& c) {
                        if (!v.drag_armed || e.pressed_button != gui::MouseButton::Left) return;
                        v.drag_armed = false;
                        // The file drag runs its own loop: started once this update has ended,
                        // while the button is still held (a shot saved first comes too late).
                        if (!v.shot.path) {
                          v.ensure_saved_path(c, [](const std::filesystem::path&, gui::App&) {});
                          return;
                        }
                        c.defer([id = w.id(), file = *v.shot.path](gui::App& a) {
                          if (gui::Window* win = a.window(id.index, id.version)) (void)gui::begin_file_drag(*win, file);
                        });
                      }));
  if (hovered && backdrop) card.child(gui::img(backdrop).absolute().left(0).top(0).size_full().object_fit(gui::ObjectFit::Cover));
  if (preview)
    card.child(gui::div()
                   .absolute()
                   .left(0)
                   .top(0)
                   .size_full()
                   .flex()
                   .items_center()
                   .justify_center()
                   .child(gui::img(preview)
                              .id(kThumb)
                              .w(thumb.width)
                              .h(thumb.height)
                              .rounded(6)
                              .opacity(hovered ? 0.35f : 1.0f)));
  if (hovered) {
    auto on = [&](void (ShotOverlayView::*op)(gui::Window&, gui::Context<ShotOverlayView>&)) {
      return cx.listener<gui::ClickEvent>([op](ShotOverlayView& v, const gui::ClickEvent&, gui::Window& w,
                                               gui::Context<ShotOverlayView>& c) { (v.*op)(w, c); });
    };
    card.child(gui::div()
                   .id("shot-overlay-toolbar")
                   .absolute()
                   .left(0)
                   .top(0)
                   .size_full()
                   .p(8)
                   .flex_col()
                   .justify_between()
                   .child(gui::div()
                              .flex_row()
                              .justify_between()
                              .child(tool_button(kClose, Icon::X, "", p, on(&ShotOverlayView::on_close),
                                                 manager::t("common-close")))
                              .child(tool_button(kPin, Icon::PushPin, "", p, on(&ShotOverlayView::on_pin),
                                                 manager::t("shot-pin"))))
                   .child(gui::div()
                              .flex_row()
                              .justify_center()
                              .gap(8)
                              .child(tool_button(kAnnotate, Icon::PencilSimple, manager::t("shot-annotate"), p,
                                                 on(&ShotOverlayView::on_annotate)))
                              .child(tool_button(kCopy, Icon::Copy, manager::t("shot-copy"), p,
                                                 on(&ShotOverlayView::on_copy))))
                   .child(gui::div().flex_row().justify_end().child(
                       tool_button(kSave, Icon::DownloadSimple, manager::t("shot-save"), p, on(&ShotOverlayView::on_save)))));
  }
  (void)window;
  return card;
}

}  // namespace pivra::shot_windows
