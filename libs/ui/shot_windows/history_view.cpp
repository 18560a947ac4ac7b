// The history window's view: the list loads and pages, the spinner, the
// scroll watch, what the buttons do, and the render.

#include "ui/shot_windows/history_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/replace_file.h"
#include "gui/clipboard.h"
#include "gui/close_chord.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/library.h"
#include "ui/bar_dropdown/shot_files.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/theme.h"

namespace pivra::shot_windows {

namespace {

using View = ShotHistoryView;
using Cx = gui::Context<ShotHistoryView>;
using WeakView = gui::WeakEntity<ShotHistoryView>;
namespace fs = std::filesystem;

toolkit::widgets::WallTime wall_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  return {secs.count(), std::uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count())};
}

// The rows' age lines as of now, in the interface's language of now: worded
// again at each render (a language switch renders the window again) and
// by the ages' tick while the window is open.
void word_ages(std::vector<HistoryRow>& rows) {
  const auto now = wall_now();
  for (HistoryRow& row : rows) row.meta = history_row_meta(row, now);
}

gui::Task<void> ages_task(WeakView self, gui::AsyncApp async) {
  for (;;) {
    std::chrono::milliseconds every = kHistoryAgesEvery;
    (void)async.update([&](gui::App& a) { every = history_ages_every(a); });
    auto wait = gui::sleep_for(every);
    co_await wait;
    if (!async.update(self, [](View&, Cx& cx) { cx.notify(); })) co_return;
  }
}

bool holds(std::span<const fs::path> paths, const fs::path& p) {
  return std::ranges::any_of(paths, [&](const fs::path& q) { return screenshot::same_path(q, p); });
}

gui::Task<void> first_page_task(WeakView self, gui::AsyncApp async, fs::path folder, std::uint32_t days,
                                std::uint64_t generation) {
  auto job = async.background().run([folder, days] { return read_history_first_page(folder, days); });
  HistoryFirstPage page = co_await job;
  (void)async.update(self, [&](View& v, Cx& cx) {
    if (v.generation != generation) return;  // started over since
    v.rows = std::move(page.rows);
    v.pending = std::move(page.pending);
    v.loading = false;
    std::erase_if(v.selected, [&](const fs::path& p) {
      return !std::ranges::any_of(v.rows, [&](const HistoryRow& r) { return screenshot::same_path(r.path, p); }) &&
             !std::ranges::any_of(v.pending,
                                  [&](const screenshot::ShotEntry& e) { return screenshot::same_path(e.path, p); });
    });
    cx.notify();
    // Once laid out, a page that does not fill the window pulls the next one.
    v.spawn_scroll_watch(generation, cx);
  });
}

gui::Task<void> next_page_task(WeakView self, gui::AsyncApp async, std::vector<screenshot::ShotEntry> entries,
                               std::uint64_t generation) {
  auto job = async.background().run([entries = std::move(entries)] { return build_history_rows(entries); });
  std::vector<HistoryRow> rows = co_await job;
  (void)async.update(self, [&](View& v, Cx& cx) {
    if (v.generation != generation) return;  // the list was read anew: these rows are stale
    const std::size_t n = std::min(rows.size(), v.pending.size());
    v.pending.erase(v.pending.begin(), v.pending.begin() + std::ptrdiff_t(n));
    for (HistoryRow& row : rows) v.rows.push_back(std::move(row));
    v.loading_more = false;
    cx.notify();
    v.spawn_scroll_watch(generation, cx);
  });
}

gui::Task<void> scroll_watch_task(WeakView self, gui::AsyncApp async, std::uint64_t generation) {
  auto wait = gui::sleep_for(kHistoryScrollWatch);
  co_await wait;
  (void)async.update(self, [&](View& v, Cx& cx) {
    if (v.generation == generation) v.load_more_if_near_end(cx);
  });
}

gui::Task<void> spinner_task(WeakView self, gui::AsyncApp async) {
  for (;;) {
    auto tick = gui::sleep_for(kHistorySpinnerTick);
    co_await tick;
    bool busy = false;
    auto alive = async.update(self, [&](View& v, Cx& cx) {
      v.spinner_phase = std::fmod(v.spinner_phase + 1.0f / 14.0f, 1.0f);
      busy = v.loading || v.loading_more || v.opening;
      if (!busy) v.spinner_running = false;
      cx.notify();
    });
    if (!alive || !busy) co_return;
  }
}

// Where a loaded entry goes once it is read; the history window may have
// closed meanwhile (the entry opens all the same).
void hand_over(const StateHandle& s, HistoryOpen where, bar_dropdown::LoadedShot loaded,
               gui::App& app) {
  windows::Windows& w = windows::ops(app);
  if (auto* package = std::get_if<shot_package::LoadedShotPackage>(&loaded)) {
    bar_dropdown::annotate_opener(app).open_package(s, std::move(*package), app);
    return;
  }
  auto* still = std::get_if<bar_dropdown::ShotStill>(&loaded);
  if (!still) {
    const auto& failure = std::get<bar_dropdown::ShotLoadFailure>(loaded);
    diag::log(fmt::format("shot history open {}: {}", failure.path.string(), failure.reason));
    w.open_shot_toast(s, bar_dropdown::load_failure_text(failure), app);
    return;
  }
  state::ShotRecord shot = history_shot_record(still->path, std::move(still->image.pixels), still->image.width,
                                               still->image.height, still->source, still->mode, still->baked);
  switch (where) {
    case HistoryOpen::Annotate: w.open_shot_annotate(s, std::move(shot), app); break;
    case HistoryOpen::Overlay: w.present_shot(s, std::move(shot), app); break;
    case HistoryOpen::Pin: w.open_shot_pin_session(s, std::move(shot), app); break;
  }
}

gui::Task<void> open_task(WeakView self, gui::AsyncApp async, StateHandle s, HistoryRow row, HistoryOpen where) {
  // Only the annotate window takes a package whole; the overlay and a pin show its base image.
  const bool package_path = where == HistoryOpen::Annotate && shot_package::is_shot_package_path(row.path);
  auto job = async.background().run([row, package_path]() -> bar_dropdown::LoadedShot {
    if (package_path) return bar_dropdown::load_shot_file(row.path, row.mode, row.capture_rect, row.baked);
    auto still = bar_dropdown::load_shot_image(row.path, row.mode, row.capture_rect, row.baked);
    if (!still) return std::move(still.error());
    return std::move(*still);
  });
  bar_dropdown::LoadedShot loaded = co_await job;
  (void)async.update(self, [](View& v, Cx& cx) {
    v.opening = false;
    cx.notify();
  });
  (void)async.update([&](gui::App& app) { hand_over(s, where, std::move(loaded), app); });
}

gui::Task<void> copy_task(gui::AsyncApp async, StateHandle s, fs::path path) {
  auto job = async.background().run([path] { return base::read_file(path); });
  auto bytes = co_await job;
  if (!bytes) co_return;  // nothing copied, nothing said
  (void)async.update([&](gui::App& app) {
    // The file's bytes as stored, whatever their format.
    gui::write_clipboard({gui::ClipboardEntry::png(std::move(*bytes))});
    windows::ops(app).open_shot_toast(s, manager::t("shot-copied"), app);
  });
}

// A history of the state's screenshot folder, read and pruned for a change
// on the UI thread, with the process lock held by the caller.
screenshot::ScreenshotLibrary history_to_change(const state::AppState& st) {
  const auto& shot = st.settings.screenshot;
  auto library = screenshot::ScreenshotLibrary::read(shot.screenshot_dir(), screenshot::kept_days(shot.history_retention_days));
  library.prune();
  return library;
}

// A two-step button of the header and the selection bar: its question in
// the danger colours while it waits for the second click.
gui::Element confirm_button(std::string id, bool asking, std::string label, const pickers::ThemePalette& p) {
  auto button = history_button(std::move(id)).font_weight(500);
  if (asking) {
    button.bg(p.colors[17]).text_color(p.colors[12]).hover([](gui::StyleRefinement& s) { s.opacity(0.9f); });
  } else {
    button.bg(p.colors[3]).text_color(p.colors[9]).hover([bg = p.colors[4], text = p.colors[8]](gui::StyleRefinement& s) {
      s.bg(bg);
      s.text_color(text);
    });
  }
  button.child(gui::text(std::move(label)));
  return button;
}

}  // namespace

ShotHistoryView::ShotHistoryView(StateHandle app, Cx& cx) : app_(std::move(app)) {
  watch_ = cx.observe(app_, [](View&, const StateHandle&, Cx& c) { c.notify(); });
  start_list_load(cx);
  ensure_spinner(cx);
  cx.spawn([](WeakView self, gui::AsyncApp async) { return ages_task(std::move(self), std::move(async)); }).detach();
}

std::chrono::milliseconds& history_ages_every(gui::App& app) {
  struct Every {
    std::chrono::milliseconds every = kHistoryAgesEvery;
  };
  if (!app.try_global<Every>()) app.set_global(Every{});
  return app.try_global<Every>()->every;
}

void ShotHistoryView::reload(Cx& cx) {
  loading = rows.empty();  // the rows on screen stay until the new ones land
  loading_more = false;
  pending.clear();
  selected.clear();
  confirm = HistoryConfirm::none();
  start_list_load(cx);
  ensure_spinner(cx);
  cx.notify();
}

void ShotHistoryView::start_list_load(Cx& cx) {
  const state::AppState* st = app_.read(cx.app());
  if (!st) return;
  const auto& shot = st->settings.screenshot;
  const std::uint64_t g = ++generation;
  cx.spawn([folder = shot.screenshot_dir(), days = shot.history_retention_days, g](WeakView self, gui::AsyncApp async) {
      return first_page_task(std::move(self), std::move(async), folder, days, g);
    }).detach();
}

void ShotHistoryView::ensure_spinner(Cx& cx) {
  if (spinner_running) return;
  spinner_running = true;
  cx.spawn([](WeakView self, gui::AsyncApp async) { return spinner_task(std::move(self), std::move(async)); })
      .detach();
}

void ShotHistoryView::load_more_if_near_end(Cx& cx) {
  if (loading || loading_more || pending.empty()) return;
  const float max_offset = std::max(scroll.content().height - scroll.viewport().height, 0.0f);
  const float scrolled = std::max(scroll.offset().y, 0.0f);
  if (max_offset > kHistoryNearEnd && scrolled + kHistoryNearEnd < max_offset) return;
  loading_more = true;
  ensure_spinner(cx);
  cx.notify();
  std::vector<screenshot::ShotEntry> page(pending.begin(),
                                          pending.begin() + std::ptrdiff_t(std::min(kHistoryPage, pending.size())));
  cx.spawn([page = std::move(page), g = generation](WeakView self, gui::AsyncApp async) mutable {
      return next_page_task(std::move(self), std::move(async), std::move(page), g);
    }).detach();
}

void ShotHistoryView::spawn_scroll_watch(std::uint64_t g, Cx& cx) {
  cx.spawn([g](WeakView self, gui::AsyncApp async) { return scroll_watch_task(std::move(self), std::move(async), g); })
      .detach();
}

// ---------------------------------------------------------------- actions

void ShotHistoryView::open_entry(const HistoryRow& row, HistoryOpen where, Cx& cx) {
  opening = true;
  ensure_spinner(cx);
  cx.notify();
  cx.spawn([s = app_, row, where](WeakView self, gui::AsyncApp async) {
      return open_task(std::move(self), std::move(async), s, row, where);
    }).detach();
}

void ShotHistoryView::copy_entry(const fs::path& path, Cx& cx) {
  cx.app().foreground().spawn(copy_task(cx.app().to_async(), app_, path)).detach();
}

void ShotHistoryView::reveal_entry(const fs::path& path, Cx& cx) { windows::ops(cx.app()).reveal_file(app_, path, cx.app()); }

bool ShotHistoryView::is_selected(const fs::path& path) const { return holds(selected, path); }

bool ShotHistoryView::all_shown_selected() const {
  return !rows.empty() && !selected.empty() &&
         std::ranges::all_of(rows, [&](const HistoryRow& r) { return is_selected(r.path); });
}

void ShotHistoryView::deselect(const fs::path& path) {
  std::erase_if(selected, [&](const fs::path& p) { return screenshot::same_path(p, path); });
}

void ShotHistoryView::toggle_selected(const fs::path& path, Cx& cx) {
  if (is_selected(path)) deselect(path);
  else selected.push_back(path);
  // A pending delete of one row stays; the bars' questions do not.
  if (confirm.kind == HistoryConfirm::Kind::DeleteSelected || confirm.kind == HistoryConfirm::Kind::ClearAll)
    confirm = HistoryConfirm::none();
  cx.notify();
}

void ShotHistoryView::toggle_select_all(Cx& cx) {
  const bool any_unselected = std::ranges::any_of(rows, [&](const HistoryRow& r) { return !is_selected(r.path); });
  for (const HistoryRow& r : rows) {
    if (!any_unselected) deselect(r.path);
    else if (!is_selected(r.path)) selected.push_back(r.path);
  }
  confirm = HistoryConfirm::none();
  cx.notify();
}

void ShotHistoryView::ask_delete(const fs::path& path, Cx& cx) {
  confirm = HistoryConfirm::remove(path);
  cx.notify();
}

void ShotHistoryView::forget_paths(std::span<const fs::path> paths, Cx& cx) {
  std::erase_if(rows, [&](const HistoryRow& r) { return holds(paths, r.path); });
  std::erase_if(pending, [&](const screenshot::ShotEntry& e) { return holds(paths, e.path); });
  std::erase_if(selected, [&](const fs::path& p) { return holds(paths, p); });
  confirm = HistoryConfirm::none();
  cx.notify();
  spawn_scroll_watch(generation, cx);
}

void ShotHistoryView::delete_entry(const fs::path& path, Cx& cx) {
  if (const state::AppState* st = app_.read(cx.app())) {
    std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
    // The library deletes only files it recorded inside the screenshot folder.
    history_to_change(*st).delete_many(std::span(&path, 1));
  }
  forget_paths(std::span(&path, 1), cx);
}

void ShotHistoryView::delete_selected(Cx& cx) {
  if (confirm.kind != HistoryConfirm::Kind::DeleteSelected) {
    confirm = {HistoryConfirm::Kind::DeleteSelected, {}};
    cx.notify();
    return;
  }
  if (selected.empty()) {
    confirm = HistoryConfirm::none();
    cx.notify();
    return;
  }
  const std::vector<fs::path> chosen = selected;
  if (const state::AppState* st = app_.read(cx.app())) {
    std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
    history_to_change(*st).delete_many(chosen);
  }
  forget_paths(chosen, cx);
}

void ShotHistoryView::clear_all(Cx& cx) {
  if (confirm.kind != HistoryConfirm::Kind::ClearAll) {
    confirm = {HistoryConfirm::Kind::ClearAll, {}};
    cx.notify();
    return;
  }
  if (const state::AppState* st = app_.read(cx.app())) {
    std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
    history_to_change(*st).clear();
  }
  rows.clear();
  pending.clear();
  selected.clear();
  confirm = HistoryConfirm::none();
  cx.notify();
}

// ---------------------------------------------------------------- render

gui::Element ShotHistoryView::render(gui::Window& window, Cx& cx) {
  if (!std::exchange(focused, true)) window.focus(focus);
  word_ages(rows);
  const pickers::ThemePalette& p = shot_palette(app_, cx.app());
  const state::AppState* st = app_.read(cx.app());
  const std::uint32_t days = st ? st->settings.screenshot.history_retention_days : 0;
  const bool has_rows = !rows.empty();
  const std::size_t count = selected.size();
  const auto click = [&](void (View::*method)(Cx&)) {
    return cx.listener<gui::ClickEvent>(
        [method](View& v, const gui::ClickEvent&, gui::Window&, Cx& c) { (v.*method)(c); });
  };

  auto header = gui::div().flex_row().items_center().gap(8);
  header.child(gui::div().size(22).flex_shrink_0().child(brand::logo(22)));
  header.child(gui::text(manager::t("shot-menu-history")).id("shot-history-title").flex_1().text_size(16).font_weight(600));
  if (has_rows) {
    const bool asking = confirm.kind == HistoryConfirm::Kind::ClearAll;
    header.child(confirm_button("shot-history-clear", asking,
                                manager::t(asking ? "shot-history-clear-confirm" : "shot-history-clear-all"), p)
                     .on_click(click(&View::clear_all)));
  }

  auto body = gui::div().id("shot-history-body").size_full().relative().p(20).flex_col().gap(12);
  body.child(std::move(header));
  body.child(gui::text(manager::t_with_u32("shot-history-retention", "days", days))
                 .id("shot-history-retention")
                 .text_size(12)
                 .text_color(p.colors[9]));

  if (has_rows) {
    auto bar = gui::div().id("shot-history-bar").flex_row().items_center().gap(8);
    bar.child(history_checkbox("shot-history-select-all", all_shown_selected(), p)
                  .on_click(cx.listener<gui::ClickEvent>([](View& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
                    w.stop_propagation();
                    v.toggle_select_all(c);
                  })));
    bar.child(gui::text(count == 0 ? manager::t("shot-history-select-all")
                                   : manager::t_with_size("shot-history-selected", "count", count))
                  .id("shot-history-select-all-label")
                  .flex_1()
                  .text_size(12)
                  .text_color(p.colors[9])
                  .cursor_pointer()
                  .on_click(click(&View::toggle_select_all)));
    if (count != 0) {
      const bool asking = confirm.kind == HistoryConfirm::Kind::DeleteSelected;
      bar.child(confirm_button("shot-history-delete-selected", asking,
                               manager::t_with_size(asking ? "shot-history-delete-confirm" : "shot-history-delete-selected",
                                                    "count", count),
                               p)
                    .on_click(click(&View::delete_selected)));
    }
    body.child(std::move(bar));

    // Kept at its full height, so that the list scrolls over it; only the
    // rows in view are built (a long history loads many pages).
    auto column = gui::div().w_full().flex_shrink_0().flex_col().pb(16);
    column.child(gui::view_list(cx, "shot-history-rows", rows.size(), [p](View& v, std::size_t i, Cx& c) {
                   if (i >= v.rows.size()) return gui::div();
                   const HistoryRow& row = v.rows[i];
                   return gui::div().pb(8).child(render_history_row(row, v.confirm, v.is_selected(row.path), p, c));
                 }).w_full());
    if (loading_more)
      column.child(gui::div()
                       .id("shot-history-more")
                       .h(36)
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .gap(8)
                       .child(toolkit::widgets::busy_spinner(p.colors[9], spinner_phase, 14))
                       .child(gui::text(manager::t("shot-history-loading-more")).text_size(12).text_color(p.colors[10])));
    body.child(gui::div()
                   .id("shot-history-list")
                   .flex_1()
                   .min_h(0)
                   .flex_col()
                   .overflow_y_scroll()
                   .track_scroll(scroll)
                   .on_scroll_wheel(cx.listener<gui::ScrollWheelEvent>(
                       [](View& v, const gui::ScrollWheelEvent&, gui::Window&, Cx& c) { v.load_more_if_near_end(c); }))
                   .child(std::move(column)));
  } else {
    auto empty = gui::div().id("shot-history-empty").flex_1().flex_row().items_center().justify_center().gap(10);
    if (loading) {
      empty.child(toolkit::widgets::busy_spinner(p.colors[9], spinner_phase, 22))
          .child(gui::text(manager::t("shot-history-loading")).text_size(13).text_color(p.colors[10]));
    } else {
      // The area shortcut named where pressing it takes a shot: one is set,
      // and the keys are ours to grab or the desktop bound them (a Wayland
      // desktop may bind none); else the bar, which is always there.
      const std::string keys = st ? toolkit::widgets::shortcut_label(st->settings.shortcuts.screenshot.area) : "";
      const bool keys_work =
          !keys.empty() && (!st->desktop_shortcuts || *st->desktop_shortcuts == capture::ShortcutsBound::Bound);
      empty.child(gui::text(keys_work ? manager::t_with_str("shot-history-empty", "shortcut", keys)
                                      : manager::t("shot-history-empty-bar"))
                      .id("shot-history-empty-text")
                      .text_size(13)
                      .text_color(p.colors[10]));
    }
    body.child(std::move(empty));
  }

  if (opening)
    body.child(gui::div()
                   .id("shot-history-opening")
                   .absolute()
                   .inset(0)
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .bg(gui::rgba(0x00000066))
                   .occlude()
                   .child(gui::div()
                              .flex_row()
                              .items_center()
                              .bg(p.colors[1])
                              .border(1)
                              .border_color(p.colors[5])
                              .rounded(12)
                              .py(12)
                              .px(16)
                              .gap(10)
                              .child(toolkit::widgets::busy_spinner(p.colors[9], spinner_phase, 18))
                              .child(gui::text(manager::t("shot-history-opening")).text_size(13).text_color(p.colors[8]))));

  return gui::div()
      .id("shot-history")
      .size_full()
      .track_focus(focus)
      .on_key_down(cx.listener<gui::KeyDownEvent>([](View&, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
        // Escape, or Ctrl+W as every other window of ours closes.
        const bool escape = e.key == "escape" && !e.modifiers.any();
        if (!escape && !gui::is_close_window_chord(e)) return;
        w.stop_propagation();
        c.defer(gui::closer_of(w));
      }))
      .flex_col()
      .bg(p.colors[0])
      .text_color(p.colors[8])
      .child(std::move(body));
}

}  // namespace pivra::shot_windows
