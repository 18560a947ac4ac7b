// What the record bar draws on each render and what its controls do.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "i18n/manager.h"
#include "ui/capture_bar/parts.h"
#include "ui/record_bar/record_bar.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::record_bar {

using state::AppState;
using state::WindowStep;
using toolkit::Icon;
using StateContext = gui::Context<AppState>;
using ViewContext = gui::Context<RecordBarView>;

namespace {

// The family of every figure of the bar.
constexpr const char* kFigures = "monospace";

// ---------------------------------------------------------------- figures

}  // namespace

FrameRateText frame_rate_text(std::optional<float> fps) {
  if (!fps) return {};
  const float shown = std::isfinite(*fps) ? std::max(*fps, 0.0f) : 0.0f;
  return {fmt::format("{:.0f} fps", shown), shown < 36.0f};
}

float disk_fraction(std::uint64_t elapsed_ms, std::uint64_t minutes_left) {
  if (minutes_left == 0) return 0.15f;
  // The minutes left shrink as the take fills the disk: the take's share is
  // its own minutes against those plus the minutes still left.
  const double used = double(elapsed_ms) / 60000.0;
  const double fraction = used / (used + double(minutes_left));
  return float(std::clamp(fraction, 0.02, 1.0));
}

gui::Rgba meter_color(float fraction, const BarPalette& palette) {
  if (fraction <= 0.8f) return palette.accent;
  if (fraction <= 0.95f) return palette.warning;
  return palette.danger;
}

namespace {

// ---------------------------------------------------------------- handlers

// Marks a start under way for cancelling; the start gives the take up once
// the capture is up.
void cancel_start(AppState& st) {
  if (st.phase == RecordingPhase::Starting) st.cancel_requested = true;
}

void on_hide_or_cancel(RecordBarView& view, bool hide, RecordingPhase phase, gui::Window& window, ViewContext& cx) {
  gui::App& app = cx.app();
  if (hide) {
    (void)view.state().update(app, [](AppState& st, StateContext&) {
      st.bar_hidden = true;
      st.window_slots.record_bar.reset();
    });
    app.defer([id = window.id()](gui::App& a) {
      if (gui::Window* w = a.window(id.index, id.version)) a.close_window(*w);
    });
    return;
  }
  if (phase != RecordingPhase::Countdown && phase != RecordingPhase::Starting) return;
  (void)view.state().update(app, [phase](AppState& st, StateContext& scx) {
    if (phase == RecordingPhase::Countdown) st.cancel_countdown(scx);
    else cancel_start(st);
    scx.notify();
  });
}

void on_cancel_recording(RecordBarView& view, ViewContext& cx) {
  (void)view.state().update(cx.app(), [](AppState& st, StateContext& scx) {
    if (st.phase == RecordingPhase::Countdown) st.cancel_countdown(scx);
    else cancel_start(st);
    scx.notify();
  });
}

void on_pause(RecordBarView& view, ViewContext& cx) {
  (void)view.state().update(cx.app(), [](AppState& st, StateContext& scx) {
    st.toggle_pause();
    scx.notify();
  });
}

void on_stop(RecordBarView& view, ViewContext& cx) {
  (void)view.state().update(cx.app(), [](AppState& st, StateContext& scx) {
    if (state::capturing(st.phase)) {
      // Paused time has been folded in already: nothing is added for it.
      if (st.phase == RecordingPhase::Recording) st.fold_running_stretch();
      st.begin_save(scx);
    }
    scx.notify();
  });
  run_steps_later(view.state(), {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip}, cx.app());
}

void on_rerecord(RecordBarView& view, ViewContext& cx) {
  (void)view.state().update(cx.app(), [](AppState& st, StateContext& scx) {
    (void)st.request_rerecord(scx);
    scx.notify();
  });
}

// The bin only asks; the question's Discard throws the take away.
void on_discard(RecordBarView& view, ViewContext& cx) {
  view.confirming_discard = true;
  cx.notify();
}

void on_discard_confirmed(RecordBarView& view, ViewContext& cx) {
  view.confirming_discard = false;
  (void)view.state().update(cx.app(), [](AppState& st, StateContext& scx) {
    (void)st.request_discard_project(scx);
    scx.notify();
  });
}

void on_discard_kept(RecordBarView& view, ViewContext& cx) {
  view.confirming_discard = false;
  cx.notify();
}

// ---------------------------------------------------------------- elements

using Click = std::function<void(RecordBarView&, gui::Window&, ViewContext&)>;

// What a tray button shows: a round 32-point chip with its icon, or in the
// labeled style its icon over its label, as wide as the button's labels.
struct ChipLook {
  Icon icon;
  gui::Rgba bg, color;
  std::string label, tip;
  std::optional<BarButton> labeled;  // the button, in the labeled style
};

// Its hover tip and clicks reach the view through a weak handle and do
// nothing once it is gone.
gui::Element chip(std::string id, ChipLook look, const BarPalette& palette, ViewContext& cx, Click click) {
  gui::Element button = capture_bar::pill_button(id, toolkit::icon(look.icon, look.color, 16));
  if (look.labeled) {
    const float width = labeled_button_width(*look.labeled);
    button = gui::div()
                 .id(std::move(id))
                 .w(width)
                 .h(52)
                 .rounded(10)
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .flex_shrink_0()
                 .overflow_hidden()
                 .cursor_pointer()
                 .hover([](gui::StyleRefinement& s) { s.opacity(0.88f); })
                 .child(toolkit::widgets::chip_label_stack(look.icon, std::move(look.label), look.color, width, 16, 10));
  }
  return std::move(button)
      .bg(look.bg)
      .tooltip(toolkit::widgets::chip_tip(std::move(look.tip), palette.tip_colors()))
      .on_click(cx.listener<gui::ClickEvent>(
          [click = std::move(click)](RecordBarView& v, const gui::ClickEvent&, gui::Window& w, ViewContext& vcx) {
            click(v, w, vcx);
          }));
}

// A 32-point high chip with a label: the discard question's answers.
gui::Element text_chip(std::string id, std::string label, gui::Rgba bg, gui::Rgba color, ViewContext& cx, Click click) {
  return gui::div()
      .id(std::move(id))
      .h(32)
      .px(12)
      .rounded(16)
      .flex_none()
      .flex_row()
      .items_center()
      .bg(bg)
      .cursor_pointer()
      .hover([](gui::StyleRefinement& s) { s.opacity(0.88f); })
      .child(gui::text(std::move(label)).whitespace_nowrap().text_size(12).font_weight(600).text_color(color))
      .on_click(cx.listener<gui::ClickEvent>(
          [click = std::move(click)](RecordBarView& v, const gui::ClickEvent&, gui::Window& w, ViewContext& vcx) {
            click(v, w, vcx);
          }));
}

gui::Element dot(float size, gui::Rgba color) { return gui::div().size(size).flex_none().rounded_full().bg(color); }

gui::Element figure(std::string id, std::string text, float size, gui::Rgba color) {
  return gui::text(std::move(text))
      .id(std::move(id))
      .whitespace_nowrap()
      .font_family(kFigures)
      .text_size(size)
      .text_color(color);
}

gui::Element countdown_pill(std::uint8_t left, const BarPalette& palette) {
  return gui::div()
      .id("record-bar-countdown")
      .h(32)
      .px(16)
      .rounded(16)
      .flex_none()
      .flex_row()
      .items_center()
      .bg(palette.control)
      .child(figure("record-bar-countdown-value", std::to_string(left), 18, palette.accent).font_weight(600));
}

gui::Element preparing(const BarPalette& palette) {
  return gui::div()
      .id("record-bar-preparing")
      .flex_none()
      .flex_row()
      .items_center()
      .gap(8)
      .px(8)
      .child(dot(8, palette.accent))
      .child(gui::text(manager::t("record-preparing")).whitespace_nowrap().text_size(12).text_color(palette.text_secondary));
}

struct ClockFigures {
  std::string clock;
  std::string size;
  FrameRateText rate;
  bool paused = false;
};

gui::Element clock_block(const ClockFigures& f, settings::BarStyle style, const BarPalette& palette) {
  const gui::Rgba dot_color = f.paused ? palette.text_muted : palette.record;
  const gui::Rgba rate_color = f.rate.warns ? palette.warning : palette.text_secondary;
  gui::Element block = gui::div().id("record-bar-clock-block").flex_none().flex_row().items_center();
  if (style == settings::BarStyle::labeled) {
    return std::move(block).gap(10).child(dot(10, dot_color)).child(
        gui::div()
            .flex_col()
            .gap(1)
            .child(figure("record-bar-clock", f.clock, 20, palette.text).line_height(24))
            .child(gui::div()
                       .flex_row()
                       .gap(8)
                       .child(figure("record-bar-size", f.size, 10, palette.text_secondary).line_height(13))
                       .child(figure("record-bar-fps", f.rate.text, 10, rate_color).line_height(13))));
  }
  return std::move(block)
      .gap(8)
      .child(dot(8, dot_color))
      .child(figure("record-bar-clock", f.clock, 15, palette.text))
      .child(figure("record-bar-size", f.size, 11, palette.text_secondary))
      .child(figure("record-bar-fps", f.rate.text, 11, rate_color));
}

gui::Element disk_meter(float fraction, const BarPalette& palette) {
  return gui::div()
      .id("record-bar-meter")
      .absolute()
      .left(0)
      .right(0)
      .bottom(0)
      .h(2)
      .bg(palette.hover)
      .child(gui::div()
                 .id("record-bar-meter-fill")
                 .h_full()
                 .w(gui::Length::percent(fraction * 100))
                 .bg(meter_color(fraction, palette)));
}

}  // namespace

// ---------------------------------------------------------------- controls

gui::Element RecordBarView::render_controls(bool paused, bool starting, bool labeled, const BarPalette& palette,
                                            ViewContext& cx) {
  gui::Element row = gui::div().id("record-bar-controls").flex_none().flex_row().items_center().gap(8);
  auto as = [labeled](BarButton b) { return labeled ? std::optional(b) : std::nullopt; };
  if (starting) {
    return std::move(row).child(chip("bar-cancel-start",
                                     {Icon::Stop, palette.record, palette.on_accent, manager::t("common-stop"),
                                      manager::t("common-cancel-recording"), as(BarButton::stop)},
                                     palette, cx,
                                     [](RecordBarView& v, gui::Window&, ViewContext& c) { on_cancel_recording(v, c); }));
  }
  if (confirming_discard) {
    return std::move(row)
        .child(text_chip("bar-discard-keep", manager::t("record-discard-keep"), palette.hover, palette.text, cx,
                         [](RecordBarView& v, gui::Window&, ViewContext& c) { on_discard_kept(v, c); }))
        .child(text_chip("bar-discard-confirm", manager::t("record-discard-project"), palette.record, palette.on_accent,
                         cx, [](RecordBarView& v, gui::Window&, ViewContext& c) { on_discard_confirmed(v, c); }));
  }
  struct Control {
    const char* id;
    BarButton button;
    Icon icon;
    bool on_record;  // the red chip with a light icon, else the plain one
    const char* label;
    const char* tip;
    void (*click)(RecordBarView&, ViewContext&);
  };
  const char* pause_text = paused ? "common-continue" : "common-pause";
  const std::array<Control, 4> controls{{
      {"bar-pause", BarButton::pause, paused ? Icon::Play : Icon::Pause, false, pause_text, pause_text, &on_pause},
      {"bar-stop", BarButton::stop, Icon::Stop, true, "common-stop", "common-stop", &on_stop},
      {"bar-rerecord", BarButton::rerecord, Icon::ArrowsClockwise, false, "record-rerecord", "record-rerecord-tip",
       &on_rerecord},
      {"bar-discard-project", BarButton::discard, Icon::Trash, false, "record-discard-project",
       "record-discard-project-tip", &on_discard},
  }};
  for (const Control& c : controls) {
    row.child(chip(c.id,
                   {c.icon, c.on_record ? palette.record : palette.hover, c.on_record ? palette.on_accent : palette.text,
                    manager::t(c.label), manager::t(c.tip), as(c.button)},
                   palette, cx, [click = c.click](RecordBarView& v, gui::Window&, ViewContext& vcx) { click(v, vcx); }));
  }
  return row;
}

// ---------------------------------------------------------------- render

gui::Element RecordBarView::render(gui::Window& window, ViewContext& cx) {
  gui::App& app = cx.app();
  const AppState* s = state_.read(app);
  if (!s) return gui::div().id("record-bar-root").size_full();
  const RecordingPhase phase = s->phase;
  const settings::BarStyle style = s->settings.recording.bar_style;
  const bool labeled = style == settings::BarStyle::labeled;
  // One warning row: the sound server away (the take's sound silent) goes before the disk's room.
  std::optional<std::pair<const char*, std::string>> warning;
  if (active_stretch(phase) && s->sound_interrupted) warning.emplace("sound-warn", manager::t("record-sound-interrupted"));
  else if (active_stretch(phase) && s->disk_warning) warning.emplace("disk-warn", s->disk_warning->message());
  const bool warned = warning.has_value();
  const std::string clock = s->format_elapsed();
  place(window, bar_size(clock, warned, style), phase, cx);
  x11_win::round_window_corners(window, capture_bar::kBarCorner);

  const BarPalette palette = BarPalette::for_theme(s->settings.general.theme, gui::window_appearance(app));
  const bool capturing = state::capturing(phase);
  const bool starting = phase == RecordingPhase::Countdown || phase == RecordingPhase::Starting;
  if (!capturing) confirming_discard = false;  // the take ended while the question was up

  gui::Element centre = gui::div().id("record-bar-centre").flex_1().min_w(0).flex_row().items_center().overflow_hidden();
  if (phase == RecordingPhase::Countdown) centre.child(countdown_pill(s->countdown_left, palette));
  else if (phase == RecordingPhase::Starting) centre.child(preparing(palette));
  else if (capturing && confirming_discard)
    centre.child(gui::text(manager::t("record-discard-question"))
                     .id("record-bar-discard-question")
                     .truncate()
                     .text_size(12)
                     .font_weight(600)
                     .text_color(palette.text));
  else if (capturing)
    centre.child(clock_block({clock, state::format_bytes(s->live_bytes), frame_rate_text(s->live_fps),
                              phase == RecordingPhase::Paused},
                             style, palette));

  // The button at the left end hides the bar while the capture runs, else cancels the start.
  const std::string left_text = manager::t(capturing ? "common-hide" : "common-cancel");
  gui::Element left = chip("bar-left",
                           {capturing ? Icon::EyeSlash : Icon::X, palette.hover, palette.text, left_text, left_text,
                            labeled ? std::optional(BarButton::left) : std::nullopt},
                           palette, cx, [capturing, phase](RecordBarView& v, gui::Window& w, ViewContext& c) {
                             on_hide_or_cancel(v, capturing, phase, w, c);
                           });

  gui::Element root = gui::div()
                          .id("record-bar-root")
                          .relative()
                          .size_full()
                          .flex_col()
                          .justify_center()
                          .bg(palette.bar_bg)
                          .border(1)
                          .border_color(palette.border)
                          .rounded(capture_bar::kBarCorner)
                          .overflow_hidden()
                          .text_color(palette.text)
                          .child(gui::div()
                                     .id("record-bar-tray")
                                     .w_full()
                                     .flex_1()
                                     .flex_row()
                                     .items_center()
                                     .px(10)
                                     .gap(8)
                                     .child(std::move(left))
                                     .child(capture_bar::divider(labeled, palette))
                                     .child(std::move(centre))
                                     .child(capture_bar::divider(labeled, palette))
                                     .child(render_controls(phase == RecordingPhase::Paused, starting, labeled, palette, cx)));
  if (warning) root.child(capture_bar::warning_row(warning->first, warning->second, palette));
  if (capturing) root.child(disk_meter(disk_fraction(s->take_elapsed_ms(), s->estimated_minutes()), palette));
  return root;
}

}  // namespace pivra::record_bar
