// The UI toolkit's gallery: every icon of the catalogue, the painted glyphs,
// toolbar chips with their tips, the annotation tool strip, position chips,
// the style previews, shortcut labels, relative times, a selectable label and
// a text field. Prints
// "ready window=<id> tint=<x,y,w,h> chip=<x,y,w,h> hover=<x,y,w,h>
// label=<x,y,w,h> field=<x,y,w,h>" once drawn (the tint probe, a highlighted
// position chip, a chip with a tip, the selectable label and the text field),
// then "tooltip <x,y,w,h>" whenever a tip opens, so a test can drive it.
// `--locale zh-CN` shows it in Simplified Chinese.

#include <fmt/core.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/toolkit/contrast.h"
#include "ui/toolkit/glyphs.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/position_chips.h"
#include "ui/toolkit/previews.h"
#include "ui/toolkit/selectable.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tool_buttons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace {

using namespace pivra;
using namespace pivra::toolkit;
using namespace pivra::gui;
using namespace std::chrono_literals;

// The tint probe's colour: a test looks for it in the screenshot.
constexpr std::uint32_t kTint = 0xFF3B30;

Element section(const ThemeColors& c, std::string title, Element body) {
  return div()
      .flex_col()
      .gap(6)
      .child(text(std::move(title)).text_size(11).font_weight(600).text_color(c.text_secondary))
      .child(std::move(body));
}

class ToolkitGalleryView {
 public:
  ThemeColors colors = ThemeColors::dark();
  widgets::ToolStrip strip;
  std::uint8_t pip = 7;
  std::uint8_t gradient = 4;
  AnyView tip_with_keys, tip_plain;
  textinput::TextField field;

  explicit ToolkitGalleryView(App& app) {
    strip.active = 2;
    strip.variant_tool = 7;
    strip.style.mosaic_style = 0;
    // Two tips shown open, beside the chips whose hover shows them.
    tip_with_keys = widgets::chip_hover_tip_keys(app, manager::t("shot-tool-pen"),
                                                 widgets::shortcut_label("d"), colors);
    tip_plain = widgets::TabTip::build(app, manager::t("editor-custom-color"), colors);
    field.text = "Cobrune 录屏 😀";
    field.limit = 40;
  }

  Element render(Window&, Context<ToolkitGalleryView>& cx) {
    const ThemeColors& c = colors;
    auto self = cx.weak_entity();

    std::vector<Element> icons;
    for (Icon kind : all_icons())
      icons.push_back(div()
                          .id("icon", static_cast<std::size_t>(kind))
                          .size(30)
                          .rounded(6)
                          .flex_row()
                          .items_center()
                          .justify_center()
                          .bg(c.chip_bg)
                          .child(icon(kind, c.text, 18))
                          .tooltip(widgets::text_tip(std::string(icon_name(kind)), c)));

    std::vector<Element> glyphs;
    for (Icon kind :
         {Icon::SplitDropBefore, Icon::SplitKeep, Icon::SplitDropAfter, Icon::Scrub, Icon::Blur})
      for (float size : {12.f, 16.f, 32.f}) glyphs.push_back(icon(kind, c.text, size));

    auto chip = [&](std::string id, Icon kind, std::string label, std::string binding,
                    bool dropdown) {
      Element e = div()
                      .id(std::move(id))
                      .flex_row()
                      .items_center()
                      .h(52)
                      .px(4)
                      .rounded(10)
                      .bg(c.chip_bg)
                      .cursor_pointer()
                      .hover([h = c.tool_hover](StyleRefinement& s) { s.bg(h); })
                      .child(widgets::chip_label_stack(kind, label, c.text, 60, 18, 11))
                      .tooltip(widgets::chip_tip(label, widgets::shortcut_label(binding), c));
      if (dropdown) e.child(widgets::chevron_slot(c.text_secondary));
      return e;
    };

    std::vector<Element> tools;
    for (std::uint8_t kind = 0; kind < 14; ++kind)
      tools.push_back(
          widgets::tool_button(kind, strip, c, [self](std::uint8_t k, Window&, App& app) {
            (void)self.update(app, [k](ToolkitGalleryView& v, Context<ToolkitGalleryView>& cx) {
              v.strip.active = k;
              cx.notify();
            });
          }));

    std::vector<Element> pips, grads;
    for (std::uint8_t p = 0; p < widgets::kPipPositions; ++p)
      pips.push_back(
          widgets::pip_position_chip(p, pip, false, c, [self](std::uint8_t at, Window&, App& app) {
            (void)self.update(app, [at](ToolkitGalleryView& v, Context<ToolkitGalleryView>& cx) {
              v.pip = at;
              cx.notify();
            });
          }));
    for (std::uint8_t row = 0; row < 3; ++row) {
      std::vector<Element> cells;
      for (std::uint8_t col = 0; col < 3; ++col)
        cells.push_back(widgets::gradient_position_chip(static_cast<std::uint8_t>(row * 3 + col),
                                                        gradient, c, {}));
      grads.push_back(div().flex_row().gap(4).children(std::move(cells)));
    }

    std::vector<Element> mosaics, lines, heads;
    for (std::uint8_t s = 0; s < 8; ++s)
      mosaics.push_back(
          div().size(24).rounded(4).bg(c.chip_bg).flex_row().items_center().justify_center().child(
              widgets::mosaic_style_glyph(c.text, s)));
    for (std::uint8_t s = 0; s < 7; ++s)
      lines.push_back(widgets::line_style_preview(c.text, s, 72, 18));
    for (std::uint8_t h = 0; h < 8; ++h)
      heads.push_back(widgets::arrow_head_preview(c.text, h, 72, 18));

    std::vector<Element> labels;
    for (std::string_view binding :
         {"cmd-shift-4", "ctrl-alt-space", "double-shift", "cmd-left-right", "f12"})
      labels.push_back(
          div()
              .flex_row()
              .gap(6)
              .items_center()
              .child(text(std::string(binding)).text_size(11).text_color(c.text_secondary))
              .child(div()
                         .py(1)
                         .px(5)
                         .rounded(4)
                         .bg(c.key_cap_bg)
                         .child(text(widgets::shortcut_label(binding)).text_size(11))));
    std::int64_t now = std::time(nullptr);
    std::vector<Element> ages;
    for (std::int64_t age : {0, 5 * 60, 3 * 3600, 90'000, 4 * 86'400, 40 * 86'400})
      ages.push_back(text(widgets::relative_time_label({now - age, 0}))
                         .text_size(11)
                         .text_color(c.text_secondary));

    return widgets::dialog_shell("Pivra Toolkit Gallery", c)
        .id("toolkit-root")
        .p(16)
        .gap(12)
        .child(section(c, "Icons", div().flex_row().flex_wrap().gap(4).children(std::move(icons))))
        .child(
            div()
                .flex_row()
                .gap(28)
                .child(section(c, "Painted glyphs",
                               div().flex_row().items_center().gap(10).children(std::move(glyphs))))
                .child(
                    section(c, "Tint",
                            div().id("tint-probe").child(icon(Icon::CursorFill, rgb(kTint), 32)))))
        .child(div()
                   .flex_row()
                   .gap(28)
                   .items_start()
                   .child(section(c, "Chips and tips",
                                  div()
                                      .flex_col()
                                      .gap(8)
                                      .child(div()
                                                 .flex_row()
                                                 .gap(6)
                                                 .items_center()
                                                 .child(chip("chip-display", Icon::Monitor,
                                                             "Display", "cmd-shift-3", true))
                                                 .child(chip("chip-area", Icon::Crop, "Area",
                                                             "cmd-shift-4", false))
                                                 .child(chip("chip-camera", Icon::VideoCamera,
                                                             "Camera", "double-ctrl", true)))
                                      .child(div()
                                                 .flex_row()
                                                 .gap(8)
                                                 .items_center()
                                                 .child(tip_with_keys)
                                                 .child(tip_plain))))
                   .child(section(c, "Tool strip",
                                  div()
                                      .flex_row()
                                      .gap(2)
                                      .p(4)
                                      .rounded(10)
                                      .bg(c.tooltip_bg)
                                      .children(std::move(tools)))))
        .child(
            div()
                .flex_row()
                .gap(28)
                .items_start()
                .child(
                    section(c, "Camera position",
                            div().flex_row().flex_wrap().gap(4).w(176).children(std::move(pips))))
                .child(section(c, "Gradient position",
                               div().flex_col().gap(4).children(std::move(grads))))
                .child(section(c, "Mosaic styles",
                               div().flex_row().gap(6).children(std::move(mosaics))))
                .child(section(c, "Shortcuts", div().flex_col().gap(4).children(std::move(labels))))
                .child(section(c, "Relative times",
                               div().flex_col().gap(4).children(std::move(ages)))))
        .child(div()
                   .flex_row()
                   .gap(28)
                   .child(section(
                       c, "Line styles",
                       div().flex_row().flex_wrap().gap(6).w(390).children(std::move(lines))))
                   .child(section(
                       c, "Arrow heads",
                       div().flex_row().flex_wrap().gap(6).w(390).children(std::move(heads))))
                   .child(section(
                       c, "Text",
                       div()
                           .flex_col()
                           .gap(8)
                           .w(260)
                           .text_size(12)
                           .child(selectable::selectable_text(
                                      "Drag across this label, or double-click it, then press Ctrl+C.")
                                      .id("gallery-label"))
                           .child(div()
                                      .id("gallery-field")
                                      .h(24)
                                      .px(6)
                                      .flex_row()
                                      .items_center()
                                      .rounded(6)
                                      .border(1)
                                      .border_color(field.active ? c.accent : c.border)
                                      .bg(c.chip_bg)
                                      .child(textinput::text_field(
                                                 field,
                                                 textinput::field_of(
                                                     self, [](ToolkitGalleryView& v) { return &v.field; }),
                                                 c)
                                                 .w_full()
                                                 .whitespace_nowrap())))));
  }
};

std::string box(const Node* n) {
  if (!n) return "0,0,0,0";
  return fmt::format("{},{},{},{}", n->bounds.origin.x, n->bounds.origin.y, n->bounds.size.width,
                     n->bounds.size.height);
}

}  // namespace

int main(int argc, char** argv) {
  std::string locale = "en-US";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--locale") locale = argv[i + 1];
  manager::init(locale, {});
  App app(argc, argv);
  set_asset_source(IconAssets::source());
  WindowOptions options;
  options.title = "Pivra Toolkit Gallery";
  options.size = {1180, 640};
  options.resizable = false;
  auto window = open_window<ToolkitGalleryView>(app, options, [](Window&, App& a) {
    return a.new_entity<ToolkitGalleryView>([&a] { return ToolkitGalleryView(a); });
  });
  if (!window) {
    fmt::print(stderr, "打开工具包示例窗口失败：{}\n", window.error().message());
    return 1;
  }
  auto handle = *window;
  // Every frame is checked for texts too faint to read: each one is told on
  // standard error, and the lines the test reads count them.
  toolkit::contrast::check_every_frame([](const Window&, const toolkit::contrast::LowContrast& low) {
    fmt::print(stderr, "low contrast: {}\n", toolkit::contrast::describe(low));
  });
  // Report the probes once the window is on screen and drawn, then every tip that opens.
  bool reported = false, tip_open = false;
  std::function<void()> watch;
  watch = [&app, handle, &watch, &reported, &tip_open] {
    Window* w = handle.window(app);
    if (!w) return;
    if (w->exposed()) {
      w->draw();
      if (!reported) {
        reported = true;
        fmt::print("ready window={} low_contrast={} tint={} chip={} hover={} label={} field={}\n", w->native_window_id(),
                   toolkit::contrast::low_contrast_texts(w->tree()).size(),
                   box(w->tree().find("tint-probe")),
                   box(w->tree().find(widgets::pip_position(7).id)),
                   box(w->tree().find("chip-area")), box(w->tree().find("gallery-label")),
                   box(w->tree().find("gallery-field")));
        std::fflush(stdout);
      }
      if (w->tooltip_visible() != tip_open) {
        tip_open = w->tooltip_visible();
        if (tip_open && w->tree().find("__tooltip")) {
          const Node* tip = w->tree().find("__tooltip");
          fmt::print("tooltip {} low_contrast={}\n", box(tip->children.empty() ? tip : tip->children[0].get()),
                     toolkit::contrast::low_contrast_texts(w->tree()).size());
          std::fflush(stdout);
        }
      }
    }
    app.foreground().post_after(50ms, watch);
  };
  app.foreground().post_after(100ms, watch);
  return app.run();
}
