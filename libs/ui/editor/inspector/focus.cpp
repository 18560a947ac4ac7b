// The inspector's keyboard focus: the focus ring of the tab shown (the
// controls Tab and Shift-Tab walk, in order), what the arrows do on a
// focused control, and what Space and Enter do to it.

#include <algorithm>
#include <array>
#include <string_view>

#include "analysis/zoom_edit.h"
#include "i18n/manager.h"
#include "model/project/camera_layout.h"
#include "base/utf8.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/library_state.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/toolkit/textinput.h"
#include "ui/editor/inspector/selected_item.h"
#include "ui/editor/dialogs/transition_duration.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/inspector/camera.h"
#include "ui/editor/inspector/motion.h"
#include "ui/editor/panels.h"
#include "ui/editor/pickers.h"

namespace pivra::editor {

namespace {

using F = InspectorFocus;
using Ring = std::vector<InspectorFocus>;

// A value taken modulo n, never negative.
std::size_t wrap(long long v, std::size_t n) {
  const long long m = static_cast<long long>(n);
  return n == 0 ? 0 : static_cast<std::size_t>(((v % m) + m) % m);
}


void chips(Ring& ring, std::initializer_list<const char*> ids) {
  for (const char* id : ids) ring.push_back({F::Chip{id}});
}
void fields(Ring& ring, std::initializer_list<FieldId> ids) {
  for (FieldId id : ids) ring.push_back({F::Field{id}});
}
void slider(Ring& ring, std::uint8_t id) {
  for (auto part : {F::Part::Minus, F::Part::Value, F::Part::Plus}) ring.push_back({F::SliderPart{part, id}});
}

// The swatches a colour target offers before its panel button and hex field.
std::size_t swatch_count(const EditorView& v, ColorTarget t) {
  using C = ColorTarget;
  switch (t) {
    case C::CursorColor:
    case C::CameraBorder:
    case C::KeystrokeColor:
    case C::KeystrokeBg: return 7;
    case C::CueColor:
    case C::CueHighlight:
    case C::CaptionsColor:
    case C::CaptionsBg: return 5;
    case C::BackgroundColor:
    case C::BackgroundColor2: return 6;
    case C::SelectedOverlay: return v.overlay_swatch_count();
  }
  return 0;
}
// The swatches, the colour panel's button and, where the row shows one, the hex field.
void swatches(Ring& ring, ColorTarget t, std::size_t n, bool hex = true) {
  for (std::size_t i = 0; i < n; ++i) ring.push_back({F::Swatch{i, t}});
  ring.push_back({F::PanelButton{t}});
  if (hex) ring.push_back({F::HexField{t}});
}

// The chips of each cycled group, in ring order.
constexpr std::array<const char*, 7> kCinematicChips = {"az-3d-none", "az-3d-auto", "az-3d-rl", "az-3d-rr",
                                                        "az-3d-tu",   "az-3d-td",   "az-3d-persp"};
constexpr std::array<const char*, 6> kCursorChips = {"ck-Arrow", "ck-IBeam", "ck-Hand", "ck-OpenHand", "ck-ClosedHand",
                                                     "ck-Crosshair"};
constexpr std::array<const char*, 6> kAspectChips = {"pip-ap-Widescreen", "pip-ap-Classic", "pip-ap-Portrait",
                                                     "pip-ap-Square",     "pip-ap-Circle",  "pip-ap-Free"};
constexpr std::array<const char*, 7> kStrokeChips = {"pip-stroke-solid",      "pip-stroke-dashed",
                                                     "pip-stroke-long-dash",  "pip-stroke-short-dash",
                                                     "pip-stroke-dotted",     "pip-stroke-dashdot",
                                                     "pip-stroke-dashdotdot"};
template <std::size_t N>
void chips(Ring& ring, const std::array<const char*, N>& ids) {
  for (const char* id : ids) ring.push_back({F::Chip{id}});
}
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<const char*, N>& ids, std::string_view id) {
  for (std::size_t i = 0; i < N; ++i)
    if (id == ids[i]) return i;
  return std::nullopt;
}

// The total length of the clips (a clip that ends before it starts counts 0).
std::uint64_t clips_length(const project::EditDecision& e) {
  std::uint64_t total = 0;
  for (const auto& c : e.clips) total += c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0;
  return total;
}

Ring tab_ring(const EditorView& v, InspectorTab tab) {
  Ring ring;
  const project::EditDecision* e = v.project ? &v.project->edit : nullptr;
  using T = InspectorTab;
  using Fd = FieldId;
  using C = ColorTarget;
  switch (tab) {
    case T::Background: {
      chips(ring, {"fill-w", "fill-g", "fill-c", "fill-i"});
      if (!e) {
        swatches(ring, C::BackgroundColor, 6);
      } else {
        using Fill = project::BackgroundFill;
        switch (e->bg.fill) {
          case Fill::image:
          case Fill::wallpaper: chips(ring, {"fit-cover", "fit-contain"}); break;
          case Fill::solid: swatches(ring, C::BackgroundColor, 6); break;
          case Fill::gradient:
            chips(ring, {"grad-0", "grad-1", "grad-2", "grad-3", "grad-4", "grad-5", "grad-6", "grad-7"});
            swatches(ring, C::BackgroundColor, 6);
            swatches(ring, C::BackgroundColor2, 6);
            break;
          case Fill::transparent:
          case Fill::blur: break;
        }
      }
      fields(ring, {Fd::BackgroundBlur, Fd::BackgroundInset, Fd::BackgroundRadius, Fd::BackgroundShadow,
                    Fd::BackgroundPadding});
      break;
    }
    case T::AutoZoom:
      if (v.selected_zoom) fields(ring, {Fd::ZoomStart, Fd::ZoomEnd, Fd::ZoomScale, Fd::ZoomHold});
      ring.push_back({F::Toggle{0}});
      fields(ring, {Fd::AutoZoomLevel, Fd::AutoZoomIdle});
      chips(ring, kCinematicChips);
      chips(ring, {"az-i15", "az-i30", "az-i60"});
      fields(ring, {Fd::AutoZoomMoveThreshold, Fd::AutoZoomOutDelay});
      ring.push_back({F::Action{0}});
      break;
    case T::Transform3d:
      ring.push_back({F::Action{5}});
      if (v.selected_transform3d) {
        ring.push_back({F::Cycle{6}});
        ring.push_back({F::Cycle{8}});
        slider(ring, 12);
        ring.push_back({F::Toggle{13}});
        ring.push_back({F::Toggle{12}});
        ring.push_back({F::Cycle{7}});
        slider(ring, 11);
        ring.push_back({F::Action{6}});
      }
      break;
    case T::Overlay:
    case T::Mask:
      // The annotation inspector's stops, while the tab shows it: the Mask
      // tab only for a cover.
      if (const auto* o = e && v.selected_overlay && *v.selected_overlay < e->overlays.size() ? &e->overlays[*v.selected_overlay] : nullptr;
          o && (tab == T::Overlay || o->mode == overlay::OverlayMode::mask || o->mode == overlay::OverlayMode::mosaic ||
                o->mode == overlay::OverlayMode::blur)) {
        fields(ring, {Fd::OverlayStart, Fd::OverlayEnd});
        if (const std::size_t n = v.overlay_swatch_count()) swatches(ring, C::SelectedOverlay, n);
        for (std::uint8_t s = 13; s <= 19; ++s) slider(ring, s);
        ring.push_back({F::Action{8}});
      }
      break;
    case T::Marker:
    case T::Broll:  // the b-roll's rows are worked with the pointer only
    case T::Transcription: break;
    case T::Transition:
      // The panel shows the transition of the selected cut, and nothing without one.
      if (e && v.selected_cut && transition_at(*e, *v.selected_cut)) {
        ring.push_back({F::Cycle{12}});
        fields(ring, {Fd::TransitionDuration});
        ring.push_back({F::Action{9}});
      }
      break;
    case T::Cursor:
      ring.push_back({F::Toggle{1}});
      chips(ring, kCursorChips);
      fields(ring, {Fd::CursorSize});
      swatches(ring, C::CursorColor, 7, false);  // the cursor's row has no hex field
      ring.push_back({F::Toggle{2}});
      fields(ring, {Fd::ClickZoom});
      break;
    case T::Camera:
    case T::CameraLayout: {
      if (!v.tracks_present.camera) break;  // the tab says there is no camera, and shows no control
      ring.push_back({F::Toggle{3}});
      ring.push_back({F::Action{3}});
      if (v.selected_camera_layout) {
        slider(ring, 9);
        slider(ring, 10);
        ring.push_back({F::Cycle{5}});
        ring.push_back({F::Action{4}});
      }
      chips(ring, kAspectChips);
      bool picture = true, circle = false, border = true;
      if (e) {
        const auto* layout = pick(e->camera_layouts, v.selected_camera_layout);
        picture = (layout ? layout->stage : e->camera_stage) != camera_layout::CameraStage::screen;
        const auto& pip = e->camera_pip;
        using A = project::PipAppearance;
        circle = pip.appearance == A::circle || pip.round;
        border = pip.border_enabled;
      }
      if (picture) {
        if (!circle) slider(ring, 7);
        slider(ring, 8);
      }
      ring.push_back({F::Toggle{4}});
      ring.push_back({F::Toggle{5}});
      ring.push_back({F::Toggle{6}});
      if (border) {
        swatches(ring, C::CameraBorder, 7);
        slider(ring, 6);
        chips(ring, kStrokeChips);
      }
      ring.push_back({F::Placement{false}});
      // The reset shows while the picture stands where it was dragged.
      if (v.current_camera_placement().offset) ring.push_back({F::Action{7}});
      slider(ring, 5);
      break;
    }
    case T::Audio:
      chips(ring, {"aud-mute", "aud-std", "aud-fade"});
      slider(ring, 0);
      slider(ring, 1);
      if (e && v.tracks_present.system_audio) slider(ring, 2);
      if (e && v.tracks_present.mic_audio) slider(ring, 3);
      ring.push_back({F::Action{1}});
      if (e && e->audio.background_music) {
        slider(ring, 4);
        ring.push_back({F::Toggle{7}});
        ring.push_back({F::Action{2}});
      }
      break;
    case T::Captions:
      if (v.caption_cues.empty()) break;  // the tab offers a transcription first, with the pointer
      ring.push_back({F::Toggle{8}});
      chips(ring, {"cap-t", "cap-c", "cap-b", "cz14", "cz16", "cz20", "cz24"});
      ring.push_back({F::Toggle{9}});
      chips(ring, {"cap-font-helv", "cap-font-sf", "cap-font-pf", "cap-bgo-off", "cap-bgo-soft", "cap-bgo-solid"});
      break;
    case T::Shortcut:
      ring.push_back({F::Toggle{10}});
      ring.push_back({F::Placement{true}});
      chips(ring, {"ks-show-shortcuts", "ks-show-all"});
      ring.push_back({F::FontMenu{}});
      if (v.inspector_state->font_list_open)
        for (std::size_t i = 0; i < v.inspector_state->system_font_count; ++i) ring.push_back({F::FontItem{i}});
      chips(ring, {"ks-s", "ks-m", "ks-l"});
      fields(ring, {Fd::KeystrokeHold});
      swatches(ring, C::KeystrokeColor, 7);
      swatches(ring, C::KeystrokeBg, 7);
      break;
  }
  return ring;
}


// Whether a text input or a dialog takes the keys before the focus does.
bool keys_taken(const EditorView& v) {
  return v.delete_confirm || v.inline_edit || v.inspector_state->slider_edit ||
         v.hex_color_input || v.marker_text_input || v.keystroke_text_input || v.overlay_text_input ||
         v.cue_text_input || v.export_state->export_name_editing || v.presets_state->preset_naming ||
         v.presets_state->preset_renaming || v.ai_input_active || v.palette_open ||
         v.presets_state->preset_dialog_open || v.presets_state->presets_dialog_open;
}

}  // namespace

std::size_t EditorView::overlay_swatch_count() const {
  if (!project) return 0;
  const auto* o = pick(project->edit.overlays, selected_overlay);
  if (!o) return 0;
  using M = overlay::OverlayMode;
  switch (o->mode) {
    case M::highlight:
    case M::highlighter: return 8;
    case M::mosaic:
    case M::blur: return 0;
    case M::mask:
    case M::arrow:
    case M::box:
    case M::outline:
    case M::circle:
    case M::text:
    case M::step:
    case M::pen:
    case M::magnifier: break;
  }
  return 7;
}

std::vector<InspectorFocus> EditorView::focus_ring() const {
  if (palette_open || delete_confirm) return {};
  if (export_state->export_dialog_open) return {{F::ExportName{}}};
  if (presets_state->preset_naming || presets_state->preset_dialog_open || presets_state->presets_dialog_open)
    return {};
  // The ring of the tab on screen: a stored tab that shows as another one
  // must not send the keys to controls nobody sees.
  return tab_ring(*this, shown_tab(inspector_tab));
}

void EditorView::move_chip_focus(const std::string& chip, int delta) {
  std::vector<std::string> ids;
  for (const auto& f : focus_ring())
    if (const auto* c = std::get_if<F::Chip>(&f.kind)) ids.push_back(c->id);
  const auto at = std::find(ids.begin(), ids.end(), chip);
  if (at == ids.end()) return;
  inspector_state->inspector_focus = InspectorFocus{F::Chip{ids[wrap((at - ids.begin()) + delta, ids.size())]}};
}

void EditorView::move_color_focus(ColorTarget target, int delta) {
  const std::size_t n = swatch_count(*this, target);
  std::size_t current = 0;
  if (!inspector_state->inspector_focus) return;
  if (const auto* s = std::get_if<F::Swatch>(&inspector_state->inspector_focus->kind)) current = s->index;
  else if (std::holds_alternative<F::PanelButton>(inspector_state->inspector_focus->kind)) current = n;
  else if (std::holds_alternative<F::HexField>(inspector_state->inspector_focus->kind)) current = n + 1;
  else return;
  const std::size_t next = wrap(static_cast<long long>(current) + delta, n + 2);
  if (next < n) inspector_state->inspector_focus = InspectorFocus{F::Swatch{next, target}};
  else if (next == n) inspector_state->inspector_focus = InspectorFocus{F::PanelButton{target}};
  else inspector_state->inspector_focus = InspectorFocus{F::HexField{target}};
}

void EditorView::cycle_option(std::uint8_t option, int delta) {
  if (option == 8) {
    transform3d_state->edit_end_pose = !transform3d_state->edit_end_pose;
    return;
  }
  if (!project) return;
  auto& e = project->edit;
  switch (option) {
    case 5:
      if (auto* l = pick_to_change(e.camera_layouts, selected_camera_layout))
        l->ease = transform3d::MotionEase(wrap(int(l->ease) + delta, 4));
      break;
    case 6:
      if (const auto* m = pick(e.transform3d, selected_transform3d)) {
        const int current = int(m->action) < 10 ? int(m->action) : 0;
        apply_transform3d_action(transform3d::Transform3dAction(wrap(current + delta, 10)));
      }
      return;
    case 7:
      if (auto* m = pick_to_change(e.transform3d, selected_transform3d)) m->ease = transform3d::MotionEase(wrap(int(m->ease) + delta, 4));
      break;
    case 12:
      if (selected_cut) {
        auto& transitions = e.transitions.edit();
        auto at = std::find_if(transitions.begin(), transitions.end(),
                               [cut = *selected_cut](const auto& t) { return t.boundary == cut; });
        if (at != transitions.end()) at->kind = project::TransitionKind(wrap(int(at->kind) + delta, 13));
      }
      break;
    default: break;
  }
  save_edit();
}

void EditorView::cycle_placement(bool keystroke, int delta) {
  if (!project) {
    save_edit();
    return;
  }
  auto& e = project->edit;
  if (keystroke) {
    auto* overlay = pick_to_change(e.keystrokes, selected_keystroke);
    const int current = int(overlay ? overlay->position : e.keystroke.position);
    const auto next = store::KeystrokePosition(wrap(current + delta, 6));
    e.keystroke.position = next;
    if (overlay) overlay->position = next;
  } else {
    // The anchor of the style's default placement, else the one its corner stands for.
    static constexpr project::PipAnchor kCornerAnchor[] = {project::PipAnchor::bottom_right,
                                                          project::PipAnchor::bottom_left, project::PipAnchor::top_right,
                                                          project::PipAnchor::top_left};
    const auto& pip = e.camera_pip;
    const int current = pip.placement ? int(pip.placement->anchor) : int(kCornerAnchor[std::size_t(pip.corner) % 4]);
    camera::set_pip_anchor(*this, project::PipAnchor(wrap(current + delta, 8)));
  }
  save_edit();
}

std::optional<float> EditorView::slider_value(std::uint8_t slider) const {
  if (!project) return std::nullopt;
  const auto& e = project->edit;
  const auto clamp01 = [](double p) { return float(std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0); };
  const double range = double(std::clamp<std::uint64_t>(clips_length(e), 1, 5000));
  const auto* layout = pick(e.camera_layouts, selected_camera_layout);
  const auto* move = pick(e.transform3d, selected_transform3d);
  const auto* o = pick(e.overlays, selected_overlay);
  switch (slider) {
    case 0: return clamp01(double(std::min<std::uint64_t>(e.audio.fade_in_ms, std::uint64_t(range))) / range);
    case 1: return clamp01(double(std::min<std::uint64_t>(e.audio.fade_out_ms, std::uint64_t(range))) / range);
    case 2: return clamp01(e.audio.sys_volume);
    case 3: return clamp01(e.audio.mic_volume);
    case 4: return clamp01(e.audio.music_volume);
    case 5: return clamp01((e.camera_pip.size - 0.12) / 0.43);
    case 6: return clamp01((e.camera_pip.border_width - 0.5) / 15.5);
    case 7: return clamp01(e.camera_pip.corner_radius / 48.0);
    case 8: return clamp01(e.camera_pip.shadow);
    // The motion rows map as their inspectors draw them.
    case 9: return layout ? motion::layout_span_fraction(e.camera_layouts, *selected_camera_layout, duration_ms) : 0.5f;
    case 10: return layout ? motion::layout_transition_fraction(*layout) : 0.3f;
    case 11: return move ? motion::span_fraction(e.transform3d, *selected_transform3d, duration_ms) : 0.4f;
    case 12: return move ? motion::strength_fraction(move->strength) : 0.4f;
    default: break;
  }
  const OverlaySlider* row = overlay_slider(slider);
  if (!o || !row) return std::nullopt;
  return row->fraction(o->active());
}

void EditorView::apply_audio_preset(const std::string& chip) {
  if (!project) return;
  auto& a = project->edit.audio;
  if (chip == "aud-std") {
    a.mic_volume = a.sys_volume = 1.0f;
    a.music_volume = 0.35f;
    a.fade_in_ms = a.fade_out_ms = 0;
  } else if (chip == "aud-mute") {
    a.mic_volume = a.sys_volume = a.music_volume = 0;
  } else if (chip == "aud-fade") {
    const std::uint64_t t = clips_length(project->edit);
    a.fade_in_ms = a.fade_out_ms = t < 4000 ? t / 4 : 1000;
  }
}

void EditorView::set_transform3d_breathe(bool on) {
  if (!project) return;
  auto* m = pick_to_change(project->edit.transform3d, selected_transform3d);
  if (!m || m->breathe == on) return;
  m->breathe = on;
  save_edit();
}

void EditorView::set_transform3d_continuity(bool on) {
  const auto* m = motion::selected_range(*this);
  if (!m || m->continuity == on) return;
  motion::toggle_continuity(*this);
  save_edit();
}

void EditorView::activate_chip(const std::string& id, Cx& cx) {
  // The Background tab's chips do what their clicks do.
  if (!background::apply_chip(*this, id) && project) {
    auto& e = project->edit;
    if (auto c = zoom::cinematic3d_from_chip(id)) e.auto_zoom_style.cinematic = *c;
    if (auto fx = zoom::zoom_effect_from_chip(id)) e.auto_zoom_style.effect = *fx;
    if (id.starts_with("az-i")) controls::apply_option_tile(*this, id);
    if (auto i = index_of(kCursorChips, id)) {
      static constexpr const char* kKinds[] = {"arrow", "ibeam", "hand", "open_hand", "closed_hand", "crosshair"};
      command::Command c = command::Command::cursor_set();
      c.set("kind", json::Value(std::string(kKinds[*i])));
      run_command(c);
    }
    if (auto i = index_of(kStrokeChips, id)) {
      using S = overlay::OverlayStrokeStyle;
      static constexpr S kStyles[] = {S::solid,  S::dashed,   S::long_dash,   S::short_dash,
                                      S::dotted, S::dash_dot, S::dash_dot_dot};
      e.camera_pip.border_style = kStyles[*i];
    }
    if (id.starts_with("aud-")) {
      apply_audio_preset(id);
      if (playing) start_preview(true, cx);
    }
    (void)captions_panel::apply_style_chip(e.captions, id);
    // Either show mode merges chords into one group of caps again.
    if (id == "ks-show-shortcuts" || id == "ks-show-all") {
      e.keystroke.show = id == "ks-show-shortcuts" ? store::KeystrokeShow::shortcuts : store::KeystrokeShow::all;
      e.keystroke.merge_chords = true;
    }
    static constexpr std::pair<const char*, float> kKeySizes[] = {{"ks-s", 1.0f}, {"ks-m", 1.35f}, {"ks-l", 1.75f}};
    for (const auto& [chip, size] : kKeySizes)
      if (id == chip) e.keystroke.size = size;
  }
  // The aspect goes through the camera preview, which restarts keeping its play state.
  if (auto i = index_of(kAspectChips, id)) set_pip_appearance(std::uint8_t(*i), cx);
  save_edit();
}

void EditorView::activate_focus(const InspectorFocus& focus, Cx& cx) {
  const auto flip = [&](auto member) {
    if (project) {
      bool& b = member(project->edit);
      b = !b;
    }
    save_edit();
  };
  std::visit(
      [&](const auto& f) {
        using K = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<K, F::Field>) {
          // The transition's duration is typed in its own dialog.
          if (f.field == FieldId::TransitionDuration) open_custom_transition_duration(*this);
          else begin_inline_edit(f.field);
        } else if constexpr (std::is_same_v<K, F::Swatch>) {
          hex_color_input.reset();
          inspector_state->color_panel_target.reset();
          const auto palette = controls::color_palette(*this, f.target);
          if (f.index < palette.size()) set_target_color(f.target, palette[f.index]);
        } else if constexpr (std::is_same_v<K, F::PanelButton>) {
          open_color_panel(f.target, cx);
        } else if constexpr (std::is_same_v<K, F::HexField>) {
          switch_color_target(f.target);
        } else if constexpr (std::is_same_v<K, F::FontMenu>) {
          // The list opens and closes; everything else transient closes, the focus stays.
          const bool was_open = inspector_state->font_list_open;
          clear_interaction();
          inspector_state->inspector_focus = focus;
          inspector_state->font_list_open = !was_open;
        } else if constexpr (std::is_same_v<K, F::FontItem>) {
          inspector_state->font_list_open = false;
          const std::vector<std::string> names = system_font_names();
          if (project && f.index < names.size()) project->edit.keystroke.font = names[f.index];
          save_edit();
        } else if constexpr (std::is_same_v<K, F::Toggle>) {
          const bool cursor_visible = project ? project->edit.cursor.visible : false;
          const bool cursor_smooth = project ? project->edit.cursor.smooth : false;
          const auto* move = project ? pick(project->edit.transform3d, selected_transform3d) : nullptr;
          switch (f.id) {
            case 0: flip([](project::EditDecision& e) -> bool& { return e.auto_zoom; }); break;
            case 1:
            case 2: {
              command::Command c = command::Command::cursor_set();
              c.set(f.id == 1 ? "visible" : "smooth", json::Value(!(f.id == 1 ? cursor_visible : cursor_smooth)));
              run_command(c);
              break;
            }
            case 3: toggle_camera(cx); break;
            case 4: remove_pip_background(cx); break;
            case 5: flip([](project::EditDecision& e) -> bool& { return e.camera_pip.mirror; }); break;
            case 6: flip([](project::EditDecision& e) -> bool& { return e.camera_pip.border_enabled; }); break;
            case 7:
              flip([](project::EditDecision& e) -> bool& { return e.audio.voice_ducking; });
              if (playing) start_preview(true, cx);
              break;
            case 8: flip([](project::EditDecision& e) -> bool& { return e.captions.visible; }); break;
            case 9: flip([](project::EditDecision& e) -> bool& { return e.captions.word_highlight; }); break;
            case 10: flip([](project::EditDecision& e) -> bool& { return e.keystroke.visible; }); break;
            case 12: if (move) set_transform3d_breathe(!move->breathe); break;
            case 13: if (move) set_transform3d_continuity(!move->continuity); break;
            default: break;
          }
        } else if constexpr (std::is_same_v<K, F::Action>) {
          switch (f.id) {
            case 0: rederive_zooms_undoable(); break;
            case 1: pick_bg_music(cx); break;
            case 2:
              if (project) {
                project->edit.audio.background_music.reset();
                project->edit.audio.voice_ducking = false;
              }
              save_edit();
              if (playing) start_preview(true, cx);
              break;
            case 3: add_camera_layout_at(playhead_ms, cx); break;
            case 4:
              if (project && pick(project->edit.camera_layouts, selected_camera_layout)) {
                delete_camera_layout(*selected_camera_layout);
                show_toast_text(manager::t("editor-camera-layout-deleted"), false);
              }
              break;
            case 5: add_transform3d_at(playhead_ms, cx); break;
            case 6:
              if (project && pick(project->edit.transform3d, selected_transform3d)) {
                delete_transform3d(*selected_transform3d);
                show_toast_text(manager::t("editor-xform3d-deleted"), false);
              }
              break;
            case 7:
              if (project) {
                static constexpr project::PipAnchor kCornerAnchor[] = {
                    project::PipAnchor::bottom_right, project::PipAnchor::bottom_left, project::PipAnchor::top_right,
                    project::PipAnchor::top_left};
                const auto& pip = project->edit.camera_pip;
                const project::PipPlacement place =
                    pip.placement ? *pip.placement
                                  : project::PipPlacement{kCornerAnchor[std::size_t(pip.corner) % 4], std::nullopt};
                if (const auto clip = current_clip()) {
                  project::TimelineClip& c = project->edit.clips.edit(*clip);
                  c.camera_placement = place;
                  c.camera_corner.reset();
                }
              }
              save_edit();
              break;
            case 8:
              if (project && pick(project->edit.overlays, selected_overlay)) begin_delete_confirm(*selected_overlay, true);
              break;
            case 9:
              if (project && selected_cut) {
                delete_transition(*selected_cut);
                show_toast(manager::t("transition-deleted"));
              }
              break;
            default: break;
          }
        } else if constexpr (std::is_same_v<K, F::Cycle>) {
          cycle_option(f.id, 1);
        } else if constexpr (std::is_same_v<K, F::Chip>) {
          activate_chip(f.id, cx);
        } else if constexpr (std::is_same_v<K, F::Placement>) {
          cycle_placement(f.keystroke, 1);
        } else if constexpr (std::is_same_v<K, F::SliderPart>) {
          if (f.part == F::Part::Minus) nudge_slider(f.slider, -1);
          else if (f.part == F::Part::Plus) nudge_slider(f.slider, 1);
          else inspector_state->slider_edit = f.slider;
        }
      },
      focus.kind);
}

bool EditorView::focus_ring_key(const gui::KeyDownEvent& e, Cx& cx) {
  const auto& m = e.modifiers;
  if (e.key == "tab" && !m.control && !m.alt && !m.super) {
    const Ring ring = focus_ring();
    if (ring.empty()) return false;
    // An active text edit counts as its control.
    std::optional<InspectorFocus> current = inspector_state->inspector_focus;
    if (export_state->export_name_editing) current = InspectorFocus{F::ExportName{}};
    else if (inline_edit) current = InspectorFocus{F::Field{inline_edit->field}};
    else if (inspector_state->slider_edit)
      current = InspectorFocus{F::SliderPart{F::Part::Value, *inspector_state->slider_edit}};
    else if (hex_color_input && hex_color_target)
      current = InspectorFocus{F::HexField{*hex_color_target}};
    const auto at = current ? std::find(ring.begin(), ring.end(), *current) : ring.end();
    std::size_t next = 0;
    if (at == ring.end()) next = m.shift ? ring.size() - 1 : 0;
    else next = wrap((at - ring.begin()) + (m.shift ? -1 : 1), ring.size());
    // The edits in flight end before the focus moves.
    commit_inline_edit();
    if (hex_color_input) apply_typed_color();
    inspector_state->slider_edit.reset();
    presets_state->preset_renaming.reset();
    ai_input_active = false;
    if (std::holds_alternative<F::ExportName>(ring[next].kind)) {
      inspector_state->inspector_focus.reset();
      export_state->export_name_editing = true;
      const auto chars = std::uint64_t(base::utf8_char_count(export_state->export_file_name));
      text_selection = TextSelection{0, chars};
    } else {
      export_state->export_name_editing = false;
      inspector_state->inspector_focus = ring[next];
    }
    return true;
  }
  // The number, time and hex colour fields type through their own filters.
  if ((inline_edit || hex_color_input) && !delete_confirm) {
    if (toolkit::textinput::clip_cmd(e.key, m.control || m.super) == toolkit::textinput::ClipCmd::Paste) {
      if (auto line = toolkit::textinput::clipboard_line()) return field_text_key(e, std::move(line));
      return true;
    }
    return field_text_key(e);
  }
  if (m.any() || !inspector_state->inspector_focus || keys_taken(*this)) return false;
  const InspectorFocus focus = *inspector_state->inspector_focus;
  if (e.key == "left" || e.key == "right") {
    const int d = e.key == "left" ? -1 : 1;
    bool used = true;
    std::visit(
        [&](const auto& f) {
          using K = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<K, F::Field>) {
            if (is_time_field(f.field)) nudge_time_field(f.field, d * 100);
            else nudge_field(f.field, d);
          } else if constexpr (std::is_same_v<K, F::Swatch> || std::is_same_v<K, F::PanelButton> ||
                               std::is_same_v<K, F::HexField>) {
            move_color_focus(f.target, d);
          } else if constexpr (std::is_same_v<K, F::FontItem>) {
            if (inspector_state->font_list_open && inspector_state->system_font_count > 0)
              inspector_state->inspector_focus =
                  InspectorFocus{F::FontItem{wrap(long(f.index) + d, inspector_state->system_font_count)}};
            else used = false;
          } else if constexpr (std::is_same_v<K, F::Cycle>) {
            cycle_option(f.id, d);
          } else if constexpr (std::is_same_v<K, F::Chip>) {
            move_chip_focus(f.id, d);
          } else if constexpr (std::is_same_v<K, F::Placement>) {
            cycle_placement(f.keystroke, d);
          } else if constexpr (std::is_same_v<K, F::SliderPart>) {
            if (f.part == F::Part::Value) used = false;
            else nudge_slider(f.slider, d);
          } else {
            used = false;  // switches, buttons, the font menu and the export name take no arrows
          }
        },
        focus.kind);
    return used;
  }
  if (e.key == "space" || e.key == "enter" || e.key == "return") {
    if (std::holds_alternative<F::ExportName>(focus.kind)) return true;
    activate_focus(focus, cx);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- what the rest of the editor reads

const std::optional<InspectorFocus>& EditorView::inspector_focus() const { return inspector_state->inspector_focus; }
void EditorView::set_inspector_focus(std::optional<InspectorFocus> focus) {
  inspector_state->inspector_focus = std::move(focus);
}
std::optional<ColorTarget> EditorView::color_panel_target() const { return inspector_state->color_panel_target; }
void EditorView::set_color_panel_target(std::optional<ColorTarget> target) {
  inspector_state->color_panel_target = target;
}
gui::ScrollHandle& EditorView::inspector_scroll() { return inspector_state->inspector_scroll; }
const gui::ScrollHandle& EditorView::inspector_scroll() const { return inspector_state->inspector_scroll; }

void EditorView::let_go_of_inspector() {
  presets_state->preset_naming = false;
  presets_state->preset_renaming.reset();
  presets_state->preset_menu.reset();
  presets_state->presets_dialog_open = false;
  presets_state->preset_dialog_open = false;
  inspector_state->font_list_open = false;
  inspector_state->slider_edit.reset();
  inspector_state->open_dropdown.reset();
  library_state->library_filter_editing = false;
}

}  // namespace pivra::editor
