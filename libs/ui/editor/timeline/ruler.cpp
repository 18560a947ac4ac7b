// The ruler over the lanes: time labels at a step that suits the length,
// the grid lines that continue its ticks through the lanes, and the
// playhead's dot and line. A press moves the playhead (or splits with the
// blade, or scrubs with the scrub tool); a drag along it scrubs.

#include <fmt/format.h>

#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"

namespace pivra::editor {

std::vector<Tick> ruler_ticks(std::uint64_t total) {
  const std::uint64_t step = total < 9000 ? 1000 : total < 41000 ? 2000 : total < 91000 ? 5000 : total < 181000 ? 10000 : 30000;
  std::vector<Tick> ticks;
  for (std::uint64_t i = 0; i <= 48 && i * step <= total; ++i) ticks.push_back({i * step, i % 2 == 0});
  if (ticks.empty() || ticks.back().ms != total) ticks.push_back({total, true});
  return ticks;
}

std::string tick_label(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

namespace {
float share(std::uint64_t ms, std::uint64_t total) {
  return total == 0 ? 0.0f : static_cast<float>(ms) / static_cast<float>(total);
}
}  // namespace

std::vector<gui::Element> render_ruler_ticks(const std::vector<Tick>& ticks, std::uint64_t total, gui::Rgba label,
                                             gui::Rgba muted) {
  std::vector<gui::Element> out;
  out.reserve(ticks.size());
  for (const Tick& t : ticks) {
    gui::Element tick = gui::div().absolute();
    // The end's label ends at the end, where the lanes stop, instead of running past it.
    if (t.ms == total && t.ms != 0) tick.right(0);
    else tick.left(gui::Length::percent(share(t.ms, total) * 100));
    out.push_back(std::move(tick)
                      .top(t.labelled ? 0 : 8)
                      .flex_col()
                      .child(gui::text(t.labelled ? tick_label(t.ms) : std::string())
                                 .font_family("SF Mono")
                                 .text_size(10)
                                 .text_color(t.labelled ? label : muted)
                                 .whitespace_nowrap()));
  }
  return out;
}

gui::Element grid_line(float left_fraction, gui::Rgba color) {
  return gui::div().absolute().top(0).bottom(0).left(gui::Length::percent(left_fraction * 100)).w(1).bg(color);
}

gui::Element render_ruler(EditorView& v, const std::vector<Tick>& ticks, std::uint64_t total, float playhead,
                          const EditorTheme& theme, Cx& cx) {
  gui::Element ruler =
      gui::div()
          .id("tl-ruler")
          .relative()
          .flex_none()
          .w_full()
          .h(kRulerHeight)
          .cursor(v.timeline_state->scrub_tool ? gui::CursorStyle::ResizeLeftRight : gui::CursorStyle::PointingHand)
          .children(render_ruler_ticks(ticks, total, theme.text_secondary, theme.text_tertiary))
          .child(gui::div()
                     .id("tl-playhead-dot")
                     .absolute()
                     .top(2)
                     .left(gui::Length::percent(playhead * 100))
                     .ml(-5)
                     .size(10)
                     .rounded_full()
                     .bg(theme.accent));
  ruler.on_mouse_down(gui::MouseButton::Left,
                      cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent& e, gui::Window&,
                                                          Cx& c) { on_ruler_press(view, e.position.x, c); }));
  ruler.on_drag<RulerScrubDrag>(RulerScrubDrag{}, {});  // followed by the lanes (panel.cpp)
  return ruler;
}

gui::Element render_grid(const std::vector<Tick>& ticks, std::uint64_t total, const EditorTheme& theme) {
  gui::Element layer = gui::div().id("tl-grid").absolute().top(kRulerHeight).right(0).bottom(0).left(0);
  for (const Tick& t : ticks) layer.child(grid_line(share(t.ms, total), theme.border));
  return layer;
}

gui::Element render_playhead_line(const EditorView& v, float playhead, const EditorTheme& theme) {
  const float width = v.timeline_state->scrub_tool ? 3.0f : 2.0f;
  return gui::div()
      .id("tl-playhead")
      .absolute()
      .top(8)
      .bottom(0)
      .left(gui::Length::percent(playhead * 100))
      .w(width)
      .ml(-width / 2)
      .bg(theme.accent);
}

}  // namespace pivra::editor
