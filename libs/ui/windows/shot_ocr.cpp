// Reading the text of a screen area: recognition (or a QR code) off the UI
// thread, then the clipboard or the text-recognition window; and the
// translation of an area, which the window itself asks the service for.

#include <utility>

#include "base/diag.h"
#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/screenshot/image_overlay.h"
#include "recognize/vision_ocr.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/windows/shot_flows.h"

namespace pivra::windows {

namespace {

using capture::StillImage;

using Recognised = capture::CaptureResult<std::pair<StillImage, recognize::OcrLayout>>;

// The frozen pixels of a picker when they cover the area, else none.
std::optional<StillImage> frozen_still(const ShotTarget& target, const std::optional<FrozenImage>& image) {
  const auto* area = std::get_if<capture::AreaSource>(&target);
  if (!area || !image || !image->pixels) return std::nullopt;
  return StillImage{*image->pixels,
                    {double(area->x), double(area->y), double(area->width), double(area->height)},
                    image->width,
                    image->height};
}

Recognised recognise(const ShotTarget& target, std::optional<StillImage> frozen, bool qr,
                     const settings::Settings& snapshot, const ShotServices& services) {
  if (!frozen) {
    screenshot::ScreenshotPipeline pipeline(*services.capturer, *services.staging, services.settle);
    return qr ? pipeline.capture_qr_layout(target, snapshot) : pipeline.capture_text_layout(target, snapshot);
  }
  auto layout = qr ? recognize::vision_ocr::recognize_qr_layout(frozen->pixels, frozen->width, frozen->height)
                   : recognize::vision_ocr::recognize_layout(frozen->pixels, frozen->width, frozen->height);
  if (!layout) return std::unexpected(layout.error());
  return std::pair(std::move(*frozen), std::move(*layout));
}

gui::Task<void> spawn_shot_ocr_task(gui::AsyncApp async, StateHandle s, ShotTarget target,
                                    std::optional<StillImage> frozen, bool qr, bool to_clipboard,
                                    settings::Settings snapshot, ShotServices services,
                                    std::vector<x11_win::VacatedWindow> vacated) {
  if (!frozen) co_await until_screen_vacated(async, std::move(vacated), target);
  const auto mode = screenshot::mode_of(target);
  auto run = async.background().run(
      [target, frozen = std::move(frozen), qr, snapshot, services]() mutable {
        return recognise(target, std::move(frozen), qr, snapshot, services);
      });
  Recognised result = co_await run;
  (void)async.update([&](gui::App& app) {
    note_shot_task_ended(s, app);
    if (!result) {
      diag::log("shot recognize: err=" + result.error().message());
      open_shot_toast(s, manager::t("shot-failed"), app);
      return;
    }
    // The URL's "no line breaks" holds for this one recognition.
    bool keep = true;
    (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
      keep = st.keep_line_breaks;
      st.keep_line_breaks = true;
    });
    auto& [still, layout] = *result;
    const char* empty = qr ? "shot-qr-empty" : "shot-ocr-empty";
    if (layout.is_blank()) {
      open_shot_toast(s, manager::t(empty), app);
      return;
    }
    if (to_clipboard) {
      const std::string text = recognised_text(layout, qr, keep);
      if (base::trim_unicode_space(text).empty()) {
        open_shot_toast(s, manager::t(empty), app);
        return;
      }
      gui::write_clipboard_text(text);
      open_shot_toast(s, manager::t("shot-text-copied"), app);
      return;
    }
    open_shot_ocr(s, record_of(std::move(still), std::nullopt, std::nullopt, mode), std::move(layout), app);
  });
}

gui::Task<void> run_shot_translate_task(gui::AsyncApp async, StateHandle s, capture::AreaSource area,
                                        std::optional<StillImage> frozen, settings::TranslateLang target,
                                        settings::Settings snapshot, ShotServices services,
                                        std::vector<x11_win::VacatedWindow> vacated) {
  if (!frozen) co_await until_screen_vacated(async, std::move(vacated), ShotTarget{area});
  auto run = async.background().run(
      [area, frozen = std::move(frozen), snapshot, services]() mutable -> capture::CaptureResult<StillImage> {
        if (frozen) return std::move(*frozen);
        const capture::StillOptions options{snapshot.recording.include_menu_bar, !snapshot.screenshot.include_pivra,
                                            true};
        return services.capturer->capture_still(area, options);
      });
  capture::CaptureResult<StillImage> still = co_await run;
  (void)async.update([&](gui::App& app) {
    note_shot_task_ended(s, app);
    if (!still) {
      diag::log("shot translate capture: err=" + still.error().message());
      open_shot_toast(s, manager::t("shot-failed"), app);
      return;
    }
    open_shot_translate(s, record_of(std::move(*still), std::nullopt, std::nullopt, screenshot::ShotCaptureMode::area),
                        target, app);
  });
}

// An image file's text: decoded and read off the UI thread, then copied.
gui::Task<void> recognize_file_task(gui::AsyncApp async, StateHandle s, std::filesystem::path path, bool keep) {
  auto run = async.background().run([path]() -> std::expected<recognize::OcrLayout, std::string> {
    auto image = shot_image_overlay::decode_image_bgra_path(path);
    if (!image) return std::unexpected(image.error());
    auto layout = recognize::vision_ocr::recognize_layout(image->pixels, image->width, image->height);
    if (!layout) return std::unexpected(layout.error().message());
    return std::move(*layout);
  });
  std::expected<recognize::OcrLayout, std::string> layout = co_await run;
  (void)async.update([&](gui::App& app) {
    if (!layout) {
      diag::log("shot recognize file: err=" + layout.error());
      open_shot_toast(s, manager::t("shot-failed"), app);
      return;
    }
    const std::string text = recognised_text(*layout, false, keep);
    if (base::trim_unicode_space(text).empty()) {
      open_shot_toast(s, manager::t("shot-ocr-empty"), app);
      return;
    }
    gui::write_clipboard_text(text);
    open_shot_toast(s, manager::t("shot-text-copied"), app);
  });
}

}  // namespace

void recognize_shot_file(const StateHandle& s, std::filesystem::path path, gui::App& app) {
  // The URL's "no line breaks" holds for this one recognition.
  bool keep = true;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    keep = st.keep_line_breaks;
    st.keep_line_breaks = true;
  });
  app.foreground().spawn(recognize_file_task(app.to_async(), s, std::move(path), keep)).detach();
}

void open_clipboard_image(const StateHandle& s, gui::App& app) {
  // The first image entry decides; a broken one is not passed over for a later one.
  for (const gui::ClipboardEntry& entry : gui::read_clipboard()) {
    if (!entry.mime.starts_with("image/")) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.bytes.data());
    auto image = shot_image_overlay::decode_image_bgra({bytes, entry.bytes.size()});
    if (!image) break;
    ShotRecord shot;
    shot.width = image->width;
    shot.height = image->height;
    shot.capture_rect = {0, 0, double(image->width), double(image->height)};
    shot.mode = screenshot::ShotCaptureMode::display;
    shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image->pixels));
    open_shot_annotate(s, std::move(shot), app);
    return;
  }
  open_shot_toast(s, manager::t("shot-clipboard-no-image"), app);
}

std::string recognised_text(const recognize::OcrLayout& layout, bool qr, bool keep_line_breaks) {
  std::string text = layout.text();
  if (qr || keep_line_breaks) return text;
  // Every run of white space (Unicode's) becomes one space; none at the ends.
  std::string flat;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = base::next_utf8_char(text, i);
    if (base::is_unicode_space(c)) {
      gap = !flat.empty();
      continue;
    }
    if (gap) flat += ' ';
    gap = false;
    flat.append(text, at, i - at);
  }
  return flat;
}

void spawn_shot_ocr(const StateHandle& s, ShotTarget target, std::optional<FrozenImage> image, bool qr,
                    bool to_clipboard, gui::App& app) {
  if (!ensure_capture_permission(s, app)) return;
  const state::AppState* st = s.read(app);
  const ShotServices& services = shot_services(app);
  if (!st || !services.capturer || !services.staging) return;
  std::optional<StillImage> frozen = frozen_still(target, image);
  settings::Settings snapshot = st->settings;
  // A still read from the screen now is read once our windows have left it.
  std::vector<x11_win::VacatedWindow> vacated;
  if (!frozen) vacated = hide_home_for_shot(s, app, ShotHiding::all_own);
  note_shot_task_started(app);
  app.foreground()
      .spawn(spawn_shot_ocr_task(app.to_async(), s, std::move(target), std::move(frozen), qr, to_clipboard,
                                 std::move(snapshot), services, std::move(vacated)))
      .detach();
}

void run_shot_ocr_to_clipboard(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) {
  spawn_shot_ocr(s, capture::AreaSource{area.x, area.y, area.width, area.height}, std::nullopt, false, true, app);
}

void AppWindows::run_shot_ocr_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) {
  run_shot_ocr_to_clipboard(s, area, app);
}

void run_shot_translate(const StateHandle& s, const capture::AreaSource& area, std::optional<FrozenImage> image,
                        gui::App& app) {
  if (!ensure_capture_permission(s, app)) return;
  const state::AppState* st = s.read(app);
  const ShotServices& services = shot_services(app);
  if (!st || !services.capturer) return;
  // 0..4 chosen for this translation (the dwell panel's languages); else the setting's.
  const std::uint8_t chosen = st->translate_target < 5
                                  ? st->translate_target
                                  : shot_dwell::resolve_translate_target(st->settings.screenshot.translate_target_lang);
  const auto target = static_cast<settings::TranslateLang>(chosen);
  std::optional<StillImage> frozen = frozen_still(area, image);
  settings::Settings snapshot = st->settings;
  std::vector<x11_win::VacatedWindow> vacated;
  if (!frozen) vacated = hide_home_for_shot(s, app, ShotHiding::all_own);
  note_shot_task_started(app);
  app.foreground()
      .spawn(run_shot_translate_task(app.to_async(), s, area, std::move(frozen), target, std::move(snapshot), services,
                                     std::move(vacated)))
      .detach();
}

}  // namespace pivra::windows
