// The editor's overlay layer: the one look and placement of its menus, the
// popover wrapper, the click-away layer under open popovers, and the host
// that stacks the dialogs in their fixed order.

#include "ui/editor/overlay_layer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/diag.h"
#include "base/utf8.h"
#include "ui/editor/toast_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

constexpr float kMenuMargin = 8;

// The dialogs in stacking order (later on top). A dialog that is not built
// yet has no row; its builder, in its own file, gets one here.
struct DialogRow {
  DialogSlot slot;
  DialogBuilder build;
};
constexpr std::array kDialogs{
    DialogRow{DialogSlot::Marker, &marker_dialog},
    DialogRow{DialogSlot::Presets, &presets_dialog},
    DialogRow{DialogSlot::Assistant, &assistant_panel},
    DialogRow{DialogSlot::Export, &export_dialog},
    DialogRow{DialogSlot::ExportProgress, &export_progress_dialog},
    DialogRow{DialogSlot::SmartClip, &smart_clip_dialog},
    DialogRow{DialogSlot::TypingSpeed, &typing_speed_dialog},
    DialogRow{DialogSlot::Palette, &palette_dialog},
    DialogRow{DialogSlot::DeleteConfirm, &delete_confirm_dialog},
    DialogRow{DialogSlot::TransitionDuration, &transition_duration_dialog},
};

// A full-window backdrop under a popover or a dialog: it takes every press
// that misses what lies above it and runs `dismiss`; nothing beneath sees
// the press.
gui::Element backdrop(std::string id, int priority, bool dim, std::function<void(EditorView&)> dismiss, Cx& cx) {
  gui::Element e = gui::div().id(std::move(id)).absolute().inset(0).occlude().priority(priority);
  if (dim) e.bg(gui::Rgba{0, 0, 0, 0.40f});
  e.on_any_mouse_down(cx.listener<gui::MouseDownEvent>(
      [dismiss = std::move(dismiss)](EditorView& v, const gui::MouseDownEvent&, gui::Window& w, Cx& c) {
        w.stop_propagation();
        dismiss(v);
        c.notify();
      }));
  return e;
}

}  // namespace

// ---------------------------------------------------------------- popovers

namespace {

// The menus and popovers drawn above the click-away layer. One drawn in the
// normal flow must not be listed: the click-away layer would cover it.
constexpr std::optional<MenuAt> EditorView::*kOpenMenus[] = {&EditorView::clip_menu, &EditorView::zoom_menu,
                                                               &EditorView::overlay_menu, &EditorView::marker_menu,
                                                               &EditorView::caption_menu, &EditorView::cut_menu};
constexpr bool EditorView::*kOpenPopovers[] = {&EditorView::rate_menu_open, &EditorView::quality_menu_open,
                                               &EditorView::tracks_popover_open, &EditorView::file_menu_open,
                                               &EditorView::transition_duration_menu_open};
// The audio tracks' menus (at their press) and the transition picker (at its cut).
constexpr std::optional<gui::Point> EditorView::*kOpenTrackMenus[] = {&EditorView::sys_track_menu,
                                                                        &EditorView::mic_track_menu};

}  // namespace

bool any_popover_open(const EditorView& v) {
  return std::ranges::any_of(kOpenMenus, [&](auto field) { return (v.*field).has_value(); }) ||
         std::ranges::any_of(kOpenPopovers, [&](auto field) { return v.*field; }) ||
         std::ranges::any_of(kOpenTrackMenus, [&](auto field) { return (v.*field).has_value(); }) ||
         v.transition_popover.has_value();
}

void close_popovers(EditorView& v) { v.clear_interaction(); }

gui::Element popover(gui::Element panel, int priority) { return std::move(panel).occlude().priority(priority); }

// ---------------------------------------------------------------- menus

gui::Point menu_origin(gui::Point anchor, gui::Size window, gui::Size menu) {
  float left = anchor.x, top = anchor.y;
  if (anchor.x + menu.width > window.width - kMenuMargin) left = std::max(window.width - menu.width - kMenuMargin, kMenuMargin);
  left = std::max(left, kMenuMargin);
  if (anchor.y + menu.height > window.height - kMenuMargin) top = std::max(anchor.y - menu.height, kMenuMargin);
  if (top + menu.height > window.height - kMenuMargin)
    top = std::max(window.height - menu.height - kMenuMargin, kMenuMargin);
  return {left, top};
}

gui::Element menu_panel(std::string id, float width, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .w(width)
      .flex_none()
      .rounded(12)
      .bg(theme.panel_bg)
      .border(1)
      .border_color(theme.border)
      .p(6)
      .shadow(gui::BoxShadow{gui::hsla(270.0f / 360.0f, 0.40f, 0.10f, 0.45f), {0, 10}, 24, 0})
      .flex_col();
}

gui::Element menu_row(std::string id, const EditorTheme& theme, bool on, bool current) {
  gui::Element row = gui::div().id(std::move(id)).flex_none().h(28).px(10).rounded(8).flex_row().items_center();
  if (current) row.bg(theme.accent_active_bg);
  if (on) row.cursor(gui::CursorStyle::PointingHand).hover([c = theme.accent_tint](gui::StyleRefinement& s) { s.bg(c); });
  return row;
}

gui::Element menu_separator(const EditorTheme& theme) {
  return gui::div().flex_none().h(1).mt(4).mb(4).mx(6).bg(theme.border);
}

gui::Element menu_label(std::string text, const EditorTheme& theme, bool on) {
  return gui::text(std::move(text)).text_size(12).whitespace_nowrap().text_color(on ? theme.text : theme.text_tertiary);
}

gui::Element menu_hint(std::string text, const EditorTheme& theme) {
  return gui::text(std::move(text)).text_size(11).whitespace_nowrap().text_color(theme.text_tertiary);
}

gui::Element render_menu(const gui::Menu& menu, float width, const EditorTheme& theme) {
  gui::Element panel = menu_panel(menu.name + "-panel", width, theme);
  for (const gui::MenuItem& item : menu.items) {
    if (item.kind == gui::MenuItem::Kind::Separator) {
      panel.child(menu_separator(theme));
      continue;
    }
    gui::Element row = menu_row(item.label, theme, item.enabled, item.checked.value_or(false));
    row.justify_between().child(menu_label(item.label, theme, item.enabled));
    if (item.key_hint && !item.key_hint->empty()) row.child(menu_hint(*item.key_hint, theme));
    if (item.enabled && item.run) {
      row.on_click([run = item.run](const gui::ClickEvent&, gui::Window&, gui::App& app) { run(app); });
    }
    panel.child(std::move(row));
  }
  return panel;
}

// ---------------------------------------------------------------- dialog parts

gui::Element dialog_text_field(std::string id, const std::string& text, TextSelection selection,
                               const EditorTheme& theme, Cx& cx) {
  const std::size_t chars = base::utf8_char_count(text);
  return gui::div()
      .id(std::move(id))
      .relative()
      .h(36)
      .px(12)
      .rounded(8)
      .bg(theme.hover_bg)
      .border(1)
      .border_color(theme.accent)
      .flex()
      .items_center()
      .cursor(gui::CursorStyle::IBeam)
      .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent& e, gui::Window&, Cx& c) {
        if (e.up.click_count >= 2) view.select_all_text();
        c.notify();
      }))
      .child(toolkit::textinput::input_line(text, true, std::min<std::size_t>(selection.end, chars),
                                            std::min<std::size_t>(selection.start, chars), theme.tip_colors()));
}

void begin_dialog_drag(EditorView& v, std::uint8_t slot, gui::Point at) {
  if (slot >= v.dialog_offsets.size()) return;
  v.dialog_drag = DialogDrag{slot, at, v.dialog_offsets[slot]};
}

void drag_dialog(EditorView& v, gui::Point at) {
  if (!v.dialog_drag || v.dialog_drag->slot >= v.dialog_offsets.size()) return;
  const DialogDrag& d = *v.dialog_drag;
  const auto held = [](float x, float limit) { return std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0f; };
  v.dialog_offsets[d.slot] = gui::Point{held(d.offset.x + at.x - d.pointer.x, kDialogDragLimitX),
                                        held(d.offset.y + at.y - d.pointer.y, kDialogDragLimitY)};
}

void end_dialog_drag(EditorView& v) { v.dialog_drag.reset(); }

namespace {
struct DialogTitleDrag {
  std::uint8_t slot = 0;
};
}  // namespace

gui::Element dialog_drag_handle(gui::Element title, std::uint8_t slot, Cx& cx) {
  auto end = cx.listener<gui::MouseUpEvent>([](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
    end_dialog_drag(view);
    c.notify();
  });
  return std::move(title)
      .cursor(gui::CursorStyle::OpenHand)
      .on_mouse_down(gui::MouseButton::Left,
                     // Not stopped: the window starts the drag only from a press that goes on.
                     cx.listener<gui::MouseDownEvent>([slot](EditorView& view, const gui::MouseDownEvent& e,
                                                             gui::Window&, Cx&) { begin_dialog_drag(view, slot, e.position); }))
      .on_mouse_up(gui::MouseButton::Left, end)
      .on_mouse_up_out(end)
      .on_drag<DialogTitleDrag>(DialogTitleDrag{slot}, {})
      .on_drag_move<DialogTitleDrag>([self = cx.weak_entity(), slot](const gui::DragMoveEvent<DialogTitleDrag>& d,
                                                                     gui::Window&, gui::App& app) {
        if (d.payload.slot != slot) return;
        (void)self.update(app, [&](EditorView& view, Cx& c) {
          if (!view.dialog_drag || view.dialog_drag->slot != slot) return;
          drag_dialog(view, d.position);
          c.notify();
        });
      });
}

gui::Element dialog_title_row(std::string id, std::string title, std::string close_id, void (*close)(EditorView&),
                              std::uint8_t slot, const EditorTheme& theme, Cx& cx) {
  return dialog_drag_handle(gui::div()
                                .id(std::move(id))
                                .w_full()
                                .h(32)
                                .flex_row()
                                .items_center()
                                .justify_between()
                                .gap(8)
                                .child(gui::text(std::move(title)).text_size(15).font_weight(600).text_color(theme.text))
                                .child(dialog_close_button(std::move(close_id), 28, close, theme, cx)),
                            slot, cx);
}

gui::Element dialog_close_button(std::string id, float size, void (*close)(EditorView&), const EditorTheme& theme,
                                 Cx& cx) {
  return gui::div()
      .id(std::move(id))
      .size(size)
      .rounded(size / 3.5f)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.control_bg](gui::StyleRefinement& s) { s.bg(c); })
      .tooltip(toolkit::widgets::message_tip("common-close", theme.tip_colors()))
      .child(toolkit::icon(toolkit::Icon::X, theme.text_tertiary, 14))
      .on_click(cx.listener<gui::ClickEvent>([close](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        close(view);
        c.notify();
      }));
}

gui::Element floating_panel(std::string id, float radius, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .rounded(radius)
      .bg(theme.panel_bg)
      .border(1)
      .border_color(theme.border)
      .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 12}, 28, 0})
      .flex_col()
      .occlude();
}

// ---------------------------------------------------------------- the layer

void add_floating_layer(EditorView& v, const FrameInputs& in, gui::Element& body, Cx& cx) {
  if (v.toast_state->toast_text) body.child(render_toast(v, in.theme, cx));
  drop_stale_menus(v, cx);
  if (any_popover_open(v)) body.child(backdrop("editor-click-away", kClickAwayLayer, false, &close_popovers, cx));
  add_context_menus(v, in, body, cx);
  for (const DialogRow& row : kDialogs) {
    std::optional<HostedDialog> dialog = row.build(v, in, cx);
    if (!dialog) continue;
    const int priority = dialog_priority(row.slot);
    if (dialog->dismiss) {
      body.child(backdrop(dialog->backdrop_id.empty() ? "editor-dialog-backdrop" : dialog->backdrop_id, priority,
                          dialog->dim, std::move(dialog->dismiss), cx));
    }
    // The backdrop and its dialog share a priority: the stable order keeps the dialog on top.
    body.child(std::move(dialog->view).priority(priority));
  }
}

}  // namespace pivra::editor
