#pragma once
// The editor view against a real AppState on scripted surroundings, with a
// clock of the test's own for the view's times (the timers of its tasks
// stay real), and fixture bundles on disk.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui/editor/editor_view.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/scroll_reveal.h"
#include "ui/editor/tests/fixture.h"
#include "ui/preview/audio_clock.h"
#include "ui/state/tests/fakes.h"

namespace pivra::editor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct EditorHarness : state::fakes::Harness {
  Instant clock{std::chrono::seconds(100)};
  gui::Entity<EditorView> view;

  EditorHarness() {
    isolate_config_dirs();
    desktop->stored.general.locale = "en-US";
    build();
    app.set_global(state::AppHandle{state});
  }
  ~EditorHarness() {
    view = {};
    app.run_until([] { return false; }, 50ms);
  }

  // A view as the window flows build one: prewarmed, or for a bundle.
  void make(std::optional<PendingOpen> pending = std::nullopt) {
    view = app.new_entity<EditorView>([&](Cx& cx) {
      EditorView v = EditorView::assemble(state, std::move(pending), cx);
      v.now = [this] { return clock; };
      return v;
    });
  }
  const EditorView& read() { return *view.read(app); }
  template <class F>
  auto change(F&& fn) {
    return *view.update(app, [&](EditorView& v, Cx& cx) { return fn(v, cx); });
  }
  bool wait(const std::function<bool(const EditorView&)>& done, std::chrono::milliseconds timeout = 20s) {
    return app.run_until([&] {
      const EditorView* v = view.read(app);
      return v && done(*v);
    }, timeout);
  }
  // Opens `bundle` as the window flows do and waits for the first frame.
  bool open(const fs::path& bundle) {
    change([&](EditorView& v, Cx& cx) { v.begin_open(bundle, std::nullopt, cx); });
    return wait([](const EditorView& v) { return !v.loading && v.project && v.has_screen_frame(); });
  }
  void settle(std::chrono::milliseconds d) { app.run_until([] { return false; }, d); }
  // An editor window of `size`, its view prewarmed as the window flows build
  // one (and held as `view`); null when it does not open.
  gui::Window* open_window(gui::Size size) {
    gui::WindowOptions options;
    options.size = size;
    auto opened = gui::open_window<EditorView>(app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<EditorView>([&](Cx& cx) {
        EditorView v = EditorView::assemble(state, std::nullopt, cx);
        v.now = [this] { return clock; };
        return v;
      });
    });
    if (!opened) return nullptr;
    view = *opened->root(app);
    return opened->window(app);
  }
};

// The texts of a drawn element and everything inside it, in order; empty for none.
inline std::string text_under(const gui::Node* node) {
  std::string out;
  std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
    out += n.text;
    for (const auto& c : n.children) walk(*c);
  };
  if (node) walk(*node);
  return out;
}

// A test's editor window and what it shows: a redraw of the view as it is
// now (twice: the scroll sizes and measured bounds are the last layout's),
// its elements by id, the text under one, a click on one (scrolled into
// view first where a panel holds it out of sight, as on a low screen).
struct EditorWindowHarness : EditorHarness {
  gui::Window* w = nullptr;
  ~EditorWindowHarness() {
    if (w) w->close();
  }
  void draw() {
    change([](EditorView&, Cx& cx) { cx.notify(); });
    w->draw();
    w->draw();
  }
  const gui::Node* node(std::string_view id) { return w->tree().find(id); }
  gui::Bounds at(std::string_view id) {
    const gui::Node* n = node(id);
    EXPECT_NE(n, nullptr) << id;
    return n ? n->bounds : gui::Bounds{};
  }
  std::string text(std::string_view id) { return text_under(node(id)); }
  // The panels that scroll along their column, in paint order.
  std::vector<const gui::Node*> scrolling_panels() {
    std::vector<const gui::Node*> out;
    for (const gui::Node* n : w->tree().paint_order())
      if (n->style.overflow_y == gui::Overflow::Scroll && n->kind != gui::NodeKind::UniformList) out.push_back(n);
    return out;
  }
  // A control wholly past a panel's shown part is not built: turns the wheel
  // down over each scrolling panel in turn, to its end, until it is, as a
  // user looks for it on a low screen.
  void scroll_until_built(std::string_view id) {
    for (std::size_t k = 0; !node(id) && k < scrolling_panels().size(); ++k) {
      for (int turn = 0; turn < 40 && !node(id); ++turn) {
        // Where its content lies tells how far it has scrolled.
        const auto content_top = [&](const gui::Node* panel) {
          return panel->children.empty() ? 0.0f : panel->children.front()->bounds.top();
        };
        const gui::Node* panel = scrolling_panels()[k];
        const float before = content_top(panel);
        w->dispatch_scroll({{panel->bounds.left() + 2, panel->bounds.center().y}, {0, -0.8f * panel->bounds.size.height}, {}});
        draw();
        const auto panels = scrolling_panels();
        if (k >= panels.size() || content_top(panels[k]) == before) break;  // at its end
      }
    }
  }
  // Turns the wheel over the scrolling panels that hold `id` out of sight
  // until its middle shows, as a user would.
  void scroll_into_view(std::string_view id) {
    if (!node(id)) scroll_until_built(id);
    for (int turn = 0; turn < 8; ++turn) {
      const gui::Node* n = node(id);
      if (!n) return;
      const gui::Point want = n->bounds.center();
      const gui::Node* panel = n->parent;
      while (panel && !(panel->style.overflow_y == gui::Overflow::Scroll && !panel->bounds.contains(want)))
        panel = panel->parent;
      if (!panel) return;
      // Over the panel's own edge: a control under its middle may take the
      // wheel for itself (the 3D pad scales its pose).
      const gui::Bounds view = panel->bounds;
      w->dispatch_scroll({{view.left() + 2, view.center().y}, {0, view.center().y - want.y}, {}});
      draw();
    }
  }
  // The same until the element shows whole, where its panel has room for it.
  void scroll_whole_into_view(std::string_view id) {
    scroll_into_view(id);
    for (int turn = 0; turn < 8; ++turn) {
      const gui::Node* n = node(id);
      if (!n) return;
      const gui::Bounds b = n->bounds;
      float by = 0;
      const gui::Node* panel = n->parent;
      for (; panel; panel = panel->parent) {
        if (panel->style.overflow_y != gui::Overflow::Scroll) continue;
        by = reveal_shift(b.top(), b.bottom(), panel->bounds.top(), panel->bounds.bottom());
        if (by != 0) break;
      }
      if (!panel || b.size.height > panel->bounds.size.height) return;
      w->dispatch_scroll({{panel->bounds.left() + 2, panel->bounds.center().y}, {0, -by}, {}});
      draw();
    }
  }
  void click(std::string_view id) {
    scroll_into_view(id);
    const gui::Point p = at(id).center();
    w->dispatch_mouse_down({gui::MouseButton::Left, p, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
    draw();
  }
};

// An open project held in memory only: nothing of it is on disk, so no
// preview process starts.
inline project::Project memory_project(std::vector<project::TimelineClip> clips) {
  project::Project p;
  p.edit.clips = std::move(clips);
  return p;
}

// A sound clock that reads what the test sets, and keeps how far it was told to catch up.
struct ScriptedSound final : preview::AudioClock {
  preview::AudioReading now;
  std::optional<double> told;
  preview::AudioReading read() const override { return now; }
  void skip_to(double played_ms) override { told = played_ms; }
};

// Playing from `at_ms` since `clock` on `sound`'s clock, the screen's frames
// coming from `frames` (the receiving end of a channel the test sends on).
template <class Frames>
void play_screen_from(EditorView& v, Instant clock, std::uint64_t at_ms, std::shared_ptr<ScriptedSound> sound,
                      Frames frames) {
  v.playhead_ms = at_ms;
  v.playing = true;
  v.play_started_at = clock;
  v.play_start_ms = at_ms;
  v.playback_state->audio_clock = std::move(sound);
  v.playback_state->screen_frames.emplace(std::move(frames), "screen");
}

inline project::TimelineClip clip(std::uint64_t start, std::uint64_t end, float speed = 1, bool gap = false) {
  return project::TimelineClip{0, start, end, speed, 1.0f, {}, {}, gap};
}

}  // namespace pivra::editor::testing
