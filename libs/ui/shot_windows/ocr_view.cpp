#include "ui/shot_windows/ocr_view.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/paint.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/translate/client.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/toolkit/icons.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/overlays.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_windows {

namespace {

using namespace std::chrono_literals;
using Icon = toolkit::Icon;

// The annotate window takes no taller picture.
constexpr std::uint32_t kMaxAnnotateHeight = 16384;
constexpr float kPanelCorner = 8;

const gui::Rgba kButtonFill = gui::rgba(0x08080BD8), kButtonHover = gui::rgba(0x1C1C22F0),
                kButtonBorder = gui::rgba(0xFFFFFF22), kLabel = gui::rgba(0xFFFFFFF2);

struct TranslatorSlot {
  std::shared_ptr<const translate_client::Translator> translator;
};

std::shared_ptr<const translate_client::Translator> translator_of(gui::App& app) {
  if (const TranslatorSlot* slot = app.try_global<TranslatorSlot>(); slot && slot->translator) return slot->translator;
  auto service = std::make_shared<const translate_client::ServiceTranslator>();
  app.set_global(TranslatorSlot{service});
  return service;
}

const char* lang_message(settings::TranslateLang lang) {
  static constexpr const char* kLangs[] = {"shot-lang-zh-hans", "shot-lang-en", "shot-lang-ja", "shot-lang-ko",
                                           "shot-lang-zh-hant"};
  return kLangs[std::min<std::size_t>(std::size_t(lang), 4)];
}

struct Sizes {
  float w, h;  // the content area, points
};
Sizes sizes_of(const state::ShotRecord& shot) {
  return {float(std::max(shot.capture_rect.width, 48.0)), float(std::max(shot.capture_rect.height, 48.0))};
}
// Pixels per point of the shot, never below 1.
float pixel_scale(const state::ShotRecord& shot) {
  return std::max(float(shot.width) / float(std::max(shot.capture_rect.width, 1.0)), 1.0f);
}

gui::Element bar_button(const char* id, gui::Listener<gui::ClickEvent> on_click) {
  return gui::div()
      .id(id)
      .h(26)
      .rounded(8)
      .bg(kButtonFill)
      .border(1)
      .border_color(kButtonBorder)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover([](gui::StyleRefinement& s) { s.bg(kButtonHover); })
      .on_click(std::move(on_click));
}

// The right-click monitor swallows right presses on this window and leaves
// them in the mailbox; the window looks for them every 16 ms while it lives.
gui::Task<void> right_click_poll(gui::WeakEntity<ShotOcrView> self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(16ms);
    co_await wait;
    x11_win::OcrMailbox& mailbox = x11_win::ocr_mailbox();
    const bool pressed = mailbox.context_menu_requested.exchange(false, std::memory_order_acq_rel);
    const gui::Point at{mailbox.x.load(), mailbox.y.load()};
    bool alive = false;
    (void)async.update([&](gui::App& app) {
      (void)self.update(app, [&](ShotOcrView& v, gui::Context<ShotOcrView>& cx) {
        alive = !v.closing;
        if (!pressed || v.closing) return;
        v.menu_open = true;
        v.menu_pos = at;
        cx.notify();
      });
    });
    if (!alive) co_return;
  }
}

}  // namespace

void set_ocr_translator(gui::App& app, std::shared_ptr<const translate_client::Translator> translator) {
  app.set_global(TranslatorSlot{std::move(translator)});
}

std::shared_ptr<const gui::RenderImage> make_render_image(const std::vector<std::uint8_t>* bytes, std::uint32_t width,
                                                          std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const std::size_t need = std::size_t(width) * height * 4;
  if (bytes && bytes->size() >= need) return gui::RenderImage::from_bgra(int(width), int(height), bytes->data());
  std::vector<std::uint8_t> black(need, 0);
  for (std::size_t i = 3; i < need; i += 4) black[i] = 0xFF;
  return gui::RenderImage::from_bgra(int(width), int(height), black.data());
}

void copy_text(const StateHandle& s, const std::string& text, gui::App& app) {
  if (base::trim_unicode_space(text).empty()) return;
  gui::write_clipboard_text(text);
  windows::ops(app).open_shot_toast(s, manager::t("shot-text-copied"), app);
}

ShotOcrView::ShotOcrView(StateHandle app, state::ShotRecord shot_in, recognize::OcrLayout layout)
    : shot(std::move(shot_in)), lines(layout), source_lines(std::move(layout)), app_(std::move(app)) {
  image = make_render_image(shot.pixels.get(), shot.width, shot.height);
}

ShotOcrView ShotOcrView::new_translate(StateHandle app, state::ShotRecord shot, settings::TranslateLang target) {
  ShotOcrView v(std::move(app), std::move(shot), {});
  v.translation = OcrTranslation{.target = target};
  v.show_shot = true;
  return v;
}

gui::WindowOptions ShotOcrView::window_options(const state::ShotRecord& shot,
                                               const std::vector<gui::DisplayInfo>& displays) {
  const Sizes z = sizes_of(shot);
  const gui::Point origin{float(shot.capture_rect.x), float(std::max(shot.capture_rect.y - kStrip, 0.0))};
  const gui::Size size{z.w, z.h + kStrip + kBar};
  gui::WindowOptions o = brand::own_popup_options(kTitle, size);
  o.focus = true;
  o.movable = true;
  // The framework places a window relative to its display's top-left.
  o.origin = origin;
  const gui::Point centre{origin.x + size.width / 2, origin.y + size.height / 2};
  for (const gui::DisplayInfo& d : displays) {
    const gui::Bounds& b = d.bounds;
    if (centre.x >= b.left() && centre.x <= b.right() && centre.y >= b.top() && centre.y <= b.bottom()) {
      o.display = d.index;
      o.origin = origin - b.origin;
      break;
    }
  }
  return o;
}

bool ShotOcrView::shows_capture() const {
  if (translation) return translation->translating || show_shot;
  return show_shot;
}

state::ShotRecord ShotOcrView::shot_record() const {
  state::ShotRecord record = state::clone_shot_record(shot);
  if (translation && translation->translated_pixels) {
    record.pixels = translation->translated_pixels;
    record.width = translation->translated_width;
    record.height = translation->translated_height;
    record.baked = true;
    record.uncomposed = std::make_shared<const state::ShotRecord>(state::clone_shot_record(shot));
  }
  return record;
}

void ShotOcrView::close(gui::Window& window, gui::Context<ShotOcrView>& cx) {
  if (closing) return;
  closing = true;
  x11_win::hide_native_window(window);
  cx.defer([id = window.id()](gui::App& app) {
    if (gui::Window* w = app.window(id.index, id.version)) app.close_window(*w);
  });
  cx.notify();
}

void ShotOcrView::copy_selection(gui::App& app) {
  if (translation) {
    windows::ops(app).spawn_shot_task(shot_record(), true, app);
    return;
  }
  if (auto text = selection.text(lines)) copy_text(app_, *text, app);
}

void ShotOcrView::copy_all(gui::App& app) {
  if (translation) {
    windows::ops(app).spawn_shot_task(shot_record(), true, app);
    return;
  }
  if (lines.is_blank()) return;
  copy_text(app_, lines.text(), app);
}

void ShotOcrView::open_in_annotate(gui::Window& window, gui::Context<ShotOcrView>& cx) {
  state::ShotRecord record = shot_record();
  if (record.height > kMaxAnnotateHeight) {
    windows::ops(cx).open_shot_toast(app_, manager::t("shot-annotate-too-tall"), cx);
    return;
  }
  close(window, cx);
  cx.spawn([s = app_, record = std::move(record)](gui::WeakEntity<ShotOcrView>, gui::AsyncApp async) mutable
               -> gui::Task<void> {
        // The panel leaves the screen before the annotate window takes its place.
        auto wait = gui::sleep_for(32ms);
        co_await wait;
        (void)async.update([&](gui::App& app) { windows::ops(app).open_shot_annotate(s, std::move(record), app); });
      })
      .detach();
}

std::string translate_failure_text(const translate_client::TranslateError& error) {
  using Kind = translate_client::TranslateError::Kind;
  const auto because = [](const char* reason) {
    return manager::translate("shot-translate-failed-because", {{"reason", manager::t(reason)}});
  };
  switch (error.kind) {
    case Kind::empty: return manager::t("shot-translate-empty");
    case Kind::service:
      if (error.message && !base::trim_unicode_space(*error.message).empty())
        return manager::translate("shot-translate-failed-because", {{"reason", *error.message}});
      return because("shot-translate-no-answer");
    case Kind::unauthorized: return because("shot-translate-refused");
    case Kind::failed: return because("shot-translate-no-answer");
  }
  return manager::t("shot-translate-failed");
}

void ShotOcrView::retry_translation(gui::Context<ShotOcrView>& cx) {
  if (!translation || translation->translating) return;
  translation->translating = true;
  translation->failed = false;
  show_shot = true;
  start_translation(cx);
  cx.notify();
}

void ShotOcrView::start_translation(gui::Context<ShotOcrView>& cx) {
  if (!translation || !shot.pixels) return;
  const std::uint64_t seq = ++translation->request_seq;
  const state::AppState* st = app_.read(cx);
  std::string installation = st ? st->settings.general.installation_id : std::string{};
  cx.spawn([translator = translator_of(cx), pixels = shot.pixels, width = shot.width, height = shot.height,
            target = translation->target, installation = std::move(installation), seq,
            s = app_](gui::WeakEntity<ShotOcrView> self, gui::AsyncApp async) -> gui::Task<void> {
        auto run = async.background().run([=] {
          return translator->translate_pixels(*pixels, width, height, target, installation);
        });
        translate_client::Result<translate_client::TranslatedImage> reply = co_await run;
        (void)async.update([&](gui::App& app) {
          (void)self.update(app, [&](ShotOcrView& v, gui::Context<ShotOcrView>& c) {
            if (v.closing || !v.translation || v.translation->request_seq != seq) return;
            OcrTranslation& t = *v.translation;
            t.translating = false;
            t.failed = !reply;
            if (reply) {
              auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(reply->bgra));
              t.translated_image = make_render_image(bytes.get(), reply->width, reply->height);
              t.translated_pixels = std::move(bytes);
              t.translated_width = reply->width;
              t.translated_height = reply->height;
              v.show_shot = false;
              (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) {
                a.last_shot = v.shot_record();
              });
            } else {
              diag::log("shot translate: err=" + reply.error().text());
              windows::ops(app).open_shot_toast(s, translate_failure_text(reply.error()), app);
            }
            c.notify();
          });
        });
      })
      .detach();
}

gui::Element ShotOcrView::button_bar(gui::Context<ShotOcrView>& cx) const {
  // The toggle names what it switches to.
  const bool capture = shows_capture();
  const char* label = nullptr;
  Icon icon = Icon::Image;
  if (translation) {
    label = capture ? "shot-translate-result" : "shot-original";
    icon = capture ? Icon::Globe : Icon::Image;
  } else {
    label = capture ? "shot-ocr-blank" : "shot-original";
    icon = capture ? Icon::Square : Icon::Image;
  }
  // A failed translation has nothing to switch to: it offers to ask again.
  const bool retry = translation && translation->failed;
  if (retry) label = "shot-translate-retry", icon = Icon::ArrowClockwise;
  auto toggle = bar_button(retry ? "ocr-retry" : "ocr-toggle-bg",
                           cx.listener<gui::ClickEvent>([retry](ShotOcrView& v, const gui::ClickEvent&, gui::Window&,
                                                                gui::Context<ShotOcrView>& c) {
                             v.menu_open = false;
                             if (retry) return v.retry_translation(c);
                             v.show_shot = !v.show_shot;
                             c.notify();
                           }))
                    .px(10)
                    .gap(5)
                    .child(toolkit::icon(icon, kLabel, 12))
                    .child(gui::text(manager::t(label)).text_size(11).text_color(kLabel));
  auto annotate = bar_button("ocr-annotate", cx.listener<gui::ClickEvent>([](ShotOcrView& v, const gui::ClickEvent&,
                                                                              gui::Window& w,
                                                                              gui::Context<ShotOcrView>& c) {
                    v.open_in_annotate(w, c);
                  }))
                      .w(26)
                      .child(toolkit::icon(Icon::PencilSimple, kLabel, 13));
  auto close_button = bar_button("ocr-close", cx.listener<gui::ClickEvent>([](ShotOcrView& v, const gui::ClickEvent&,
                                                                             gui::Window& w,
                                                                             gui::Context<ShotOcrView>& c) {
                        v.close(w, c);
                      }))
                          .w(26)
                          .child(toolkit::icon(Icon::X, kLabel, 13));
  return gui::div()
      .id("ocr-bar")
      .absolute()
      .bottom(0)
      .left(0)
      .right(0)
      .h(kBar)
      .flex_row()
      .items_center()
      .justify_center()
      .gap(8)
      .child(std::move(toggle))
      .child(std::move(annotate))
      .child(std::move(close_button));
}

gui::Bounds ShotOcrView::menu_bounds(gui::Size content) const {
  // Below and to the right of the click; above it when 68 points do not fit
  // below, shifted left when 168 do not fit to the right.
  const float left = menu_pos.x + kMenuWidth <= content.width - 6 ? menu_pos.x
                                                                  : std::max(content.width - kMenuWidth - 6, 6.0f);
  const float top = menu_pos.y + kMenuHeight <= content.height - 6 ? menu_pos.y : std::max(menu_pos.y - kMenuHeight, 6.0f);
  return {{left, top}, {kMenuWidth, kMenuHeight}};
}

gui::Element ShotOcrView::menu(gui::Size content, gui::Context<ShotOcrView>& cx) const {
  const gui::Bounds at = menu_bounds(content);
  auto item = [&](const char* id, const char* label, bool enabled, void (ShotOcrView::*op)(gui::App&)) {
    auto row = gui::div().id(id).h(28).px(10).rounded(8).flex_row().items_center().child(
        gui::text(manager::t(label)).text_size(12).text_color(enabled ? kLabel : gui::Rgba{1, 1, 1, 0.4f}));
    if (!enabled) return row;
    return std::move(row)
        .cursor_pointer()
        .hover([](gui::StyleRefinement& s) { s.bg(gui::rgba(0xFFFFFF18)); })
        .on_click(cx.listener<gui::ClickEvent>([op](ShotOcrView& v, const gui::ClickEvent&, gui::Window&,
                                                    gui::Context<ShotOcrView>& c) {
          v.menu_open = false;
          (v.*op)(c);
          c.notify();
        }));
  };
  return gui::div()
      .id("ocr-menu")
      .absolute()
      .left(at.origin.x)
      .top(at.origin.y)
      .w(kMenuWidth)
      .p(6)
      .rounded(12)
      .bg(gui::rgba(0x1C1C1EF7))
      .border(1)
      .border_color(kButtonBorder)
      .shadow({gui::Rgba{0, 0, 0, 0.28f}, {0, 8}, 20, 0})
      .flex_col()
      .child(item("ocr-copy", "common-copy", selection.has_text() || translation.has_value(),
                  &ShotOcrView::copy_selection))
      .child(item("ocr-copy-all", "shot-ocr-copy-all", true, &ShotOcrView::copy_all));
}

gui::Element ShotOcrView::render(gui::Window& window, gui::Context<ShotOcrView>& cx) {
  if (closing) {
    x11_win::hide_native_window(window);
    return gui::div().id(kRoot);
  }
  if (!configured) {
    configured = true;
    window.focus(focus);
    window.activate();
    x11_win::set_window_level(window);
    x11_win::force_window_front(window);
    if (translation && translation->translating) start_translation(cx);
    (void)x11_win::ocr_mailbox().context_menu_requested.exchange(false);  // a click meant for an earlier window
    cx.spawn([](gui::WeakEntity<ShotOcrView> self, gui::AsyncApp async) {
        return right_click_poll(std::move(self), std::move(async));
      }).detach();
  }
  x11_win::round_window_corners(window, kPanelCorner);
  const Sizes z = sizes_of(shot);
  const bool capture = shows_capture();
  const bool draws_lines = !translation;

  auto block = gui::div().relative().w(z.w).h(z.h);
  if (capture || translation) {
    std::shared_ptr<const gui::RenderImage> shown = image;
    if (translation && !capture && translation->translated_image) shown = translation->translated_image;
    block.child(gui::img(shown).id("ocr-image").absolute().left(0).top(0).w(z.w).h(z.h));
  }
  if (draws_lines) {
    const float scale = pixel_scale(shot);
    const auto placed = place_lines(lines, scale);
    for (std::size_t i = 0; i < placed.size(); ++i)
      if (placed[i]) block.child(line_element(i, *placed[i], cx));
  }

  auto panel = gui::div()
                   .id("ocr-panel")
                   .size_full()
                   .relative()
                   .rounded(kPanelCorner)
                   .bg(gui::rgba(0xF5F5F7FF))
                   .border(1)
                   .border_color(gui::rgba(capture ? 0xFFFFFF33 : 0x00000014))
                   .shadow({gui::Rgba{0, 0, 0, 0.16f}, {0, 4}, 18, 0})
                   .child(gui::div()
                              .id("ocr-content")
                              .absolute()
                              .top(kStrip)
                              .left(0)
                              .right(0)
                              .h(z.h)
                              .overflow_scroll()
                              .track_scroll(scroll)
                              .child(std::move(block)))
                   .child(gui::div()
                              .id("ocr-drag")
                              .absolute()
                              .top(0)
                              .left(0)
                              .right(0)
                              .h(kStrip)
                              .flex()
                              .items_center()
                              .justify_center()
                              .cursor(gui::CursorStyle::OpenHand)
                              .on_mouse_down(gui::MouseButton::Left,
                                             [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                               w.stop_propagation();
                                               x11_win::begin_window_drag(w);
                                             })
                              .child(gui::div().w(36).h(4).rounded(2).bg(gui::Rgba{0, 0, 0, 0.2f})));
  if (translation && translation->translating)
    panel.child(gui::div()
                    .id("ocr-translating")
                    .absolute()
                    .top(kStrip)
                    .left(0)
                    .right(0)
                    .h(z.h)
                    .flex()
                    .items_center()
                    .justify_center()
                    .bg(gui::Rgba{8 / 255.0f, 8 / 255.0f, 11 / 255.0f, 0.4f})
                    .child(gui::div()
                               .py(6)
                               .px(12)
                               .rounded(9999)
                               .bg(gui::rgba(0x1C1C1EF0))
                               .child(gui::text(manager::t_with_display("shot-translate-working", "lang",
                                                                        manager::t(lang_message(translation->target))))
                                          .id("ocr-translating-text")
                                          .text_size(12)
                                          .text_color(kLabel))));
  panel.child(button_bar(cx));
  const gui::Size content{z.w, z.h + kStrip + kBar};

  return gui::div()
      .id(kRoot)
      .size_full()
      .track_focus(focus)
      .cursor(translation ? gui::CursorStyle::Arrow : gui::CursorStyle::IBeam)
      .on_key_down(cx.listener<gui::KeyDownEvent>([](ShotOcrView& v, const gui::KeyDownEvent& e, gui::Window& w,
                                                     gui::Context<ShotOcrView>& c) {
        if (base::ascii_iequals(e.key, "escape")) {
          if (v.menu_open) {
            v.menu_open = false;
            c.notify();
          } else {
            v.close(w, c);
          }
          return;
        }
        if (!e.modifiers.control || e.key.size() != 1) return;
        const char k = char(e.key[0] | 0x20);
        if (k == 'c') {
          if (v.selection.has_text()) v.copy_selection(c);
          else v.copy_all(c);
        } else if (k == 'a') {
          v.selection.kind = LineSelection::Kind::all;
          v.menu_open = false;
          c.notify();
        }
      }))
      .on_mouse_down(gui::MouseButton::Right, cx.listener<gui::MouseDownEvent>([](ShotOcrView& v,
                                                                                  const gui::MouseDownEvent& e,
                                                                                  gui::Window& w,
                                                                                  gui::Context<ShotOcrView>& c) {
                       v.menu_open = true;
                       v.menu_pos = e.position;
                       w.stop_propagation();
                       c.notify();
                     }))
      .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>([content](ShotOcrView& v,
                                                                                          const gui::MouseDownEvent& e,
                                                                                          gui::Window&,
                                                                                          gui::Context<ShotOcrView>& c) {
                       // A press on the menu is its items' to act on.
                       if (!v.menu_open || v.menu_bounds(content).contains(e.position)) return;
                       v.menu_open = false;
                       c.notify();
                     }))
      .child(std::move(panel))
      .child(menu_open ? menu(content, cx) : gui::div());
}

}  // namespace pivra::shot_windows
