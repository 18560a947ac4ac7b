// The stage's background picture: the export's own bake of the style, run
// on the background executor whenever the style's picture or the stage's
// size changes. One bake runs at a time; when it comes back the latest
// wanted picture is started next, so a slider dragged across its range
// bakes a handful of pictures rather than one per move. Until it arrives the
// stage shows the picture it held before (stretched to the new size), or
// the style's first colour when it held none.

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "render/background_bake.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

bool baked_fill(project::BackgroundFill fill) {
  using F = project::BackgroundFill;
  return fill == F::gradient || fill == F::wallpaper || fill == F::image;
}

namespace {

constexpr std::uint32_t kLongestBakeSide = 2560;

gui::Task<void> bake_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, BackgroundKey key) {
  auto work = async.background().run(
      [inputs = key.inputs, w = key.width, h = key.height] { return bg_bake::bake_background_rgba(inputs, w, h); });
  std::optional<bg_bake::Rgba> baked = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    State& st = *v.canvas_state->stage_state;
    st.background_baking.reset();
    ++st.backgrounds_baked;
    // A picture the stage has moved on from is dropped; the latest is baked next.
    if (baked && st.background_wanted == key) {
      if (!st.picture.set_background(key, baked->pixels.data(), baked->width, baked->height))
        diag::log("stage: background not uploaded");
    }
    if (st.background_wanted && st.background_wanted != st.picture.background_key()) {
      refresh_background(v, st.background_wanted->inputs, st.background_wanted->width, st.background_wanted->height,
                         cx);
    }
    cx.notify();
  });
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> background_bake_size(std::uint32_t w, std::uint32_t h) {
  w = std::max<std::uint32_t>(w, 1);
  h = std::max<std::uint32_t>(h, 1);
  const std::uint32_t longest = std::max(w, h);
  if (longest <= kLongestBakeSide) return {w, h};
  const double k = double(kLongestBakeSide) / longest;
  return {std::max<std::uint32_t>(std::uint32_t(std::lround(w * k)), 1),
          std::max<std::uint32_t>(std::uint32_t(std::lround(h * k)), 1)};
}

bool refresh_background(EditorView& v, const project::BackgroundStyle& style, std::uint32_t w, std::uint32_t h,
                        Cx& cx) {
  State& st = *v.canvas_state->stage_state;
  if (!baked_fill(style.fill) || w == 0 || h == 0) {
    st.background_wanted.reset();
    return false;
  }
  const auto [bw, bh] = background_bake_size(w, h);
  BackgroundKey key{bg_bake::bake_inputs(style), bw, bh};
  if (st.picture.background_key() == key) {
    st.background_wanted = std::move(key);
    return st.picture.holds_background();
  }
  st.background_wanted = key;
  if (!st.background_baking) {
    st.background_baking = key;
    cx.spawn([key = std::move(key)](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
        return bake_task(std::move(self), std::move(async), key);
      }).detach();
  }
  return st.picture.holds_background();
}

}  // namespace pivra::editor::stage
