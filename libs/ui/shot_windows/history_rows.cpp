// The history window's rows: built from the history's entries off the UI
// thread (header size, thumbnail), and drawn as one card each.

#include <QBuffer>
#include <QImageReader>
#include <QString>

#include <fmt/format.h>

#include "base/utf8.h"
#include "i18n/manager.h"
#include "model/screenshot/library.h"
#include "ui/bar_dropdown/shot_files.h"
#include "ui/shot_windows/history_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/thumbnails.h"

namespace pivra::shot_windows {

namespace {

using toolkit::Icon;

// The picture's size from the file's header alone (no decoding); none for
// a package, a missing or an unreadable file.
std::optional<std::pair<int, int>> header_size(const std::filesystem::path& path) {
  auto bytes = toolkit::read_picture_bytes(path);
  if (!bytes) return std::nullopt;
  QBuffer buffer(&*bytes);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  return std::pair{size.width(), size.height()};
}

}  // namespace

gui::Element history_button(std::string id) {
  return gui::div().id(std::move(id)).h(28).px(10).rounded(6).flex_row().items_center().text_size(12).cursor_pointer();
}

gui::Element history_checkbox(std::string id, bool on, const pickers::ThemePalette& p) {
  auto box = gui::div()
                 .id(std::move(id))
                 .size(18)
                 .rounded(4)
                 .flex_shrink_0()
                 .border(1)
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .cursor_pointer();
  if (on) box.border_color(p.colors[13]).bg(p.colors[13]).child(toolkit::icon(Icon::Check, p.colors[12], 12));
  else box.border_color(p.colors[6]).bg(gui::rgba(0x00000000));
  return box;
}

namespace {

gui::Element text_button(std::string id, std::string label, gui::Rgba color, gui::Rgba hover_bg,
                         std::optional<gui::Rgba> hover_text) {
  return history_button(std::move(id))
      .text_color(color)
      .hover([hover_bg, hover_text](gui::StyleRefinement& s) {
        s.bg(hover_bg);
        if (hover_text) s.text_color(*hover_text);
      })
      .child(gui::text(std::move(label)));
}

gui::Element icon_button(std::string id, Icon icon, const pickers::ThemePalette& p) {
  return gui::div()
      .id(std::move(id))
      .size(28)
      .rounded(6)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover([bg = p.colors[3]](gui::StyleRefinement& s) { s.bg(bg); })
      .child(toolkit::icon(icon, p.colors[10], 14));
}

}  // namespace

std::string history_row_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  const std::string text = name.string();
  if (text.empty() || text == "." || text == ".." || !base::is_valid_utf8(text)) return "shot.png";
  return text;
}

std::string history_row_meta(const HistoryRow& row, toolkit::widgets::WallTime now) {
  // Ages past what the clock can hold read as the oldest it can.
  const auto seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(row.created_unix, INT64_MAX));
  return fmt::format("{} · {}", row.size_text, toolkit::widgets::relative_time_label({seconds, 0}, now));
}

std::vector<HistoryRow> build_history_rows(std::span<const screenshot::ShotEntry> entries) {
  std::vector<HistoryRow> rows;
  rows.reserve(entries.size());
  for (const screenshot::ShotEntry& e : entries) {
    HistoryRow row;
    const auto size = header_size(e.path);
    row.size_text = size ? fmt::format("{}×{}", size->first, size->second) : fmt::format("{}×{}", e.width, e.height);
    row.created_unix = e.created_unix;
    row.name = history_row_name(e.path);
    row.thumbnail = bar_dropdown::load_thumbnail(e.path, kHistoryThumbWidth, kHistoryThumbHeight);
    row.capture_rect = e.capture_rect;
    row.path = e.path;
    row.baked = e.baked;
    row.mode = e.mode;
    rows.push_back(std::move(row));
  }
  return rows;
}

HistoryFirstPage read_history_first_page(const std::filesystem::path& folder, std::uint32_t retention_days) {
  std::vector<screenshot::ShotEntry> all;
  {
    std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
    auto library = screenshot::ScreenshotLibrary::read(folder, screenshot::kept_days(retention_days));
    all = library.list();  // pruned, and written back when anything went
  }
  HistoryFirstPage page;
  const std::size_t first = std::min(all.size(), kHistoryPage);
  page.rows = build_history_rows(std::span(all).first(first));
  page.pending.assign(std::make_move_iterator(all.begin() + std::ptrdiff_t(first)),
                      std::make_move_iterator(all.end()));
  return page;
}

bool HistoryConfirm::deletes(const std::filesystem::path& p) const {
  return kind == Kind::Delete && screenshot::same_path(path, p);
}

state::ShotRecord history_shot_record(const std::filesystem::path& path, std::vector<std::uint8_t> bgra,
                                      std::uint32_t width, std::uint32_t height,
                                      std::optional<capture::CaptureRect> rect, screenshot::ShotCaptureMode mode,
                                      bool baked) {
  state::ShotRecord shot;
  shot.path = path;
  shot.width = width;
  shot.height = height;
  shot.capture_rect = rect.value_or(capture::CaptureRect{0, 0, double(width), double(height)});
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bgra));
  shot.baked = baked;
  shot.mode = mode;
  return shot;
}

gui::Element render_history_row(const HistoryRow& row, const HistoryConfirm& confirm, bool selected,
                                const pickers::ThemePalette& p, gui::Context<ShotHistoryView>& cx) {
  const bool pending_delete = confirm.deletes(row.path);
  const std::string& name = row.name;
  // Each handler keeps its own copy of the row (path, rectangle, mode, baked).
  const auto on_row = [&](auto method) {
    return cx.listener<gui::ClickEvent>(
        [row, method](ShotHistoryView& v, const gui::ClickEvent&, gui::Window&, gui::Context<ShotHistoryView>& c) {
          method(v, row, c);
        });
  };
  const auto open = [&](HistoryOpen where) {
    return on_row([where](ShotHistoryView& v, const HistoryRow& r, gui::Context<ShotHistoryView>& c) {
      v.open_entry(r, where, c);
    });
  };

  auto card = gui::div()
                  .id("shot-row-" + name)
                  .w_full()
                  .p(10)
                  .rounded(10)
                  .border(1)
                  .flex_row()
                  .items_center()
                  .gap(10)
                  .bg(selected ? p.colors[16] : p.colors[1])
                  .border_color(pending_delete ? p.colors[20] : selected ? p.colors[15] : p.colors[5]);

  card.child(history_checkbox("check-" + name, selected, p)
                 .on_click(cx.listener<gui::ClickEvent>(
                     [path = row.path](ShotHistoryView& v, const gui::ClickEvent&, gui::Window& w,
                                       gui::Context<ShotHistoryView>& c) {
                       w.stop_propagation();
                       v.toggle_selected(path, c);
                     })));

  auto thumb = gui::div()
                   .id("thumb-" + name)
                   .w(float(kHistoryThumbWidth))
                   .h(float(kHistoryThumbHeight))
                   .flex_shrink_0()
                   .rounded(4)
                   .overflow_hidden()
                   .bg(p.colors[3])
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .cursor_pointer()
                   .hover([](gui::StyleRefinement& s) { s.opacity(0.88f); })
                   .on_click(open(HistoryOpen::Annotate));
  if (row.thumbnail) thumb.child(gui::img(row.thumbnail).id("thumb-img-" + name).size_full().object_fit(gui::ObjectFit::Contain));
  card.child(std::move(thumb));

  // The name and its size and age over the row's actions, so that the name
  // has the width beside the thumbnail: a shot's name ends in its time.
  auto actions = gui::div().flex_row().items_center().gap(4).mt(2);
  actions.child(text_button("annotate-" + name, manager::t("shot-annotate"), p.colors[13], p.colors[16], std::nullopt)
                    .on_click(open(HistoryOpen::Annotate)));
  actions.child(text_button("overlay-" + name, manager::t("shot-history-open-overlay"), p.colors[9], p.colors[3],
                            p.colors[8])
                    .on_click(open(HistoryOpen::Overlay)));
  actions.child(text_button("pin-" + name, manager::t("shot-pin"), p.colors[9], p.colors[3], p.colors[8])
                    .on_click(open(HistoryOpen::Pin)));
  actions.child(icon_button("copy-" + name, Icon::Copy, p)
                    .on_click(on_row([](ShotHistoryView& v, const HistoryRow& r, gui::Context<ShotHistoryView>& c) {
                      v.copy_entry(r.path, c);
                    })));
  actions.child(icon_button("finder-" + name, Icon::Folder, p)
                    .on_click(on_row([](ShotHistoryView& v, const HistoryRow& r, gui::Context<ShotHistoryView>& c) {
                      v.reveal_entry(r.path, c);
                    })));
  if (pending_delete) {
    actions.child(history_button("okdel-" + name)
                      .bg(p.colors[17])
                      .child(gui::text(manager::t("home-confirm-delete")).text_size(12).text_color(p.colors[12]))
                      .on_click(on_row([](ShotHistoryView& v, const HistoryRow& r, gui::Context<ShotHistoryView>& c) {
                        v.delete_entry(r.path, c);
                      })));
  } else {
    actions.child(icon_button("del-" + name, Icon::Trash, p)
                      .on_click(on_row([](ShotHistoryView& v, const HistoryRow& r, gui::Context<ShotHistoryView>& c) {
                        v.ask_delete(r.path, c);
                      })));
  }
  card.child(gui::div()
                 .flex_col()
                 .gap(2)
                 .flex_1()
                 .min_w(0)
                 .child(gui::text(name).id("name-" + name).text_size(12).text_color(p.colors[8]).truncate())
                 .child(gui::text(row.meta).id("meta-" + name).text_size(11).text_color(p.colors[9]).truncate())
                 .child(std::move(actions)));
  return card;
}

}  // namespace pivra::shot_windows
