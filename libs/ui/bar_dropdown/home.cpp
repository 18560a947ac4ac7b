// The home dropdown: the recent recordings with the row that opens the home
// window (recording mode), and the recent screenshots with their preview
// pane and the row that opens the screenshot history (screenshot mode).

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/screenshot/library.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/bar_dropdown/parts.h"
#include "ui/bar_dropdown/shot_files.h"
#include "ui/toolkit/widgets.h"

namespace pivra::bar_dropdown {

using manager::t;
using toolkit::widgets::relative_time_label;
using toolkit::widgets::WallTime;

namespace {

// The first row of `rows` whose path equals `path` by components.
template <class Rows>
auto* row_of(Rows& rows, const std::filesystem::path& path) {
  auto it = std::ranges::find_if(rows, [&](const ShotQuickRow& r) { return screenshot::same_path(r.entry.path, path); });
  return it == rows.end() ? nullptr : &*it;
}

std::string shot_size_text(const screenshot::ShotEntry& e) {
  return fmt::format("{} · {}×{}", shot_mode_label(e.mode), e.width, e.height);
}

WallTime shot_time(const screenshot::ShotEntry& e) { return {std::int64_t(e.created_unix), 0}; }

gui::Task<void> load_shot_preview(WeakView view, gui::AsyncApp async, std::filesystem::path path,
                                  std::uint64_t generation) {
  auto load = async.background().run([path] { return load_thumbnail(path, 272, 180); });
  Image image = co_await load;
  (void)async.update(view, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) {
    std::erase_if(v.thumbnails, [&](const std::filesystem::path& p) { return screenshot::same_path(p, path); });
    ShotQuickRow* row = v.shots && v.shots_generation == generation ? row_of(*v.shots, path) : nullptr;
    if (!row) return;
    row->preview = std::move(image);
    cx.notify();
  });
}

gui::Task<void> open_shot(StateHandle state, gui::AsyncApp async, screenshot::ShotEntry entry) {
  auto load = async.background().run(
      [entry] { return load_shot_file(entry.path, entry.mode, entry.capture_rect, entry.baked); });
  LoadedShot loaded = co_await load;
  (void)async.update([&](gui::App& app) { open_loaded_shot(state, std::move(loaded), app); });
}

gui::Element recent_row(const library::RecordingSummary& r, const capture_bar::BarPalette& p, const WeakView& view) {
  return gui::div()
      .id(std::string(ids::kRecentRowPrefix) + r.path.string())
      .flex_col()
      .justify_center()
      .h(kRecentRowHeight)
      .flex_shrink_0()
      .px(10)
      .rounded(6)
      .cursor_pointer()
      .text_color(p.text)
      .hover(&hover_blue)
      .on_click(deferred_click(view, [path = r.path](const StateHandle& s, gui::App& app) {
        windows::ops(app).open_project_path(s, path, app);
      }))
      .child(gui::div().text_size(13).truncate().child(gui::text(r.title)))
      .child(gui::div().text_size(11).text_color(p.text_muted).truncate().child(
          gui::text(relative_time_label({r.recorded.seconds, std::uint32_t(r.recorded.nanos)}))));
}

gui::Element thumbnail_frame(const Image& image, float w, float h, const capture_bar::BarPalette& p, gui::ObjectFit fit) {
  gui::Element frame = gui::div().w(w).h(h).flex_shrink_0().overflow_hidden().bg(p.hover).flex().items_center()
                           .justify_center();
  if (image) frame.child(gui::img(image).size_full().object_fit(fit));
  return frame;
}

gui::Element shot_row(const ShotQuickRow& row, const std::optional<std::filesystem::path>& hovered,
                      const capture_bar::BarPalette& p, const WeakView& view) {
  const auto& e = row.entry;
  const bool selected = hovered && screenshot::same_path(*hovered, e.path);
  gui::Element r = gui::div()
                       .id(std::string(ids::kShotRowPrefix) + e.path.string())
                       .flex_row()
                       .items_center()
                       .gap(10)
                       .h(kShotRowHeight)
                       .flex_shrink_0()
                       .px(8)
                       .rounded(8)
                       .cursor_pointer()
                       .bg(selected ? p.control : gui::transparent_black())
                       .hover([c = p.control](gui::StyleRefinement& s) { s.bg(c); })
                       .on_hover([view, path = e.path](bool entered, gui::Window&, gui::App& app) {
                         (void)view.update(app, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) {
                           on_shot_hover(v, path, entered, cx);
                         });
                       })
                       .on_click([view, entry = e](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                         (void)view.update(app, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) {
                           StateHandle owner = v.app_state;
                           v.dismiss(cx.app());
                           // The task belongs to the state: it goes on after the popup has closed.
                           (void)owner.update(cx.app(), [&](state::AppState&, gui::Context<state::AppState>& scx) {
                             scx.spawn([owner, entry](auto, gui::AsyncApp async) {
                                  return open_shot(owner, std::move(async), entry);
                                })
                                 .detach();
                           });
                           cx.app().close_window(w);
                         });
                       });
  r.child(thumbnail_frame(row.thumbnail, 96, 60, p, gui::ObjectFit::Cover).rounded(6));
  r.child(gui::div()
              .flex_col()
              .gap(2)
              .flex_1()
              .flex_basis(0)
              .min_w(0)
              .child(gui::div().text_size(13).text_color(p.text).truncate().child(
                  gui::text(relative_time_label(shot_time(e)))))
              .child(gui::div().text_size(11).text_color(p.text_muted).truncate().child(gui::text(shot_size_text(e)))));
  return r;
}

}  // namespace

std::string shot_mode_label(screenshot::ShotCaptureMode mode) {
  switch (mode) {
    case screenshot::ShotCaptureMode::display: return t("common-fullscreen");
    case screenshot::ShotCaptureMode::window: return t("common-window");
    case screenshot::ShotCaptureMode::area: return t("common-area");
    case screenshot::ShotCaptureMode::scrolling: break;
  }
  return t("shot-panel-scrolling");
}

Click deferred_click(WeakView view, std::function<void(const StateHandle&, gui::App&)> step) {
  return view_click(std::move(view), [step = std::move(step)](BarDropdownView& v, gui::Window& w,
                                                             gui::Context<BarDropdownView>& cx) {
    v.dismiss(cx.app());
    cx.defer([state = v.app_state, step](gui::App& app) { step(state, app); });
    cx.app().close_window(w);
  });
}

void on_shot_hover(BarDropdownView& view, const std::filesystem::path& path, bool entered,
                   gui::Context<BarDropdownView>& cx) {
  if (!entered) return;
  view.hovered_shot = path;
  if (view.shots) {
    const ShotQuickRow* row = row_of(*view.shots, path);
    const bool loading = std::ranges::any_of(view.thumbnails, [&](const auto& p) { return screenshot::same_path(p, path); });
    if (row && !row->preview && !loading) {
      view.thumbnails.insert(path);
      cx.spawn([path, generation = view.shots_generation](WeakView v, gui::AsyncApp async) {
          return load_shot_preview(std::move(v), std::move(async), path, generation);
        })
          .detach();
    }
  }
  cx.notify();
}

namespace {
// Under the screenshot history's row: reading the text of an area, as the
// Ocr and Translate hotkeys do.
struct TextRow {
  std::string_view id;
  const char* label;
  void (*run)(const StateHandle&, gui::App&);
};
constexpr TextRow kTextRows[] = {
    {ids::kOcrText, "capture-bar-ocr-text",
     [](const StateHandle& s, gui::App& app) { windows::ops(app).dispatch_shot_hotkey(s, windows::ShotHotkey::Ocr, app); }},
    {ids::kOcrTranslate, "capture-bar-translate",
     [](const StateHandle& s, gui::App& app) { windows::ops(app).start_shot_translate(s, app); }},
};
constexpr float kRecentsWidth = 280, kShotsWidth = 300, kPreviewGap = 6, kPreviewWidth = 272, kPreviewHeight = 216;
constexpr float kShotsWithPreview = kShotsWidth + kPreviewGap + kPreviewWidth;
}  // namespace

gui::Size home_size(bool records, const ListState& lists) {
  const float width = records ? kRecentsWidth : kShotsWidth;
  const std::optional<std::size_t>& n = records ? lists.recordings : lists.shots;
  const float row = records ? kRecentRowHeight : kShotRowHeight;
  // The rows, or the loading or empty hint in their place.
  const char* hint = !n ? "common-loading" : records ? "home-recents-empty" : "shot-history-empty";
  float height = n && *n > 0 ? row * float(*n) : hint_row_height(t(hint), width);
  // The separator and the action rows under it.
  const std::size_t actions = records ? 1 : 1 + std::size(kTextRows);
  height += kCardChrome + kSeparatorHeight + kRowHeight * float(actions);
  if (records) return {width, height};
  if (lists.hovered_shot) return {kShotsWithPreview, std::max(height, kPreviewHeight)};
  return {width, height};
}

std::vector<gui::Bounds> home_cards(bool records, const ListState& lists) {
  if (records || !lists.hovered_shot) return {{{0, 0}, home_size(records, lists)}};
  ListState list_only = lists;
  list_only.hovered_shot = false;
  return {{{0, 0}, home_size(records, list_only)}, {{kShotsWidth + kPreviewGap, 0}, {kPreviewWidth, kPreviewHeight}}};
}

gui::Element recent_recordings_card(const capture_bar::BarPalette& p, const BarDropdownView& view,
                                    gui::Context<BarDropdownView>& cx) {
  const WeakView self = cx.weak_entity();
  gui::Element menu = shield(card(p).id(std::string(ids::kHomeMenu)).size_full());
  if (!view.recent_recordings) menu.child(hint_row(t("common-loading"), p));
  else if (view.recent_recordings->empty()) menu.child(hint_row(t("home-recents-empty"), p));
  else
    for (const auto& r : *view.recent_recordings) menu.child(recent_row(r, p, self));
  return std::move(menu).child(separator(p)).child(action_row(std::string(ids::kHomeOpenPage), t("capture-bar-home"), p,
                                                   deferred_click(self, [](const StateHandle& s, gui::App& app) {
                                                     windows::ops(app).open_home(s, app);
                                                   })));
}

gui::Element recent_shots_panel(const capture_bar::BarPalette& p, const BarDropdownView& view,
                                gui::Context<BarDropdownView>& cx) {
  const WeakView self = cx.weak_entity();
  const ShotQuickRow* hovered = view.shots && view.hovered_shot ? row_of(*view.shots, *view.hovered_shot) : nullptr;
  gui::Element list = card(p).id(std::string(ids::kShotHomeList)).w(kShotsWidth).flex_shrink_0();
  if (!view.shots) list.child(hint_row(t("common-loading"), p));
  // The hint's shortcut is spelt out by the zh-CN text; the en-US one shows the placeable's name.
  else if (view.shots->empty()) list.child(hint_row(t("shot-history-empty"), p));
  else
    for (const auto& row : *view.shots) list.child(shot_row(row, view.hovered_shot, p, self));
  list.child(separator(p)).child(action_row(std::string(ids::kShotOpenHistory), t("shot-menu-history"), p,
                                            deferred_click(self, [](const StateHandle& s, gui::App& app) {
                                              windows::ops(app).open_shot_history(s, app);
                                            })));
  for (const TextRow& row : kTextRows)
    list.child(action_row(std::string(row.id), t(row.label), p, deferred_click(self, row.run)));
  gui::Element panel = shield(gui::div().id(std::string(ids::kShotHomeMenu)).flex_row().items_start().gap(kPreviewGap)
                                  .w(hovered ? kShotsWithPreview : kShotsWidth));
  panel.on_hover([self](bool entered, gui::Window&, gui::App& app) {
    if (entered) return;
    (void)self.update(app, [](BarDropdownView& v, gui::Context<BarDropdownView>& c) {
      v.hovered_shot.reset();
      c.notify();
    });
  });
  panel.child(std::move(list));
  if (hovered) {
    const auto& e = hovered->entry;
    panel.child(gui::div()
                    .id(std::string(ids::kShotHomePreview))
                    .w(kPreviewWidth)
                    .h(kPreviewHeight)
                    .flex_shrink_0()
                    .p(8)
                    .rounded(kCardCorner)
                    .bg(p.bar_bg)
                    .border(1)
                    .border_color(p.border)
                    .flex_col()
                    .gap(6)
                    .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0})
                    .child(thumbnail_frame(hovered->preview ? hovered->preview : hovered->thumbnail, 256, 180, p,
                                           gui::ObjectFit::Contain)
                               .w_full()
                               .rounded(8))
                    .child(gui::div().text_size(11).text_color(p.text_secondary).child(
                        gui::text(shot_size_text(e) + " · " + relative_time_label(shot_time(e))))));
  }
  return panel;
}

}  // namespace pivra::bar_dropdown
