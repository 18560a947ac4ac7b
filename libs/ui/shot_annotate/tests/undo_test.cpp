// Undo and redo over every kind of control of the annotation window, driven
// as a user drives them (a click on a chip, a swatch or a dropdown row, a
// drag along a slider, a number typed, a key, a drag on the canvas): each
// change is one undo step, Undo gives back the document as it was, Redo the
// change, and a change after an Undo leaves nothing to redo.

#include <gtest/gtest.h>

#include <functional>

#include "json/record.h"
#include "model/screenshot/package/shot_package.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

// The document as a package would save it (its dates left out): what an
// undo step has to give back whole.
std::string document(const ShotAnnotateView& v) {
  auto held = shot_package::held_shot_package(v.package_input());
  held.project.meta.created_at = held.project.meta.updated_at = 0;
  auto text = json::to_string_compact(held.project);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

struct Driven : Window {
  Driven() {
    // Tall enough for every tab's whole column.
    win().resize({1432, 1600});
    draw();
  }
  void key(std::string name, std::string text = {}) {
    win().dispatch_key_down({std::move(name), std::move(text), {}, false});
    draw();
  }
  // A press at `from` of the way along a control, moved through two points to `to`, released.
  void drag_along(std::string_view id, float from, float to) {
    const gui::Point a = point_of(id, from), b = point_of(id, to);
    press(a);
    move({(a.x + b.x) / 2, a.y});
    move(b);
    release(b);
  }
};

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
  return std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80);
}

using Prepare = std::function<void(ShotAnnotateView&, AnnotateContext&)>;
using Act = std::function<void(Driven&)>;

// One layer of `mode`, selected, on the Properties tab with the select tool.
Prepare selected(OverlayMode mode) {
  return [mode](ShotAnnotateView& v, AnnotateContext& cx) {
    v.doc.replace_layers({layer_of(mode, {0.5f, 0.5f}, 0.2f)});
    v.select_tool(std::uint8_t(AnnotateTool::Select), cx);
    v.select_layer(0);
    select_props_tab(v, std::uint8_t(PanelTab::Properties), cx);
  };
}

Prepare on_tab(PanelTab tab, Prepare more = {}) {
  return [tab, more](ShotAnnotateView& v, AnnotateContext& cx) {
    if (more) more(v, cx);
    select_props_tab(v, std::uint8_t(tab), cx);
  };
}

Prepare with_background() {
  return [](ShotAnnotateView& v, AnnotateContext&) { default_background_fill(v.background.emplace(), 0); };
}

Prepare with_overlay() {
  return [](ShotAnnotateView& v, AnnotateContext& cx) { v.insert_image_overlay(picture(100, 100), 100, 100, "ref", cx); };
}

Act clicks(std::vector<std::string> ids) {
  return [ids](Driven& w) {
    for (const std::string& id : ids) ASSERT_TRUE(w.click(id)) << id;
  };
}

Act slides(std::string id, float from = 0.2f, float to = 0.8f) {
  return [id, from, to](Driven& w) {
    ASSERT_TRUE(w.find(id)) << id;
    w.drag_along(id, from, to);
  };
}

TEST(AnnotateUndoTest, EveryControlIsOneStepThatUndoAndRedoGiveBack) {
  const struct Case {
    const char* name;
    Prepare setup;
    Act change;
  } cases[] = {
      // The properties of a selected layer.
      {"colour swatch", selected(OverlayMode::arrow), clicks({"shot-color-3"})},
      {"stroke preset", selected(OverlayMode::highlighter), clicks({"shot-stroke-thick"})},
      {"line style row", selected(OverlayMode::arrow), clicks({"shot-stroke-dd", "shot-stroke-2"})},
      {"arrow head row", selected(OverlayMode::arrow), clicks({"shot-head-dd", "shot-head-Diamond"})},
      {"both ends", selected(OverlayMode::arrow), clicks({"shot-both-ends"})},
      {"path row", selected(OverlayMode::arrow), clicks({"shot-path-dd", "shot-path-Curved"})},
      {"stroke slider", selected(OverlayMode::arrow), slides("shot-slider-0")},
      {"fill switch", selected(OverlayMode::outline), clicks({"shot-fill-toggle"})},
      {"highlighter brush row", selected(OverlayMode::highlighter), clicks({"shot-hl-dd", "shot-hl-Chisel"})},
      {"text bold", selected(OverlayMode::text), clicks({"text-bold"})},
      {"step size chip", selected(OverlayMode::step), clicks({"chip-shot-size-l"})},
      {"step format chip", selected(OverlayMode::step), clicks({"chip-step-fmt-la"})},
      {"step start", selected(OverlayMode::step), clicks({"chip-step-start-inc"})},
      // Keys and the canvas.
      {"delete key", selected(OverlayMode::box), [](Driven& w) { w.key("delete"); }},
      {"arrow key nudging an image", with_overlay(), [](Driven& w) { w.key("right"); }},
      {"layer moved on the canvas", selected(OverlayMode::box),
       [](Driven& w) {
         const gui::Point at = w.point_of("shot-annotate-canvas");
         w.press(at);
         w.move({at.x + 30, at.y + 20});
         w.move({at.x + 60, at.y + 40});
         w.release({at.x + 60, at.y + 40});
       }},
      // The transform tab.
      {"quarter turn", on_tab(PanelTab::Transform), clicks({"shot-xform-rot-90"})},
      {"mirror", on_tab(PanelTab::Transform), clicks({"shot-xform-flip-h"})},
      // The background tab's output size and corners.
      {"output size chip", on_tab(PanelTab::Background, with_background()),
       clicks({"shot-out-tab-2", "chip-shot-bg-size-ipad-11"})},
      {"output size swapped",
       on_tab(PanelTab::Background,
              [](ShotAnnotateView& v, AnnotateContext& cx) {
                with_background()(v, cx);
                v.out_size = OutSize{1668, 2420};
              }),
       clicks({"shot-out-swap"})},
      {"output width typed", on_tab(PanelTab::Background, with_background()),
       [](Driven& w) {
         ASSERT_TRUE(w.click("shot-out-w"));
         for (const char* digit : {"6", "4", "0"}) w.key(digit, digit);
         w.key("enter");
       }},
      {"padding slider", on_tab(PanelTab::Background, with_background()), slides("shot-bg-slider-2")},
      // The watermark tab.
      {"watermark position", on_tab(PanelTab::Watermark), clicks({"shot-wm-TopLeft"})},
      {"watermark digital", on_tab(PanelTab::Watermark), clicks({"shot-wm-dig"})},
      {"watermark slider",
       on_tab(PanelTab::Watermark, [](ShotAnnotateView& v, AnnotateContext&) { v.watermark.emplace(); }),
       slides("shot-wm-slider-0")},
      // The 3D tab.
      {"3D look", on_tab(PanelTab::ThreeD), clicks({"chip-d3-preset-hero"})},
      {"3D lens", on_tab(PanelTab::ThreeD), clicks({"chip-d3-focal-wide"})},
      {"3D slider", on_tab(PanelTab::ThreeD), slides("shot-d3-slider-0")},
      // Image overlays: the compare chips, the opacity, the layer row's eye.
      {"compare mode", with_overlay(), clicks({"shot-ov-mode-1"})},
      {"flash interval",
       [](ShotAnnotateView& v, AnnotateContext& cx) {
         with_overlay()(v, cx);
         overlays::set_compare_mode(v, screenshot::CompareMode::flash, cx);
       },
       clicks({"shot-ov-ms-750"})},
      {"overlay opacity", with_overlay(), slides("shot-ov-opacity")},
      {"overlay hidden from its row", with_overlay(), clicks({"shot-layer-eye-o-0"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven w;
    w.run([&](ShotAnnotateView& v, AnnotateContext& cx) {
      c.setup(v, cx);
      v.undo_stack.clear();
      v.redo_stack.clear();
    });
    w.draw();
    const auto layer = w.view().selected_layer;
    const auto overlay = w.view().selected_overlay;
    const std::string before = document(w.view());
    c.change(w);
    const std::string after = document(w.view());
    ASSERT_TRUE(after != before) << "the control changed nothing";
    EXPECT_EQ(w.view().undo_stack.size(), 1u) << "one step for the whole gesture";
    w.run([](ShotAnnotateView& v, AnnotateContext& cx) { v.undo(cx); });
    EXPECT_EQ(document(w.view()), before) << "undo gives back the document as it was";
    w.run([](ShotAnnotateView& v, AnnotateContext& cx) { v.redo(cx); });
    EXPECT_EQ(document(w.view()), after) << "redo gives the change back";
    w.run([&](ShotAnnotateView& v, AnnotateContext& cx) {
      v.undo(cx);
      // An undo leaves nothing selected: the user selects what was selected again.
      if (layer) v.select_layer(*layer);
      v.selected_overlay = overlay;
    });
    ASSERT_EQ(w.view().redo_stack.size(), 1u);
    w.draw();
    c.change(w);
    EXPECT_TRUE(document(w.view()) != before);
    EXPECT_TRUE(w.view().redo_stack.empty()) << "a change after an undo leaves nothing to redo";
  }
}

}  // namespace
}  // namespace pivra::shot_annotate
