// The Background tab: which fill lies behind the recording (a wallpaper, a
// gradient, a colour or the user's own picture), the content of the chosen
// kind, the five frame sliders and the hint. It keeps nothing of its own:
// everything shown is read from the style, the shown wallpaper pack and the
// inspector's focus, and every control writes the style and saves.

#include <fmt/format.h>

#include <chrono>

#include <QStandardPaths>

#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "render/background_bake.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace background {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPreviewWidth = 216, kPreviewHeight = 120;
constexpr bg_bake::Rgb kBackdrop = {0x1C, 0x1C, 0x1E};

// The image section's preview: one picture, of the path last shown, read
// off the UI thread the first time the path is shown. A picture that could
// not be read (a file still being written, a folder not mounted yet) is
// tried again a little later rather than never.
constexpr std::chrono::seconds kPreviewRetry{2};
struct PreviewSlot {
  std::string path;
  Image image;
  bool loading = false;
  std::optional<std::chrono::steady_clock::time_point> failed_at;
};
PreviewSlot& preview_slot() {
  static PreviewSlot slot;  // UI thread only
  return slot;
}

gui::Task<void> preview_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, std::string path) {
  auto work = async.background().run([path] {
    return bg_bake::load_image_file(path, kPreviewWidth, kPreviewHeight, project::ImageFit::cover, kBackdrop);
  });
  std::optional<bg_bake::Rgba> loaded = co_await work;
  (void)async.update(self, [&](EditorView&, Cx& cx) {
    PreviewSlot& slot = preview_slot();
    if (slot.path != path) return;
    slot.loading = false;
    if (!loaded) {
      slot.failed_at = std::chrono::steady_clock::now();
      return;
    }
    slot.image = toolkit::ui_image::render_rgba(int(loaded->width), int(loaded->height), loaded->pixels);
    cx.notify();
  });
  if (loaded) co_return;
  // A redraw once the retry is due, so the section tries again by itself.
  co_await gui::sleep_for(kPreviewRetry + std::chrono::milliseconds(50));
  (void)async.update(self, [](EditorView&, Cx& cx) { cx.notify(); });
}

Image preview_of(const std::string& path, Cx& cx) {
  PreviewSlot& slot = preview_slot();
  const bool retry = slot.path == path && !slot.image && !slot.loading && slot.failed_at &&
                     std::chrono::steady_clock::now() - *slot.failed_at >= kPreviewRetry;
  if (slot.path != path || retry) {
    slot = PreviewSlot{path, nullptr, true, std::nullopt};
    cx.spawn([path](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
        return preview_task(std::move(self), std::move(async), path);
      }).detach();
  }
  return slot.image;
}

std::string hex_text(const std::uint8_t* p) { return fmt::format("#{:02X}{:02X}{:02X}", p[0], p[1], p[2]); }

// The picture's two colours: sampled from a 64 x 40 cover of it at a
// quarter and three quarters of its width and height. None when the file
// is no picture this app can read.
std::optional<std::pair<std::string, std::string>> picture_colors(const fs::path& path) {
  const auto small = bg_bake::load_image_file(path, 64, 40, project::ImageFit::cover, kBackdrop);
  if (!small) return std::nullopt;
  const std::uint32_t w = small->width, h = small->height;
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return small->pixels.data() + (std::size_t{y} * w + x) * 4; };
  return std::pair{hex_text(at(w / 4, h / 4)), hex_text(at(3 * w / 4, 3 * h / 4))};
}

gui::Task<void> chosen_image_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, fs::path path) {
  auto work = async.background().run([path] { return picture_colors(path); });
  auto colors = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    if (!colors) {
      // Refused: the background stays as it was.
      v.show_toast_text(manager::t_with_str("editor-bg-image-unreadable", "name", path.filename().string()), true);
      cx.notify();
      return;
    }
    if (v.project) {
      project::BackgroundStyle& bg = v.project->edit.bg;
      bg.fill = project::BackgroundFill::image;
      bg.color = colors->first;
      bg.color2 = colors->second;
      bg.wallpaper = path.string();
    }
    v.save_edit();
    cx.notify();
  });
}

gui::Element image_section(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const auto& path = v.project ? v.project->edit.bg.wallpaper : std::nullopt;
  auto choose = cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    choose_image(view, c);
  });
  if (!path || path->empty()) {
    return gui::div()
        .id("bg-choose-img")
        .w_full()
        .h(36)
        .rounded(8)
        .bg(theme.accent)
        .hover([c = theme.accent_hover](gui::StyleRefinement& s) { s.bg(c); })
        .flex()
        .items_center()
        .justify_center()
        .cursor(gui::CursorStyle::PointingHand)
        .child(gui::text(manager::t("editor-choose-image")).text_size(13).text_color(theme.on_accent))
        .on_click(std::move(choose));
  }
  gui::Element box = gui::div()
                         .id("bg-img-preview")
                         .relative()
                         .w_full()
                         .h(96)
                         .rounded(10)
                         .bg(theme.control_bg)
                         .border(1)
                         .border_color(theme.border)
                         .overflow_hidden()
                         .cursor(gui::CursorStyle::PointingHand)
                         .on_click(std::move(choose));
  if (Image picture = preview_of(*path, cx))
    box.child(gui::img(std::move(picture)).id("bg-img-picture").size_full().object_fit(gui::ObjectFit::Cover));
  box.child(gui::div()
                .id("bg-img-remove")
                .absolute()
                .top(6)
                .right(6)
                .size(22)
                .rounded_full()
                .bg(gui::Rgba{0, 0, 0, 184.0f / 255})
                .hover([](gui::StyleRefinement& s) { s.bg(gui::Rgba{0, 0, 0, 230.0f / 255}); })
                .flex()
                .items_center()
                .justify_center()
                .cursor(gui::CursorStyle::PointingHand)
                .tooltip(toolkit::widgets::message_tip("common-close", theme.tip_colors()))
                .child(toolkit::icon(toolkit::Icon::X, {1, 1, 1, 1}, 12))
                .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window& w, Cx& c) {
                  // The fill stays an image: the next build offers the chooser.
                  if (view.project) view.project->edit.bg.wallpaper.reset();
                  view.save_edit();
                  w.stop_propagation();
                  c.notify();
                })));
  return box;
}

}  // namespace

void choose_image(EditorView&, Cx& cx) {
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-choose-image");
  // The desktop's pictures folder, where one is set up.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (std::error_code ec; !pictures.isEmpty() && fs::is_directory(pictures.toStdString(), ec))
    options.directory = pictures.toStdString();
  options.filters = {{manager::t("editor-image"),
                      {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif", "*.bmp", "*.tif", "*.tiff", "*.heic", "*.heif"}}};
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<fs::path>> paths, gui::App& app) {
        if (!paths || paths->empty()) return;
        (void)self.update(app, [path = paths->front()](EditorView&, Cx& c) {
          c.spawn([path](gui::WeakEntity<EditorView> s, gui::AsyncApp a) {
             return chosen_image_task(std::move(s), std::move(a), path);
           }).detach();
        });
      });
}

}  // namespace background

gui::Element render_background_inspector(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  using F = project::BackgroundFill;
  // Transparent shows no section of its own, as no project does.
  const F kind = v.project ? background::kind_tab(v.project->edit.bg.fill).value_or(F::transparent) : F::transparent;
  gui::Element panel = gui::div().id("background-inspector").flex_none().flex_col().w_full().gap(12);
  // Every section keeps its height: the column scrolls rather than squeezing them.
  const auto add = [&](gui::Element e) {
    e.flex_none();
    panel.child(std::move(e));
  };
  add(controls::section_title(manager::t("editor-backdrop"), theme));
  add(background::kind_row(v, theme, cx));
  if (kind == F::wallpaper) {
    add(background::pack_row(v, theme, cx));
    add(background::wallpaper_grid(v, theme, cx));
    add(background::fit_section(v, theme, cx));
  } else if (kind == F::gradient) {
    add(background::gradient_grid(v, theme, cx));
    add(controls::section_title(manager::t("editor-swatch"), theme));
    add(controls::render_color_swatches(v, ColorTarget::BackgroundColor, theme, cx));
    add(controls::render_color_swatches(v, ColorTarget::BackgroundColor2, theme, cx));
  } else if (kind == F::solid) {
    add(controls::section_title(manager::t("editor-swatch"), theme));
    add(controls::render_color_swatches(v, ColorTarget::BackgroundColor, theme, cx));
  } else if (kind == F::image) {
    add(background::image_section(v, theme, cx));
    add(background::fit_section(v, theme, cx));
  }
  add(background::slider_rows(v, theme, cx));
  add(controls::hint(manager::t("editor-backdrop-hint"), theme));
  return panel;
}

}  // namespace pivra::editor
