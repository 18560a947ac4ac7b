// What the edit stage does with the selection: open it in the annotate
// window, copy it, save it, close, recognise its text; and the colour
// picker's copies of the pixel under the pointer.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "gui/clipboard.h"
#include "i18n/manager.h"
#include "model/url_scheme/url_scheme.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;

// The pause between the picker going away and its save, as the picker's
// close takes 32 ms and the save should not slow it.
constexpr std::chrono::milliseconds kSaveDelay{120};

// Creates the folder and its missing parents, each 0755 (the shots in it are
// for the user to share; nothing needs it writable by others).
void create_folder_0755(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return;
  }
}

// The save runs after the picker has gone: the folder is made off the UI
// thread, then the shot is written, encoded and recorded off it too.
gui::Task<void> save_later(gui::AsyncApp async, StateHandle s, state::ShotRecord shot, std::filesystem::path folder) {
  auto wait = gui::sleep_for(kSaveDelay);
  co_await wait;
  auto made = async.background().run([folder] {
    create_folder_0755(folder);
    return true;
  });
  (void)co_await made;
  (void)async.update([&](gui::App& app) {
    windows::ops(app).persist_shot(s, std::move(shot), [s](std::optional<std::filesystem::path> path, gui::App& a) {
      if (path) windows::ops(a).open_shot_toast(s, manager::t("shot-saved"), a);
    }, app);
  });
}

bool modified(const gui::KeyDownEvent& e) { return e.modifiers.control || e.modifiers.alt || e.modifiers.super; }

}  // namespace

std::optional<state::FrozenImage> ShotAreaPickerView::annotated_selection_bgra(gui::Size window_size) const {
  auto crop = crop_selection_bgra(window_size);
  if (!crop || !crop->width || !crop->height || !crop->pixels) return std::nullopt;
  // The layers as drawn, at the crop's pixel size.
  if (!annotate.doc.layers().empty())
    crop->pixels = std::make_shared<const std::vector<std::uint8_t>>(
        shot_picker_annotate::burn_layers(*crop->pixels, crop->width, crop->height, annotate.doc.layers()));
  return crop;
}

std::optional<state::ShotRecord> ShotAreaPickerView::selection_shot(gui::Size window_size) const {
  const auto image = annotated_selection_bgra(window_size);
  const auto rect = selection_rect_px(window_size);
  if (!image || !rect) return std::nullopt;
  state::ShotRecord shot;
  shot.pixels = image->pixels;
  shot.width = image->width;
  shot.height = image->height;
  shot.capture_rect = {double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
  shot.mode = screenshot::ShotCaptureMode::area;
  return shot;
}

void ShotAreaPickerView::tell_selection_outside_picture(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  // A selection with no pixels of the still under it (the overlay larger
  // than the display's picture) would save nothing: say so and keep the
  // picker open for another frame.
  if (!selection_rect_px(window.viewport_size())) return;
  windows::ops(cx.app()).open_shot_toast(app_state, manager::t("shot-area-outside-picture"), cx.app());
}

void ShotAreaPickerView::hand_annotations_over(gui::Context<ShotAreaPickerView>& cx) {
  state::PickerAnnotations handed = shot_picker_annotate::annotate_hand_over(annotate);
  (void)app_state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.pending_picker_annotations = std::move(handed);
  });
}

void ShotAreaPickerView::apply_picker_action(const PickerAction& action, gui::Window& window,
                                             gui::Context<ShotAreaPickerView>& cx) {
  namespace ann = shot_picker_annotate;
  dwell.reset();
  selection_ready = annotate.armed = annotate.toolbar_used = true;
  using Tag = PickerAction::Tag;
  const gui::Size size = window.viewport_size();
  // The text being typed is kept before any action but the flyouts' own.
  const Tag tag = Tag(action.tag);
  const bool keeps_text = tag == Tag::SetColor || tag == Tag::PickColor || tag == Tag::SetTextSize ||
                          tag == Tag::ToggleBold || tag == Tag::ChooseVariant || tag == Tag::ToggleColorFlyout ||
                          tag == Tag::OpenCustomColor || tag == Tag::CustomColorDone || tag == Tag::CustomColorCancel;
  if (!keeps_text && annotate.text_edit) commit_text_edit(window);
  const auto restyle_text = [&] {
    annotate.canvas = canvas_size(size);
    ann::restyle_edited_text(annotate, *annotate.canvas);
  };
  switch (tag) {
    case Tag::ContinueInEditor:
      (void)app_state.update(cx, [](state::AppState& st, gui::Context<state::AppState>&) {
        st.pending_shot_action = url_scheme::UrlShotAction::annotate;
      });
      hand_annotations_over(cx);
      return confirm_selection(window, cx);
    case Tag::SelectTool:
      if (const state::AppState* st = app_state.read(cx); st && action.byte)
        ann::toolbar_select_tool(annotate, *action.byte, st->settings);
      break;
    case Tag::ToggleColorFlyout:
      annotate.flyout = annotate.flyout == ann::kFlyoutColour ? ann::kFlyoutNone : ann::kFlyoutColour;
      break;
    case Tag::SetColor:
    case Tag::PickColor:
      if (!action.text) break;
      annotate.canvas = canvas_size(size);
      ann::set_color(annotate, *action.text);
      if (tag == Tag::SetColor) annotate.flyout = ann::kFlyoutNone;
      break;
    case Tag::OpenCustomColor: ann::open_custom_color(annotate); break;
    case Tag::CustomColorDone: ann::custom_color_done(annotate, canvas_size(size)); break;
    case Tag::CustomColorCancel:
      annotate.popover = ann::PopoverMode::Closed;
      annotate.hex_field.active = false;
      break;
    case Tag::ChooseVariant:
      if (action.byte) ann::choose_variant(annotate, *action.byte);
      break;
    case Tag::SetTextSize:
      annotate.style.text_size = ann::clamp_text_size(float(action.number.value_or(14)));
      restyle_text();
      break;
    case Tag::ToggleBold:
      annotate.style.text_bold = !annotate.style.text_bold;
      restyle_text();
      break;
    case Tag::RecordRegion: return enter_region_recording(window, cx);
    case Tag::Undo: (void)ann::undo(annotate); break;
    case Tag::Redo: (void)ann::redo(annotate); break;
    case Tag::Close: return close_picker(window, cx);
    case Tag::Copy: {
      auto shot = selection_shot(window.viewport_size());
      if (!shot) return tell_selection_outside_picture(window, cx);
      // Encoded and put on the clipboard off the UI thread; "shot-copied" when done.
      windows::ops(cx.app()).spawn_shot_task(std::move(*shot), true, cx.app());
      return close_picker(window, cx);
    }
    case Tag::Save: {
      auto shot = selection_shot(window.viewport_size());
      const state::AppState* st = app_state.read(cx);
      if (!shot) return tell_selection_outside_picture(window, cx);
      if (!st) return;
      const std::filesystem::path folder = st->settings.screenshot.screenshot_dir();
      close_picker(window, cx);
      cx.app().foreground().spawn(save_later(cx.app().to_async(), app_state, std::move(*shot), folder)).detach();
      return;
    }
    default: break;  // area recording comes with its own controls
  }
  refresh_annotated_preview(size);
  cx.notify();
}

void ShotAreaPickerView::output_selection(std::array<std::uint8_t, 2> command, gui::Window& window,
                                          gui::Context<ShotAreaPickerView>& cx) {
  PickerAction action;
  action.tag = command[0];
  if (command[0] == std::uint8_t(PickerAction::Tag::SelectTool)) action.byte = command[1];
  apply_picker_action(action, window, cx);
}

bool ShotAreaPickerView::edit_stage_key(const gui::KeyDownEvent& e, gui::Window& window,
                                        gui::Context<ShotAreaPickerView>& cx) {
  using Tag = PickerAction::Tag;
  if (!is_idle() || annotate.text_edit || e.modifiers.alt || e.modifiers.super) return false;
  // The tools' letters, as their badges show.
  if (const std::uint8_t tool = tool_for_key(e.key); tool != shot_picker_annotate::kNoTool && !e.modifiers.control) {
    window.stop_propagation();
    PickerAction action{std::uint8_t(Tag::SelectTool)};
    action.byte = tool;
    apply_picker_action(action, window, cx);
    return true;
  }
  std::optional<Tag> tag;
  // Ctrl+C and Ctrl+S as everywhere else; the single letters as the toolbar's badges show.
  static constexpr std::pair<const char*, Tag> kLetters[] = {
      {"c", Tag::Copy}, {"s", Tag::Save}, {"x", Tag::Redo}, {"z", Tag::Undo}, {"n", Tag::RecordRegion}};
  for (const auto& [letter, t] : kLetters)
    if (e.key == letter && (!e.modifiers.control || t == Tag::Copy || t == Tag::Save) &&
        (t != Tag::RecordRegion || purpose == PickerPurpose::Area))
      tag = t;
  if (!tag) return false;
  window.stop_propagation();
  PickerAction action;
  action.tag = std::uint8_t(*tag);
  apply_picker_action(action, window, cx);
  return true;
}

bool ShotAreaPickerView::copy_color_at(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx) {
  if (dwell || capturing || scroll_locked || is_idle() || annotate.tool != 12) return false;
  const std::optional<gui::Point> at = dragging ? current : pointer;
  if (!at) return false;
  const auto c = color_under_point(window_size, *at);
  if (!c) return false;
  gui::write_clipboard_text(format_color_value(color_format, (*c)[0], (*c)[1], (*c)[2]));
  note_color_copied(cx);
  return true;
}

bool ShotAreaPickerView::copy_color_hex_at(gui::Size window_size, gui::Context<ShotAreaPickerView>& cx) {
  if (purpose != PickerPurpose::Area || !annotate.armed || scroll_locked || capturing || fixed_manager_open ||
      region || fixed_editor || annotate.text_edit || annotate.popover_open() || !pointer)
    return false;
  const auto c = color_under_point(window_size, *pointer);
  if (!c) return false;
  gui::write_clipboard_text(format_color_value(ColorFormat::Hex, (*c)[0], (*c)[1], (*c)[2]));
  note_color_copied(cx);
  return true;
}

void ShotAreaPickerView::note_color_copied(gui::Context<ShotAreaPickerView>& cx) {
  copied_at = std::chrono::steady_clock::now();
  cx.notify();
  // "Copied" shows for 1.2 s, then the readout's hint comes back.
  cx.spawn([](gui::WeakEntity<ShotAreaPickerView> self, gui::AsyncApp async) -> gui::Task<void> {
      auto wait = gui::sleep_for(1200ms);
      co_await wait;
      (void)async.update(self, [](ShotAreaPickerView& v, gui::Context<ShotAreaPickerView>& c) {
        if (v.copied_at && std::chrono::steady_clock::now() - *v.copied_at >= 1200ms) {
          v.copied_at.reset();
          c.notify();
        }
      });
    }).detach();
}

bool ShotAreaPickerView::color_key(const gui::KeyDownEvent& e, gui::Window& window,
                                   gui::Context<ShotAreaPickerView>& cx) {
  if (modified(e)) return false;
  const gui::Size size = window.viewport_size();
  if (e.key == "c" && !e.modifiers.shift && copy_color_at(size, cx)) return window.stop_propagation(), true;
  if (e.key == "tab" && copy_color_hex_at(size, cx)) return window.stop_propagation(), true;
  return false;
}

void ShotAreaPickerView::start_selection_ocr(gui::Window& window, gui::Context<ShotAreaPickerView>& cx) {
  (void)app_state.update(cx, [](state::AppState& st, gui::Context<state::AppState>&) {
    st.pending_shot_action.reset();
    st.pending_picker_annotations.reset();
  });
  annotate = reset_annotate_state();
  purpose = PickerPurpose::Ocr;
  confirm_selection(window, cx);
}

}  // namespace pivra::shot_picker
