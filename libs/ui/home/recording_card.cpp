// One card of the home window's list: poster with its duration badge, the
// title (or the rename field) and the time line (or the delete button).

#include "i18n/manager.h"
#include "ui/home/home_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::home {

namespace fs = std::filesystem;
using toolkit::Icon;

namespace {

using Click = gui::ClickEvent;

constexpr float kTitleLine = 17;

// The title with a break allowed after each hyphen, underscore and dot (a
// zero-width space), so that "Cobrune-2026-12-28-10-11-12" wraps between its
// numbers rather than inside one.
std::string breakable_title(const std::string& title) {
  std::string out;
  out.reserve(title.size() + title.size() / 4);
  for (char c : title) {
    out += c;
    if (c == '-' || c == '_' || c == '.') out += "\u200B";
  }
  return out;
}

std::string time_line(const RecordingSummary& r) {
  const toolkit::widgets::WallTime recorded{r.recorded.seconds, static_cast<std::uint32_t>(r.recorded.nanos)};
  return toolkit::widgets::relative_time_label(recorded) + " \u2022 " + duration_text(r.duration_ms);
}

gui::Element poster_area(const CardInputs& card, const Palette& p) {
  auto area = gui::div().relative().w_full().h(117).bg(p.colors[3]).flex().items_center().justify_center();
  if (card.poster) {
    area.child(gui::img(card.poster).object_fit(gui::ObjectFit::Cover).absolute().top(0).left(0).size_full());
  } else {
    area.child(toolkit::icon(Icon::FilmStrip, p.colors[10], 22));
  }
  area.child(gui::div()
                 .absolute()
                 .right(8)
                 .bottom(8)
                 .h(20)
                 .px(7)
                 .rounded(10)
                 .flex()
                 .items_center()
                 .bg(gui::rgba(0x000000B8))
                 // White in either theme: the badge is black over the poster.
                 .child(gui::text(duration_text(card.entry.duration_ms))
                            .id("home-duration-" + folder_key(card.entry.path))
                            .text_size(11)
                            .font_weight(500)
                            .text_color(gui::white())));
  return area;
}

gui::Element rename_row(const HomeView::Rename& rename, const std::string& key, const Palette& p,
                        gui::Context<HomeView>& cx) {
  auto access = toolkit::textinput::field_of(cx.weak_entity(),
                                             [](HomeView& v) { return v.rename ? &v.rename->field : nullptr; });
  return gui::div()
      .flex_row()
      .items_center()
      .gap(6)
      .w_full()
      .child(gui::div()
                 .id("home-rename-" + key)
                 .flex_1()
                 .min_w(0)
                 .h(26)
                 .px(8)
                 .rounded(6)
                 .bg(p.colors[3])
                 .border()
                 .border_color(p.colors[13])
                 .flex()
                 .items_center()
                 .text_size(11)
                 .cursor(gui::CursorStyle::IBeam)
                 .child(toolkit::textinput::text_field(rename.field, std::move(access), theme_colors(p)).w_full()))
      .child(gui::div()
                 .id("home-rensave-" + key)
                 .h(24)
                 .px(8)
                 .rounded(6)
                 .bg(p.colors[15])
                 .flex()
                 .items_center()
                 .cursor_pointer()
                 .child(gui::text(manager::t("home-rename-save")).text_size(11))
                 .on_click(cx.listener<Click>([](HomeView& v, const Click&, gui::Window& w, gui::Context<HomeView>& c) {
                   v.save_rename_clicked(w, c);
                 })));
}

}  // namespace

gui::Element recording_card(const CardInputs& card, const Palette& p, gui::Context<HomeView>& cx) {
  const fs::path folder = card.entry.path;
  const std::string key = folder_key(folder);
  const bool renaming = card.rename != nullptr;

  auto title_row = gui::div().flex_row().items_center().gap(4).w_full();
  if (renaming) {
    title_row.child(rename_row(*card.rename, key, p, cx));
  } else {
    // Two lines, so that a title made from the date and time of its take
    // shows the time, which tells the takes of a day apart; a longer one
    // ends its second line with an ellipsis.
    title_row.child(gui::div().flex_1().min_w(0).h(2 * kTitleLine).overflow_hidden().flex().items_center().child(
        gui::text(breakable_title(card.entry.title))
            .id("home-title-" + key)
            .text_size(13)
            .line_height(kTitleLine)
            .line_clamp(2)
            .font_weight(600)));
  }
  if (!renaming && !card.confirming) {
    title_row.child(
        gui::div()
            .id("home-more-" + key)
            .w(24)
            .h(24)
            .rounded(12)
            .flex_shrink_0()
            .flex()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .hover([c = p.colors[3]](gui::StyleRefinement& s) { s.bg(c); })
            .child(toolkit::icon(Icon::DotsThree, p.colors[9], 14))
            .on_mouse_down(gui::MouseButton::Left,
                           cx.listener<gui::MouseDownEvent>([folder](HomeView& v, const gui::MouseDownEvent& e,
                                                                     gui::Window& w, gui::Context<HomeView>& c) {
                             v.open_card_menu(folder, e.position, w, c);
                           })));  // the press is stopped there: the card does not open
  }

  auto info = gui::div().flex_col().gap(4).pt(8).px(10).pb(10).child(std::move(title_row));
  if (card.confirming) {
    info.child(confirm_delete_button("home-okdel-" + key, 26, 8, p)
                   .on_click(cx.listener<Click>([folder](HomeView& v, const Click&, gui::Window& w,
                                                         gui::Context<HomeView>& c) {
                     v.confirm_delete_recording(folder, w, c);
                   })));
  } else {
    info.child(gui::text(time_line(card.entry)).id("home-time-" + key).text_size(11).text_color(p.colors[9]).truncate());
  }

  return gui::div()
      .id("home-recent-" + key)
      .w(208)
      .rounded(14)
      .overflow_hidden()
      .bg(p.colors[1])
      .border()
      .border_color(card.confirming ? p.colors[20] : p.colors[5])
      .hover([c = p.colors[6], confirming = card.confirming](gui::StyleRefinement& s) {
        if (!confirming) s.border_color(c);
      })
      .cursor_pointer()
      .flex_col()
      .child(poster_area(card, p))
      .child(std::move(info))
      .on_click(cx.listener<Click>([folder](HomeView& v, const Click& e, gui::Window&, gui::Context<HomeView>& c) {
        if (e.down.button == gui::MouseButton::Left) v.open_recording(folder, c);
      }))
      .on_mouse_down(gui::MouseButton::Right,
                     cx.listener<gui::MouseDownEvent>([folder](HomeView& v, const gui::MouseDownEvent& e,
                                                               gui::Window& w, gui::Context<HomeView>& c) {
                       v.open_card_menu(folder, e.position, w, c);
                     }));
}

gui::Element empty_note(std::string message, const Palette& p) {
  return gui::div()
      .id("home-note")
      .flex_1()
      .flex()
      .items_center()
      .justify_center()
      .rounded(12)
      .border()
      .border_color(p.colors[5])
      .bg(p.colors[1])
      .child(gui::text(std::move(message)).id("home-note-text").text_size(13).text_color(p.colors[9]));
}

}  // namespace pivra::home
