// Editing the composition's visible watermark: creating it from the
// remembered one, its colour, its text (typed through the input method,
// one line of at most 80 characters) and its four sliders.

#include <algorithm>
#include <cmath>

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/ime.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::size_t kMaxWatermarkChars = 80;

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<ShotWatermark> ShotAnnotateView::watermark_settings() const {
  if (!watermark) return std::nullopt;
  ShotWatermark shown = *watermark;
  // A slider being dragged shows its value before it is let go.
  if (watermark_slider < 4) {
    switch (watermark_slider) {
      case 0: shown.opacity = watermark_slider_value; break;
      case 1: shown.size = watermark_slider_value; break;
      case 2: shown.spacing = watermark_slider_value; break;
      default: shown.angle = watermark_slider_value; break;
    }
  }
  return shown;
}

void ShotAnnotateView::persist_watermark(gui::Context<ShotAnnotateView>& cx) {
  const state::AppState* st = app_state.read(cx);
  if (!st || !st->settings.screenshot.remember_annotate_style || !watermark) return;
  if (st->settings.screenshot.annotate_style_memory.watermark == watermark) return;
  (void)app_state.update(cx.app(), [&](state::AppState& s, gui::Context<state::AppState>& c) {
    s.settings.screenshot.annotate_style_memory.watermark = watermark;
    s.persist_settings(c);
    c.notify();
  });
}

void ShotAnnotateView::finish_watermark_change(bool persist, gui::Context<ShotAnnotateView>& cx) {
  if (active_preset_id) {
    active_preset_id.reset();
    remember_background();
  }
  compose_dirty = true;
  cx.notify();
  if (persist) persist_watermark(cx);
}

void ShotAnnotateView::ensure_watermark(gui::Context<ShotAnnotateView>& cx) {
  if (watermark) return;
  push_undo();
  const state::AppState* st = app_state.read(cx);
  const auto remembered = st ? st->settings.screenshot.annotate_style_memory.watermark : std::nullopt;
  watermark = remembered.value_or(ShotWatermark{});
  finish_watermark_change(false, cx);
}

void ShotAnnotateView::set_watermark_color(const std::string& hex, gui::Context<ShotAnnotateView>& cx) {
  if (!watermark) ensure_watermark(cx);
  else push_undo();
  watermark->color = hex;
  finish_watermark_change(true, cx);
}

void ShotAnnotateView::commit_watermark_text(gui::Context<ShotAnnotateView>& cx) {
  if (!watermark_editing) return;
  watermark_editing = false;
  watermark_marked.reset();
  if (watermark) watermark->text = std::string(trimmed(watermark->text));
  finish_watermark_change(true, cx);
}

void ShotAnnotateView::ime_replace_watermark_text(std::optional<std::pair<std::size_t, std::size_t>> range,
                                                  const std::string& text, bool mark,
                                                  gui::Context<ShotAnnotateView>& cx) {
  if (!watermark) return;
  std::string line = text;
  std::ranges::replace(line, '\n', ' ');
  std::ranges::replace(line, '\r', ' ');
  std::optional<gui::Utf16Range> utf16;
  if (range) utf16 = gui::Utf16Range{range->first, range->second};
  std::optional<ime::ByteRange> marked;
  if (watermark_marked) marked = ime::ByteRange{watermark_marked->first, watermark_marked->second};
  const auto r = ime::apply_replace(watermark->text, utf16, marked, field_selection.anchor, field_selection.caret, line,
                                    mark, kMaxWatermarkChars);
  field_selection = {r.anchor, r.caret};
  watermark_marked.reset();
  if (r.marked) watermark_marked = std::pair{r.marked->start, r.marked->end};
  finish_watermark_change(false, cx);
}

void ShotAnnotateView::drag_watermark_slider(std::uint8_t slider, float x, gui::Context<ShotAnnotateView>& cx) {
  if (slider > 3) return;
  ensure_watermark(cx);
  float left = 0, width = 1;
  if (slider < watermark_slider_tracks.size() && watermark_slider_tracks[slider]) {
    std::lock_guard lock(watermark_slider_tracks[slider]->mutex);
    left = watermark_slider_tracks[slider]->left;
    width = watermark_slider_tracks[slider]->width;
  }
  const float t = std::clamp((x - left) / std::max(width, 1.0f), 0.0f, 1.0f);
  const float lo = slider == 0 ? 0.05f : 0.0f;
  watermark_slider = slider;
  watermark_slider_value = slider == 3 ? std::round(t * 120 - 60) : std::round((lo + t * (1 - lo)) * 100) / 100;
  compose_dirty = true;
  cx.notify();
}

}  // namespace pivra::shot_annotate
