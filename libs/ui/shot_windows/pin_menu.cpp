// A pin's context menu (copy and save, the shot or its original) and the
// tasks that finish those commands off the UI thread: the PNG for the
// clipboard, the save panel's answer and the write.

#include <array>

#include "base/diag.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/image.h"
#include "model/screenshot/naming.h"
#include "ui/shot_windows/pin_view.h"
#include "ui/shot_windows/theme.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_windows {

namespace {

std::optional<PinPicture> picture_of(const ShotPinView& v, bool original) {
  if (!original) return PinPicture{v.pixels, v.pixel_width, v.pixel_height, v.shot_rect.width};
  if (!v.original) return std::nullopt;
  return PinPicture{v.original->pixels, v.original->width, v.original->height, v.original->rect.width};
}

void toast(const StateHandle& app, const char* id, gui::App& a) { windows::ops(a).open_shot_toast(app, manager::t(id), a); }

gui::Task<void> copy_task(gui::AsyncApp async, StateHandle app, PinPicture picture, bool retina_1x) {
  auto job = async.background().run([picture, retina_1x] {
    return screenshot::copy_png_bytes(*picture.pixels, picture.width, picture.height, picture.points_width, retina_1x);
  });
  std::optional<std::string> png = co_await job;
  (void)async.update([&](gui::App& a) {
    if (png && !png->empty()) {
      gui::write_clipboard({gui::ClipboardEntry::png(std::move(*png))});
      toast(app, "shot-copied", a);
    } else {
      toast(app, "shot-failed", a);
    }
  });
}

gui::Task<void> save_task(gui::AsyncApp async, StateHandle app, PinPicture picture, std::filesystem::path path) {
  auto job = async.background().run([picture, path] {
    auto saved = screenshot::save_image(screenshot::with_png_extension(path), *picture.pixels, picture.width,
                                        picture.height, settings::ShotExportFormat::png, 90);
    if (!saved) diag::log("shot pin save: err=" + saved.error().message());
    return saved.has_value();
  });
  const bool written = co_await job;
  (void)async.update([&](gui::App& a) { toast(app, written ? "shot-saved" : "shot-failed", a); });
}

}  // namespace

// The picture a menu command works on, the menu closed first; none (and the
// toast that says so) when the pin has no original.
std::optional<PinPicture> ShotPinView::take_menu_picture(bool from_original, gui::Context<ShotPinView>& cx) {
  menu_at.reset();
  cx.notify();
  auto picture = picture_of(*this, from_original);
  if (!picture || !picture->pixels) {
    cx.defer([s = app](gui::App& a) { toast(s, "shot-pin-no-original", a); });
    return std::nullopt;
  }
  return picture;
}

void ShotPinView::copy_image(bool from_original, gui::Context<ShotPinView>& cx) {
  const auto picture = take_menu_picture(from_original, cx);
  if (!picture) return;
  const state::AppState* st = app.read(cx);
  const bool retina_1x = st && st->settings.screenshot.retina_1x;
  cx.app().foreground().spawn(copy_task(cx.app().to_async(), app, *picture, retina_1x)).detach();
}

void ShotPinView::save_image_as(bool from_original, gui::Context<ShotPinView>& cx) {
  const auto picture = take_menu_picture(from_original, cx);
  if (!picture) return;
  const state::AppState* st = app.read(cx);
  gui::SaveDialogOptions options;
  options.title = manager::t(from_original ? "shot-pin-save-original-as" : "shot-pin-save-as");
  if (st) options.directory = st->settings.screenshot.screenshot_dir();
  options.suggested_name = screenshot::next_shot_path(options.directory).filename().string();
  options.filters = {gui::FileFilter{"PNG", {"*.png"}}};
  // A cancelled panel writes nothing and says nothing.
  gui::file_dialogs(cx.app()).save_file(options, [s = app, picture = *picture](std::optional<std::filesystem::path> path,
                                                                               gui::App& a) {
    if (!path || path->empty()) return;
    a.foreground().spawn(save_task(a.to_async(), s, picture, *path)).detach();
  });
}

gui::Element ShotPinView::context_menu(float width, float height, const pickers::ThemePalette& p,
                                       gui::Context<ShotPinView>& cx) {
  const gui::Point at = pin_menu_origin(*menu_at, width, height);
  struct Entry {
    const char* id;
    const char* message;
    bool original;
    void (ShotPinView::*op)(bool, gui::Context<ShotPinView>&);
  };
  static constexpr std::array<Entry, 4> kEntries{{
      {"pin-copy", "shot-pin-copy", false, &ShotPinView::copy_image},
      {"pin-copy-orig", "shot-pin-copy-original", true, &ShotPinView::copy_image},
      {"pin-save", "shot-pin-save-as", false, &ShotPinView::save_image_as},
      {"pin-save-orig", "shot-pin-save-original-as", true, &ShotPinView::save_image_as},
  }};
  auto box = gui::div()
                 .w(kPinMenuWidth)
                 .rounded(10)
                 .bg(p.panel())
                 .border(1)
                 .border_color(p.colors[6])
                 .shadow(gui::BoxShadow{menu_shadow(), {0, 8}, 24, 0})
                 .p(6)
                 .flex_col();
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    const Entry& e = kEntries[i];
    if (i == 2) box.child(gui::div().h(1).my(4).mx(6).bg(p.hairline()));
    const bool live = !e.original || original.has_value();
    auto entry = gui::div()
                     .id(e.id)
                     .h(30)
                     .px(10)
                     .rounded(8)
                     .flex_row()
                     .items_center()
                     .child(gui::text(manager::t(e.message))
                                .text_size(13)
                                .font_weight(500)
                                .text_color(live ? p.text() : p.text_faint()));
    if (live)
      entry.cursor_pointer()
          .hover([bg = p.control()](gui::StyleRefinement& s) { s.bg(bg); })
          .on_click(cx.listener<gui::ClickEvent>([op = e.op, original = e.original](
                                                     ShotPinView& v, const gui::ClickEvent&, gui::Window&,
                                                     gui::Context<ShotPinView>& c) { (v.*op)(original, c); }));
    box.child(std::move(entry));
  }
  auto close_menu = cx.listener<gui::MouseDownEvent>(
      [](ShotPinView& v, const gui::MouseDownEvent& e, gui::Window& w, gui::Context<ShotPinView>& c) {
        if (pressed_on(w, e.position, {"pin-ctx-menu"})) return;  // the entries take it
        w.stop_propagation();
        if (!v.menu_at) return;
        v.menu_at.reset();
        c.notify();
      });
  return gui::div()
      .id("pin-ctx-root")
      .absolute()
      .inset(0)
      .child(gui::div().id("pin-ctx-scrim").absolute().inset(0).bg(menu_scrim()).on_any_mouse_down(close_menu))
      .child(gui::div()
                 .id("pin-ctx-menu")
                 .absolute()
                 .left(at.x)
                 .top(at.y)
                 .child(toolkit::widgets::fade_slide_in(std::move(box), "pin-ctx-in")));
}

}  // namespace pivra::shot_windows
