// The b-roll inserts drawn over the stage's picture from the numbers the
// export's converter graph is written from (render/broll_place.h): the
// media's frame of the moment decoded by the preview's insert frames (a
// cover fit's part cut out before it is scaled, as the converter cuts it),
// drawn and turned by the painter into the place the file has it, in
// pixels of the picture (the produced video drawn smaller).

#include "ui/editor/stage/broll.h"

#include <cmath>

#include <QPainter>
#include <fmt/format.h>

#include "gui/doorbell.h"
#include "gui/paint.h"
#include "render/broll_place.h"
#include "render/output_timeline.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/stage/canvas_state.h"

namespace pivra::editor::stage {

namespace {

// One insert as the layer paints it, in the layer's coordinates.
struct Drawn {
  std::size_t index = 0;
  Image image;
  QRectF source;          // of the image: the part of the media shown
  gui::Point centre;      // of the shown part
  gui::Size size;         // of the shown part, unturned
  gui::Bounds bounds;     // what it covers, turned
  float rotation = 0;     // degrees, clockwise
  float opacity = 1;
};

gui::Task<void> repaint_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, gui::Doorbell decoded) {
  for (;;) {
    auto rung = decoded.wait();
    co_await rung;
    auto shown = async.update(self, [](EditorView&, Cx& cx) { cx.notify(); });
    if (!shown && shown.error() != gui::UpdateError::Unreadable) co_return;  // the view is gone
  }
}

BrollState& broll_state(EditorView& v, Cx& cx) {
  auto& held = v.canvas_state->stage_state->broll;
  if (!held) {
    held = std::make_shared<BrollState>();
    // A frame decoded repaints the stage: paused or scrubbing, nothing else would.
    const gui::Doorbell decoded;
    cx.spawn([decoded](gui::WeakEntity<EditorView> s, gui::AsyncApp a) {
        return repaint_task(std::move(s), std::move(a), decoded);
      }).detach();
    held->frames = std::make_unique<preview::InsertFrames>([decoded] { decoded.ring(); });
  }
  return *held;
}

broll_place::Look look_of(const broll::BrollSegment& b) {
  return {b.center[0], b.center[1], b.size, b.rotation, b.fit == broll::BrollFit::cover};
}

}  // namespace

bool brolls_settled(const EditorView& v) {
  const auto& held = v.canvas_state->stage_state->broll;
  return !held || held->frames->settled();
}

std::uint64_t picture_moment_ms(const EditorView& v) {
  if (!v.playing || !v.screen_frame() || !v.screen_frame_ms()) return v.playhead_ms;
  // Frames are timed on the session's clock, the edit from the first frame.
  const std::uint64_t epoch = v.media_epoch_ms();
  return *v.screen_frame_ms() > epoch ? *v.screen_frame_ms() - epoch : 0;
}

std::optional<gui::Element> broll_layer(EditorView& v, const project::EditDecision& edit, const Geometry& g,
                                        const EditorTheme& theme, Cx& cx) {
  if (!v.project || !v.project->bundle_dir) return std::nullopt;
  if (edit.brolls.empty() && !v.canvas_state->stage_state->broll) return std::nullopt;
  BrollState& st = broll_state(v, cx);
  const auto& canvas = v.project->manifest.canvas;
  const auto [W, H] =
      scene::output_size(canvas.width, canvas.height, v.export_settings().resolution, edit.bg.aspect);
  if (W == 0 || H == 0) return std::nullopt;
  // Layer pixels per pixel of the file.
  const float s = g.picture_w() / static_cast<float>(W);
  // Without clips, the whole recording, as the export takes it.
  const auto clips = scene::clips_or_whole(edit.clips, v.duration_ms);
  const double now_s = scene::output_ms_at(clips, picture_moment_ms(v)) / 1000.0;

  std::vector<preview::InsertAsk> asks;
  std::vector<std::size_t> of_ask;
  for (std::size_t i = 0; i < edit.brolls.size(); ++i) {
    const auto& b = edit.brolls[i];
    const asset::Asset* a = v.assets.find(b.asset_id);
    if (!a || a->kind == asset::AssetKind::audio) continue;
    const auto window = broll_place::output_window(clips, b.start_ms, b.end_ms);
    if (!window || !window->shows_at(now_s)) continue;
    const auto path = v.assets.absolute_path(*v.project->bundle_dir, b.asset_id);
    if (!path) continue;
    preview::InsertAsk ask;
    ask.key = b.id;
    ask.media = *path;
    ask.still = a->kind == asset::AssetKind::image;
    ask.time_ms = ask.still ? 0 : static_cast<std::uint64_t>(std::llround(broll_place::media_ms_at(*window, b.asset_in_ms, now_s)));
    ask.playing = v.playing;
    // Decoded at the size it is drawn, once its media's size is known.
    if (const auto known = st.sizes.find(b.id); known != st.sizes.end()) {
      ask.width = known->second.width;
      ask.height = known->second.height;
      ask.part = known->second.part;
    }
    asks.push_back(std::move(ask));
    of_ask.push_back(i);
  }
  // The sizes from the media sizes seen: the part shown, cut as the export
  // cuts it, scaled to its size at the layer's scale.
  std::vector<std::shared_ptr<const preview::InsertPicture>> pictures = st.frames->shown(asks);
  std::map<std::uint64_t, BrollState::Decoded> sizes;
  bool resized = false;
  for (std::size_t k = 0; k < asks.size(); ++k) {
    if (!pictures[k]) continue;
    const auto at = broll_place::place(look_of(edit.brolls[of_ask[k]]), W, H,
                                       {pictures[k]->media_width, pictures[k]->media_height});
    // In the window's device pixels: as sharp as the picture under it.
    BrollState::Decoded d;
    d.width = static_cast<std::uint32_t>(std::max(std::lround(at.shown.w * s * g.device_scale), 1L));
    d.height = static_cast<std::uint32_t>(std::max(std::lround(at.shown.h * s * g.device_scale), 1L));
    if (at.cut) d.part = media::PicturePart{at.part.x, at.part.y, at.part.w, at.part.h};
    if (asks[k].width != d.width || asks[k].height != d.height || asks[k].part != d.part) {
      asks[k].width = d.width;
      asks[k].height = d.height;
      asks[k].part = d.part;
      resized = true;
    }
    sizes[asks[k].key] = std::move(d);
  }
  if (resized) pictures = st.frames->shown(asks);
  st.sizes = std::move(sizes);

  std::vector<Drawn> drawn;
  std::map<std::uint64_t, std::pair<std::uint64_t, Image>> images;
  for (std::size_t k = 0; k < asks.size(); ++k) {
    const auto& p = pictures[k];
    if (!p || p->fitted.width == 0 || p->fitted.height == 0) continue;
    const auto& b = edit.brolls[of_ask[k]];
    // The picture as the painter takes it, made once per decoded frame.
    Image image;
    if (const auto kept = st.images.find(b.id); kept != st.images.end() && kept->second.first == p->id) {
      image = kept->second.second;
    } else {
      image = gui::RenderImage::from_bgra(static_cast<int>(p->width), static_cast<int>(p->height), p->pixels.data());
    }
    images[b.id] = {p->id, image};
    const auto at = broll_place::place(look_of(b), W, H, {p->media_width, p->media_height});
    // The part shown in the picture's pixels: the picture holds its part of
    // the media (or all of it, while the part is being decoded) at `fitted`.
    const media::PicturePart made = p->part.value_or(media::PicturePart{0, 0, p->media_width, p->media_height});
    if (made.width == 0 || made.height == 0) continue;
    const double fx = double(p->fitted.width) / made.width, fy = double(p->fitted.height) / made.height;
    Drawn d;
    d.index = of_ask[k];
    d.image = std::move(image);
    d.source = QRectF(p->fitted.x + (double(at.part.x) - made.x) * fx, p->fitted.y + (double(at.part.y) - made.y) * fy,
                      at.part.w * fx, at.part.h * fy);
    d.bounds = {{static_cast<float>(at.x) * s, static_cast<float>(at.y) * s},
                {static_cast<float>(at.bounds.w) * s, static_cast<float>(at.bounds.h) * s}};
    d.centre = {d.bounds.origin.x + d.bounds.size.width / 2, d.bounds.origin.y + d.bounds.size.height / 2};
    d.size = {static_cast<float>(at.shown.w) * s, static_cast<float>(at.shown.h) * s};
    d.rotation = at.turned ? at.rotation : 0;
    d.opacity = std::isnan(b.opacity) ? 0.0f : std::clamp(b.opacity, 0.0f, 1.0f);
    drawn.push_back(std::move(d));
  }
  st.images = std::move(images);
  if (drawn.empty()) return std::nullopt;

  std::uint64_t key = 0xCBF29CE484222325ull;
  // Through a signed integer: an insert standing off the left or top edge, or
  // turned back, has negative numbers.
  const auto bits = [](float f, float scale) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::lround(f * scale)));
  };
  for (const Drawn& d : drawn) {
    for (const std::uint64_t part : {d.image->id, bits(d.bounds.origin.x, 16), bits(d.bounds.origin.y, 16),
                                     bits(d.size.width, 16), bits(d.rotation, 100), bits(d.opacity, 1000)}) {
      key = (key ^ part) * 0x100000001B3ull;
    }
  }
  gui::Element layer = gui::div().id("stage-brolls").absolute().left(-g.margin).top(-g.margin).w(g.picture_w()).h(
      g.picture_h());
  layer.child(gui::canvas([drawn](gui::Bounds bounds, gui::CanvasPainter& painter) {
                QPainter& q = painter.qt();
                // Cut at the picture's edges as the file's frame cuts it.
                q.save();
                q.setClipRect(QRectF(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height),
                              Qt::IntersectClip);
                for (const Drawn& d : drawn) {
                  q.save();
                  q.setRenderHint(QPainter::SmoothPixmapTransform);
                  q.setOpacity(d.opacity);
                  q.translate(bounds.origin.x + d.centre.x, bounds.origin.y + d.centre.y);
                  if (d.rotation != 0) q.rotate(d.rotation);
                  q.drawImage(QRectF(-d.size.width / 2, -d.size.height / 2, d.size.width, d.size.height),
                              d.image->image, d.source);
                  q.restore();
                }
                q.restore();
              })
                  .paint_key(key)
                  .absolute()
                  .inset(0));
  for (const Drawn& d : drawn) {
    gui::Element hit = gui::div()
                           .id(fmt::format("broll-preview-{}", d.index))
                           .absolute()
                           .left(d.bounds.origin.x)
                           .top(d.bounds.origin.y)
                           .w(d.bounds.size.width)
                           .h(d.bounds.size.height)
                           .cursor(gui::CursorStyle::PointingHand)
                           .on_mouse_down(gui::MouseButton::Left,
                                          cx.listener<gui::MouseDownEvent>([i = d.index](EditorView& view,
                                                                                         const gui::MouseDownEvent&,
                                                                                         gui::Window& w, Cx& c) {
                                            press_broll_tile(view, i, c);
                                            w.stop_propagation();
                                          }));
    // The selected insert outlined, as overlays are while selected.
    if (v.selected_broll == d.index) hit.border(2).border_color(theme.accent);
    layer.child(std::move(hit));
  }
  return layer;
}

}  // namespace pivra::editor::stage
