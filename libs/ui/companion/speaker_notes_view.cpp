#include "ui/companion/speaker_notes_view.h"

#include <algorithm>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/state/save_notice.h"
#include "ui/companion/view_basics.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/selectable.h"
#include "ui/toolkit/textinput.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::companion {

using namespace std::chrono_literals;
using speaker_notes::ByteRange;

namespace {
constexpr float kPanelCorner = 14;
}  // namespace

namespace speaker_notes {

ByteRange range_from_utf16(std::string_view text, gui::Utf16Range range) {
  return ime::utf16_range_to_bytes(text, range);
}

gui::Utf16Range range_to_utf16(std::string_view text, ByteRange range) {
  return ime::bytes_to_utf16_range(text, range);
}

std::optional<gui::Point> window_origin(std::optional<gui::Bounds> primary, std::optional<gui::Bounds> bar) {
  if (!primary) return std::nullopt;
  constexpr float kBarWidth = 300, kBarBottom = 28, kGap = 12, kInset = 12;
  const float x = primary->origin.x, y = primary->origin.y, w = primary->size.width, h = primary->size.height;
  const gui::Bounds beside = bar.value_or(gui::Bounds{{x + (w - kBarWidth) / 2, y + h - kBarBottom}, {kBarWidth, 0}});
  float left = beside.right() + kGap;
  if (left + kWindowSize.width > x + w - kInset) left = beside.left() - kGap - kWindowSize.width;
  const float top = beside.bottom() - kWindowSize.height;
  return gui::Point{std::max(left, x + kInset), std::max(top, y + kInset)};
}

}  // namespace speaker_notes

namespace {

// The input method's operations, forwarded to the view inside its updates;
// `body` is where the candidate window goes.
class NotesInput final : public gui::InputHandler {
 public:
  NotesInput(gui::WeakEntity<SpeakerNotesView> view, gui::Bounds body) : view_(std::move(view)), body_(body) {}

  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                            gui::Window&, gui::App& app) override {
    return read(app, [&](const SpeakerNotesView& v) { return v.text_for_range(range, adjusted); });
  }
  std::optional<gui::Utf16Selection> selected_text_range(gui::Window&, gui::App& app) override {
    return read(app, [](const SpeakerNotesView& v) {
      return std::optional(gui::Utf16Selection{v.selection_in_utf16(), false});
    });
  }
  std::optional<gui::Utf16Range> marked_text_range(gui::Window&, gui::App& app) override {
    return read(app, [](const SpeakerNotesView& v) { return v.marked_in_utf16(); });
  }
  void unmark_text(gui::Window&, gui::App& app) override {
    (void)view_.update(app, [](SpeakerNotesView& v, gui::Context<SpeakerNotesView>&) { v.clear_marked(); });
  }
  void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window&,
                             gui::App& app) override {
    (void)view_.update(app, [&](SpeakerNotesView& v, gui::Context<SpeakerNotesView>& cx) {
      v.replace_text_in_range(range, text, cx);
    });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                      std::optional<gui::Utf16Range> selected, gui::Window&, gui::App& app) override {
    (void)view_.update(app, [&](SpeakerNotesView& v, gui::Context<SpeakerNotesView>& cx) {
      v.replace_and_mark_text_in_range(range, text, selected, cx);
    });
  }
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range range, gui::Window&, gui::App& app) override {
    return read(app, [&](const SpeakerNotesView& v) { return std::optional(v.bounds_of_range(range, body_)); });
  }
  std::optional<std::size_t> character_index_for_point(gui::Point p, gui::Window&, gui::App& app) override {
    return read(app, [&](const SpeakerNotesView& v) { return std::optional(v.index_at_point(p)); });
  }

 private:
  template <class F>
  auto read(gui::App& app, F&& fn) -> decltype(fn(std::declval<const SpeakerNotesView&>())) {
    auto r = view_.update(app, [&](SpeakerNotesView& v, gui::Context<SpeakerNotesView>&) { return fn(v); });
    if (!r) return {};
    return std::move(*r);
  }
  gui::WeakEntity<SpeakerNotesView> view_;
  gui::Bounds body_;
};

std::size_t prev_boundary(std::string_view text, std::size_t byte) {
  if (byte < 2) return 0;
  --byte;
  while (byte > 0 && !base::is_utf8_boundary(text, byte)) --byte;
  return byte;
}

}  // namespace

SpeakerNotesView::SpeakerNotesView(windows::StateHandle state, gui::Context<SpeakerNotesView>& cx)
    : app(std::move(state)) {
  if (const state::AppState* st = app.read(cx)) text = st->settings.recording.speaker_notes;
  selected_range = {text.size(), text.size()};
  observing_ = cx.observe(app, [](SpeakerNotesView&, gui::Entity<state::AppState>, gui::Context<SpeakerNotesView>& c) {
    c.notify();
  });
  repeat_every(cx, 400ms, [](SpeakerNotesView&, gui::Context<SpeakerNotesView>& c) { c.notify(); });
}

namespace {
std::optional<gui::Bounds> primary_display() {
  for (const gui::DisplayInfo& d : gui::displays())
    if (d.primary) return d.bounds;
  return std::nullopt;
}
}  // namespace

std::optional<gui::Point> SpeakerNotesView::origin_beside(std::optional<gui::Bounds> bar) {
  return speaker_notes::window_origin(primary_display(), bar);
}

gui::WindowOptions SpeakerNotesView::window_options(gui::App&, std::optional<gui::Bounds> bar) {
  const std::optional<gui::Bounds> primary = primary_display();
  gui::WindowOptions o =
      fixed_window(manager::t("common-speaker-notes"), gui::WindowKind::PopUp, speaker_notes::kWindowSize, true);
  o.min_size = speaker_notes::kWindowSize;
  if (auto at = speaker_notes::window_origin(primary, bar)) {
    o.centered = false;
    o.origin = {at->x - primary->origin.x, at->y - primary->origin.y};  // relative to the primary display
  }
  o.decorated = false;
  o.transparent = true;  // the translucent panel with round corners
  return o;
}

// ---------------------------------------------------------------- saving and closing

void SpeakerNotesView::persist_notes(gui::App& a) {
  (void)app.update(a, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    st.settings.recording.speaker_notes = text;
    st.persist_settings(cx, window_);
  });
}

void SpeakerNotesView::close_notes(gui::Window& window, gui::Context<SpeakerNotesView>& cx) {
  (void)app.update(cx, [](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.recording.show_speaker_notes = false;
    st.persist_settings(scx);  // the window closes: a failure shows on the bar
    scx.notify();
  });
  window.close();
  cx.defer([state = app](gui::App& a) { windows::ops(a).close_speaker_notes(state, a); });
}

// ---------------------------------------------------------------- editing

std::size_t SpeakerNotesView::replace_bytes(ByteRange target, std::string_view inserted) {
  const std::size_t start = std::min(target.start, text.size());
  const std::size_t end = std::max(std::min(target.end, text.size()), start);
  text.replace(start, end - start, inserted);
  return start;
}

void SpeakerNotesView::insert_text(std::string_view inserted, gui::Context<SpeakerNotesView>& cx) {
  const std::size_t start = replace_bytes(marked_range.value_or(selected_range), inserted);
  selected_range = {start + inserted.size(), start + inserted.size()};
  marked_range.reset();
  persist_notes(cx);
  cx.notify();
}

std::pair<std::size_t, std::size_t> SpeakerNotesView::selection_chars() const {
  auto chars = [&](std::size_t byte) { return base::utf8_char_index(text, std::min(byte, text.size())); };
  return {chars(selected_range.start), chars(selected_range.end)};
}

void SpeakerNotesView::set_input_sel(std::size_t a, std::size_t b) {
  selected_range = {base::utf8_offset_of_char(text, std::min(a, b)), base::utf8_offset_of_char(text, std::max(a, b))};
}

std::optional<std::string> SpeakerNotesView::text_for_range(gui::Utf16Range range,
                                                            std::optional<gui::Utf16Range>& adjusted) const {
  const ByteRange bytes = speaker_notes::range_from_utf16(text, range);
  if (bytes.end < bytes.start || !base::is_utf8_boundary(text, bytes.start) || !base::is_utf8_boundary(text, bytes.end))
    return std::nullopt;
  adjusted = speaker_notes::range_to_utf16(text, bytes);
  return text.substr(bytes.start, bytes.end - bytes.start);
}

gui::Utf16Range SpeakerNotesView::selection_in_utf16() const {
  const gui::Utf16Range r = speaker_notes::range_to_utf16(text, selected_range);
  return {std::min(r.start, r.end), std::max(r.start, r.end)};
}

std::optional<gui::Utf16Range> SpeakerNotesView::marked_in_utf16() const {
  if (!marked_range) return std::nullopt;
  return speaker_notes::range_to_utf16(text, *marked_range);
}

void SpeakerNotesView::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view inserted,
                                             gui::Context<SpeakerNotesView>& cx) {
  const ByteRange target = range ? speaker_notes::range_from_utf16(text, *range) : marked_range.value_or(selected_range);
  const std::size_t start = replace_bytes(target, inserted);
  selected_range = {start + inserted.size(), start + inserted.size()};
  marked_range.reset();
  persist_notes(cx);
  cx.notify();
}

void SpeakerNotesView::replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view inserted,
                                                      std::optional<gui::Utf16Range> selected,
                                                      gui::Context<SpeakerNotesView>& cx) {
  const ByteRange target = range ? speaker_notes::range_from_utf16(text, *range) : marked_range.value_or(selected_range);
  const std::size_t start = replace_bytes(target, inserted);
  if (inserted.empty()) marked_range.reset();
  else marked_range = ByteRange{start, start + inserted.size()};
  if (selected) {
    // The input method's caret counts UTF-16 units of the composition.
    const ByteRange within = speaker_notes::range_from_utf16(inserted, *selected);
    selected_range = {start + within.start, start + within.end};
  } else {
    selected_range = {start + inserted.size(), start + inserted.size()};
  }
  persist_notes(cx);
  cx.notify();
}

bool SpeakerNotesView::key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Context<SpeakerNotesView>& cx) {
  if (e.key == "escape") {
    close_notes(window, cx);
    return true;
  }
  if (e.key == "enter") {
    insert_text("\n", cx);
    return true;
  }
  if (e.key == "backspace") {
    if (selected_range.start == selected_range.end)
      selected_range.start = prev_boundary(text, std::min(selected_range.start, text.size()));
    insert_text("", cx);
    return true;
  }
  const std::size_t a = std::min(selected_range.start, text.size()), b = std::min(selected_range.end, text.size());
  const std::string selection = text.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
  switch (toolkit::textinput::clip_cmd(e.key, e.modifiers.control)) {
    case toolkit::textinput::ClipCmd::SelectAll: selected_range = {0, text.size()}; break;
    case toolkit::textinput::ClipCmd::Copy:
      // A selected label elsewhere in the application goes first.
      if (auto label = toolkit::selectable::selected_label(cx)) gui::write_clipboard_text(*label);
      else if (!selection.empty()) gui::write_clipboard_text(selection);
      break;
    case toolkit::textinput::ClipCmd::Cut:
      if (!selection.empty()) {
        gui::write_clipboard_text(selection);
        insert_text("", cx);
      }
      break;
    case toolkit::textinput::ClipCmd::Paste:
      if (auto pasted = gui::read_clipboard_text()) insert_text(*pasted, cx);
      break;
    case toolkit::textinput::ClipCmd::None: return false;
  }
  cx.notify();
  return true;
}

void SpeakerNotesView::press_text(std::size_t index, int click_count) {
  if (click_count <= 1) {
    set_input_sel(index, index);
    selecting = true;
    return;
  }
  if (click_count == 2) {
    const auto [lo, hi] = toolkit::textinput::word_at(text, index);
    set_input_sel(lo, hi);
  } else {
    set_input_sel(0, base::utf8_char_count(text));
  }
  selecting = false;
}

bool SpeakerNotesView::drag_text(std::size_t index) {
  if (!selecting) return false;
  const std::size_t n = base::utf8_char_count(text);
  const auto [start, end] = selection_chars();
  if (index == end) return false;
  set_input_sel(std::min(n, start), std::min(n, index));
  return true;
}

// ---------------------------------------------------------------- render

gui::Element SpeakerNotesView::render(gui::Window& window, gui::Context<SpeakerNotesView>& cx) {
  const state::AppState* st = app.read(cx);
  x11_win::round_window_corners(window, kPanelCorner);
  const pickers::ThemePalette& p = pickers::palette_for(st ? st->settings.general.theme : settings::Theme::dark, cx);
  const bool focused = window.is_focused(focus_handle);
  const bool empty = text.empty();
  auto self = cx.weak_entity();
  window_ = window.id();

  auto header = gui::div()
                    .id("notes-header")
                    .h(36)
                    .px(12)
                    .flex_row()
                    .items_center()
                    .gap(8)
                    .flex_shrink_0()
                    .border_b(1)
                    .border_color(p.hairline())
                    .child(toolkit::icon(toolkit::Icon::Lock, p.accent(), 14))
                    .child(gui::text(manager::t("common-speaker-notes")).text_size(12).font_weight(500))
                    .child(gui::div().flex_1().child(
                        gui::text(manager::t("record-notes-not-exported")).truncate().text_size(11).text_color(p.text_faint())))
                    .child(gui::div()
                               .id("notes-close")
                               .size(22)
                               .rounded(6)
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .cursor_pointer()
                               .hover([hover = p.hover()](gui::StyleRefinement& s) { s.bg(hover); })
                               .on_click(cx.listener<gui::ClickEvent>(
                                   [](SpeakerNotesView& v, const gui::ClickEvent&, gui::Window& w,
                                      gui::Context<SpeakerNotesView>& c) { v.close_notes(w, c); }))
                               .child(toolkit::icon(toolkit::Icon::X, p.text_muted(), 12)));

  // The view is the window's text input while the notes have the focus.
  auto input_canvas = gui::canvas([](gui::Bounds, gui::CanvasPainter&) {},
                                  [self, focus = focus_handle](gui::Bounds b, gui::Window& w, gui::App&) {
                                    w.handle_input(focus, std::make_shared<NotesInput>(self, b));
                                  })
                          .absolute()
                          .inset(0);

  toolkit::textinput::InputLineEvents events;
  events.press = [self](std::size_t index, int clicks, gui::Window&, gui::App& a) {
    (void)self.update(a, [&](SpeakerNotesView& v, gui::Context<SpeakerNotesView>& c) {
      v.press_text(index, clicks);
      c.notify();
    });
  };
  events.drag = [self](std::size_t index, gui::Window&, gui::App& a) {
    (void)self.update(a, [&](SpeakerNotesView& v, gui::Context<SpeakerNotesView>& c) {
      if (v.drag_text(index)) c.notify();
    });
  };
  events.release = [self](gui::Window&, gui::App& a) {
    (void)self.update(a, [](SpeakerNotesView& v, gui::Context<SpeakerNotesView>&) { v.release_text(); });
  };
  const auto [sel_start, sel_end] = selection_chars();
  toolkit::ThemeColors colors = toolkit::ThemeColors::dark();
  colors.accent = p.accent();
  auto notes_text = toolkit::textinput::input_line(empty ? manager::t("record-notes-hint") : text, focused && !empty,
                                                   sel_end, sel_start, colors, std::move(events), p.accent_selection(),
                                                   toolkit::textinput::Lines::Wrap)
                        .id("notes-text")
                        .w_full()
                        .text_size(13)
                        .line_height(20)
                        .whitespace_normal()
                        .text_color(empty && !focused ? p.text_faint() : p.text());

  // A failed save of the notes, under the header.
  auto notice = state::save_failure_notice(app, window, cx, {p.control(), p.warning(), p.text()});
  for (auto& n : notice) n.mx(12).mt(8);

  return gui::div()
      .id("speaker-notes")
      .size_full()
      .flex_col()
      .bg(p.panel_translucent())
      .border(1)
      .border_color(p.border())
      .rounded(kPanelCorner)
      .text_color(p.text())
      .track_focus(focus_handle)
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](SpeakerNotesView& v, const gui::MouseDownEvent&,
                                                         gui::Window& w, gui::Context<SpeakerNotesView>& c) {
                       w.focus(v.focus_handle);
                       if (v.text.empty()) v.selected_range = {0, 0};
                       c.notify();
                     }))
      .on_key_down(cx.listener<gui::KeyDownEvent>([](SpeakerNotesView& v, const gui::KeyDownEvent& e, gui::Window& w,
                                                     gui::Context<SpeakerNotesView>& c) {
        if (v.key_down(e, w, c)) w.stop_propagation();
      }))
      .child(std::move(header))
      .children(std::move(notice))
      .child(gui::div()
                 .id("notes-body")
                 .relative()
                 .flex_col()
                 .flex_1()
                 .p(12)
                 .overflow_y_scroll()
                 .child(std::move(input_canvas))
                 .child(std::move(notes_text)));
}

}  // namespace pivra::companion
