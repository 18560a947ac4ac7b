// A small gallery of the UI framework: a bar-like view with chips, icons,
// tooltips, hover styles, a timer and an entrance animation. Prints
// "ready ..." once drawn and "record clicked" when its record chip is clicked,
// so a test can drive it from outside.

#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <map>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "ui/toolkit/contrast.h"

namespace {

using namespace pivra::gui;
using namespace std::chrono_literals;

const std::map<std::string, std::string, std::less<>> kIcons = {
    {"icons/record.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256"><circle cx="128" cy="128" r="96" fill="currentColor"/></svg>)"},
    {"icons/stop.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256"><rect x="48" y="48" width="160" height="160" rx="24" fill="currentColor"/></svg>)"},
    {"icons/mic.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256"><rect x="88" y="24" width="80" height="136" rx="40" fill="currentColor"/><rect x="120" y="176" width="16" height="56" fill="currentColor"/></svg>)"},
    {"icons/gear.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256"><circle cx="128" cy="128" r="100" fill="currentColor"/><circle cx="128" cy="128" r="40" fill="#000" fill-opacity="0"/></svg>)"},
};

struct Palette {
  Rgba base = rgb(0x08080B), bar_bg = rgb(0x121218).with_alpha(0.92f), hover = rgb(0xFFFFFF).with_alpha(0.07f);
  Rgba border = rgb(0xFFFFFF).with_alpha(0.07f), text = rgb(0xF4F4F6), text_secondary = rgb(0x9898A4);
  Rgba record = rgb(0xFF453A), accent = rgb(0x9B8CFF), tooltip = rgb(0x25252C);
};

struct TipView {
  std::string label;
  Element render(Window&, Context<TipView>&) {
    Palette p;
    return div().id("tip").flex_row().items_center().gap(8).py(4).px(8).rounded(6).border(1).border_color(p.border)
        .bg(p.tooltip).text_color(p.text).text_size(11).child(text(label));
  }
};

class GalleryView {
 public:
  bool recording = false;
  bool mic = true;
  int seconds = 0;
  Ticker ticker;

  Element render(Window&, Context<GalleryView>& cx) {
    Palette p;
    auto tip = [](std::string label) {
      return [label](Window&, App& app) { return AnyView(app.new_entity<TipView>([&] { return TipView{label}; })); };
    };
    auto chip = [&](std::string id, std::string icon, std::string label, Rgba tint) {
      return div().id(std::move(id)).flex_col().items_center().justify_center().gap(2).w(64).h(52).rounded(10)
          .cursor_pointer().hover([hover = p.hover](StyleRefinement& s) { s.bg(hover); })
          .active([](StyleRefinement& s) { s.opacity(0.7f); })
          .child(svg(std::move(icon)).size(20).text_color(tint))
          .child(text(std::move(label)).text_size(11).text_color(p.text_secondary));
    };
    std::string status = recording ? fmt::format("Recording {:02}:{:02}", seconds / 60, seconds % 60) : "Ready";
    return div().id("gallery-root").size_full().bg(p.base).text_color(p.text).flex_col().items_center()
        .justify_center().gap(16)
        .child(div().id("record-bar").flex_row().items_center().gap(8).px(10).h(64).rounded(16).bg(p.bar_bg)
                   .border(1).border_color(p.border).shadow({rgb(0).with_alpha(0.5f), {0, 6}, 16, 0})
                   .child(chip("bar-record", recording ? "icons/stop.svg" : "icons/record.svg",
                               recording ? "Stop" : "Record", p.record)
                              .bg(recording ? p.record.with_alpha(0.25f) : Rgba{})
                              .tooltip(tip(recording ? "Stop recording" : "Start recording"))
                              .on_click(cx.listener<ClickEvent>(&GalleryView::on_record)))
                   .child(chip("media-mic", "icons/mic.svg", "Mic", mic ? p.accent : p.text_secondary)
                              .tooltip(tip("Microphone"))
                              .on_click(cx.listener<ClickEvent>([](GalleryView& v, const ClickEvent&, Window&,
                                                                   Context<GalleryView>& cx) {
                                v.mic = !v.mic;
                                cx.notify();
                              })))
                   .child(div().w(1).h(32).bg(p.border))
                   .child(chip("bar-settings", "icons/gear.svg", "Settings", p.text_secondary).tooltip(tip("Settings"))))
        .child(text(status).id("status").text_size(13).text_color(p.text_secondary)
                   .with_animation(recording ? "status-rec" : "status-idle",
                                   Animation{220ms, &ease_out_quint, 0, {0, -8}}));
  }

  void on_record(const ClickEvent&, Window&, Context<GalleryView>& cx) {
    recording = !recording;
    seconds = 0;
    fmt::print("record clicked\n");
    std::fflush(stdout);
    if (recording) {
      auto weak = cx.weak_entity();
      App& app = cx.app();
      ticker = Ticker(app.foreground(), 1s, [weak, &app] {
        (void)weak.update(app, [](GalleryView& v, Context<GalleryView>& cx) {
          v.seconds++;
          cx.notify();
        });
      });
    } else {
      ticker.stop();
    }
    cx.notify();
  }
};

}  // namespace

int main(int argc, char** argv) {
  App app(argc, argv);
  set_asset_source([](std::string_view path) -> std::optional<QByteArray> {
    auto it = kIcons.find(path);
    if (it == kIcons.end()) return std::nullopt;
    return QByteArray::fromStdString(it->second);
  });
  WindowOptions options;
  options.title = "Pivra Gallery";
  options.size = {480, 200};
  options.resizable = false;
  auto window = open_window<GalleryView>(app, options, [](Window&, App& a) {
    return a.new_entity<GalleryView>([] { return GalleryView{}; });
  });
  if (!window) {
    fmt::print(stderr, "打开示例窗口失败：{}\n", window.error().message());
    return 1;
  }
  auto handle = *window;
  // Every frame is checked for texts too faint to read: each one is told on
  // standard error, and the lines the test reads count them.
  pivra::toolkit::contrast::check_every_frame([](const Window&, const pivra::toolkit::contrast::LowContrast& low) {
    fmt::print(stderr, "low contrast: {}\n", pivra::toolkit::contrast::describe(low));
  });
  // Tell a driving test where the record chip is, once the window is on screen and drawn.
  std::function<void()> report;
  report = [&app, handle, &report] {
    Window* w = handle.window(app);
    if (!w) return;
    if (!w->exposed()) {
      app.foreground().post_after(50ms, report);
      return;
    }
    w->draw();
    const Node* chip = w->tree().find("bar-record");
    if (!chip) return;
    fmt::print("ready window={} low_contrast={} record={},{},{},{}\n", w->native_window_id(),
               pivra::toolkit::contrast::low_contrast_texts(w->tree()).size(), chip->bounds.origin.x,
               chip->bounds.origin.y, chip->bounds.size.width, chip->bounds.size.height);
    std::fflush(stdout);
  };
  app.foreground().post_after(100ms, report);
  return app.run();
}
