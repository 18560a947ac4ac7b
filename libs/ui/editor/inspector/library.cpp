// The library in the B-roll tab: the project's media as tiles (a picture
// once read, else the kind's glyph, and the name), narrowed by the filter
// field and put in the chosen order. A click chooses a tile for the b-roll
// lane's "+"; a tile can also be dragged onto the lane. The import button
// brings more media in.

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/library_state.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using asset::AssetKind;
using toolkit::Icon;

// In LibrarySort's order.
constexpr const char* kSortLabels[] = {"editor-sort-newest", "editor-sort-name", "editor-sort-kind"};
constexpr const char* kSortIds[] = {"lib-sort-newest", "lib-sort-name", "lib-sort-kind"};

Icon kind_icon(AssetKind kind) {
  switch (kind) {
    case AssetKind::image: return Icon::Image;
    case AssetKind::audio: return Icon::MusicNote;
    case AssetKind::video: break;
  }
  return Icon::FilmStrip;
}

// A kind's place in the Kind order: the movies, the pictures, the sounds.
int kind_rank(AssetKind kind) { return kind == AssetKind::video ? 0 : kind == AssetKind::image ? 1 : 2; }

gui::Element filter_field(const EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool editing = v.library_state->library_filter_editing;
  gui::Element field = gui::div()
                           .id("lib-filter")
                           .flex_row()
                           .flex_1()
                           .min_w(0)
                           .h(28)
                           .px(8)
                           .gap(6)
                           .items_center()
                           .rounded(8)
                           .bg(theme.control_bg)
                           .border(1)
                           .border_color(editing ? theme.accent : theme.border)
                           .cursor(gui::CursorStyle::IBeam)
                           .child(toolkit::icon(Icon::MagnifyingGlass, theme.text_tertiary, 12));
  if (v.library_state->library_filter.empty() && !editing) {
    field.child(gui::text(manager::t("editor-filter-placeholder")).text_size(12).text_color(theme.text_tertiary));
  } else {
    const std::size_t chars = base::utf8_char_count(v.library_state->library_filter);
    field.child(toolkit::textinput::input_line(v.library_state->library_filter, editing,
                                               std::min<std::size_t>(v.text_selection.end, chars),
                                               std::min<std::size_t>(v.text_selection.start, chars), theme.tip_colors())
                    .text_size(12)
                    .text_color(theme.text));
  }
  return std::move(field).on_mouse_down(gui::MouseButton::Left,
                             cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent&,
                                                                 gui::Window& w, Cx& c) {
                               const bool was = view.library_state->library_filter_editing;
                               view.clear_interaction();
                               view.library_state->library_filter_editing = true;
                               if (!was) {
                                 const auto n =
                                     std::uint64_t(base::utf8_char_count(view.library_state->library_filter));
                                 view.text_selection = TextSelection{n, n};
                               }
                               w.stop_propagation();
                               c.notify();
                             }));
}

gui::Element tile(EditorView& v, const asset::Asset& a, const EditorTheme& theme, Cx& cx) {
  const bool picked = v.library_pick == a.id;
  const Image picture = a.kind == AssetKind::audio ? nullptr : asset_thumbnail(v, a, cx);
  gui::Element face = picture ? gui::img(picture).w_full().h(58).rounded(6).overflow_hidden()
                              : gui::div()
                                    .w_full()
                                    .h(58)
                                    .rounded(6)
                                    .bg(theme.control_bg)
                                    .flex()
                                    .items_center()
                                    .justify_center()
                                    .child(toolkit::icon(kind_icon(a.kind), theme.text_secondary, 18));
  const std::uint64_t id = a.id;
  return gui::div()
      .id(fmt::format("lib-asset-{}", id))
      .flex_col()
      .w(gui::Length::percent(31))
      .gap(4)
      .p(3)
      .rounded(8)
      .border(2)
      .border_color(picked ? theme.accent : gui::Rgba{0, 0, 0, 0})
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::message_tip("editor-drag-to-broll", theme.tip_colors()))
      .child(std::move(face))
      .child(gui::text(a.name).truncate().text_size(10).text_color(theme.text_secondary))
      .on_click(cx.listener<gui::ClickEvent>([id](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        view.library_pick = id;
        c.notify();
      }))
      .on_drag(LibraryAssetDrag{id}, {});
}

}  // namespace

std::vector<const asset::Asset*> library_items(const asset::AssetLibrary& library, std::string_view filter,
                                               LibrarySort sort) {
  const std::string wanted = base::ascii_lower(base::trim_space(filter));
  std::vector<const asset::Asset*> out;
  for (const asset::Asset& a : library.assets)
    if (wanted.empty() || base::ascii_lower(a.name).find(wanted) != std::string::npos) out.push_back(&a);
  const auto by_name = [](const asset::Asset* x, const asset::Asset* y) {
    const std::string a = base::ascii_lower(x->name), b = base::ascii_lower(y->name);
    return a != b ? a < b : x->id < y->id;
  };
  switch (sort) {
    case LibrarySort::Newest:
      std::stable_sort(out.begin(), out.end(), [](const asset::Asset* x, const asset::Asset* y) {
        return x->created_at != y->created_at ? x->created_at > y->created_at : x->id > y->id;
      });
      break;
    case LibrarySort::Name: std::stable_sort(out.begin(), out.end(), by_name); break;
    case LibrarySort::Kind:
      std::stable_sort(out.begin(), out.end(), [&](const asset::Asset* x, const asset::Asset* y) {
        return kind_rank(x->kind) != kind_rank(y->kind) ? kind_rank(x->kind) < kind_rank(y->kind) : by_name(x, y);
      });
      break;
  }
  return out;
}

gui::Element render_library(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element import_button =
      controls::square_hover_button("lib-import", 28, theme.hover_bg)
          .flex_none()
          .bg(theme.control_bg)
          .tooltip(toolkit::widgets::message_tip("editor-import-media", theme.tip_colors()))
          .child(toolkit::icon(Icon::Plus, theme.text, 12))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.clear_interaction();
            view.import_files(EditorView::Import::Media, manager::t("editor-import-media"), c);
            c.notify();
          }));
  gui::Element sorts = gui::div().id("lib-sort").flex_row().gap(6);
  for (std::size_t i = 0; i < std::size(kSortLabels); ++i) {
    const auto sort = static_cast<LibrarySort>(i);
    sorts.child(controls::chip(
        kSortIds[i], manager::t(kSortLabels[i]), v.library_state->library_sort == sort, false, theme,
        cx.listener<gui::ClickEvent>([sort](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
          view.library_state->library_sort = sort;
          c.notify();
        })));
  }
  gui::Element column =
      gui::div()
          .id("lib-panel")
          .flex_col()
          .w_full()
          .gap(8)
          .child(controls::section_title(manager::t("editor-library"), theme))
          .child(gui::div().flex_row().w_full().gap(6).items_center().child(filter_field(v, theme, cx)).child(
              std::move(import_button)))
          .child(std::move(sorts));
  const std::vector<const asset::Asset*> items =
      library_items(v.assets, v.library_state->library_filter, v.library_state->library_sort);
  if (items.empty()) {
    column.child(gui::text(manager::t(v.assets.assets.empty() ? "editor-library-empty" : "editor-library-no-match"))
                     .id("lib-empty")
                     .text_size(12)
                     .text_color(theme.text_tertiary));
    return column;
  }
  gui::Element grid = gui::div().id("lib-grid").flex_row().flex_wrap().w_full().gap(4);
  for (const asset::Asset* a : items) grid.child(tile(v, *a, theme, cx));
  column.child(std::move(grid));
  return column;
}

}  // namespace pivra::editor
