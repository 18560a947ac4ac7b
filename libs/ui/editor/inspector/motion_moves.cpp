// Saved camera moves: the "Saved moves" section of the 3D tab, read from
// the motion-presets folder at every build, and what its rows and buttons
// do: keep the selected range's move, apply a kept one to a range, remove
// one, and import or export moves as files anywhere.

#include <algorithm>

#include "base/saturating.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/presets/motion_preset.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/inspector/motion.h"

namespace pivra::editor::motion {

namespace {

namespace fs = std::filesystem;

constexpr float kButtonHeight = 26, kButtonPadding = 8;

void need_range(EditorView& v) { v.show_toast_text(manager::t("editor-xform3d-preset-need-range"), false); }
void missing(EditorView& v) { v.show_toast_text(manager::t("editor-xform3d-preset-missing"), false); }
void failed(EditorView& v, const presets::PresetError& e) { v.show_toast_text(e.message(), true); }

std::optional<transform3d::MotionPreset> read_saved(std::string_view id) {
  const auto path = motion_preset::preset_path(id);
  return path ? motion_preset::read_preset_file(*path) : std::nullopt;
}

gui::Element preset_row(EditorView&, const transform3d::MotionPreset& p, const EditorTheme& theme, Cx& cx) {
  gui::Element name = gui::div()
                          .id("x3d-pre-" + p.id)
                          .flex_1()
                          .min_w(0)
                          .flex_row()
                          .h(kButtonHeight)
                          .px(kButtonPadding)
                          .rounded(6)
                          .items_center()
                          .bg(theme.control_bg)
                          .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                          .cursor(gui::CursorStyle::PointingHand)
                          .overflow_hidden()
                          .child(gui::text(p.name).whitespace_nowrap().text_size(12).text_color(theme.text))
                          .on_click(on_click(cx, [id = p.id](EditorView& v, Cx& c) { apply_saved_move(v, id, c); }));
  return gui::div()
      .flex_row()
      .w_full()
      .items_center()
      .gap(6)
      .child(std::move(name))
      .child(text_button("x3d-pre-ex-" + p.id, manager::t("editor-xform3d-preset-export-one"), theme,
                         on_click(cx, [id = p.id](EditorView& v, Cx& c) { export_move(v, id, c); }), kButtonHeight,
                         kButtonPadding))
      .child(text_button("x3d-pre-rm-" + p.id, manager::t("editor-xform3d-preset-remove"), theme,
                         on_click(cx, [id = p.id](EditorView& v, Cx&) { remove_saved_move(v, id); }), kButtonHeight,
                         kButtonPadding));
}

}  // namespace

std::optional<transform3d::MotionMove> selected_move(const EditorView& v) {
  const Transform3dSegment* s = selected_range(v);
  if (!s) return std::nullopt;
  const auto& list = v.project->edit.transform3d;
  // A range that continues records the pose it starts from, not its stored one.
  const Transform3dPose start = s->continuity ? previous_pose(list, *v.selected_transform3d) : s->start;
  return motion_preset::move_from_segment(*s, start);
}

void keep_move(EditorView& v) {
  const auto move = selected_move(v);
  if (!move) return need_range(v);
  const std::string_view typed = presets::trim(v.transform3d_state->xform3d_preset_name);
  const std::string name = typed.empty() ? action_label(move->action) : std::string(typed);
  auto made = motion_preset::create_preset(name, *move);
  if (!made) return failed(v, made.error());
  v.transform3d_state->xform3d_preset_name.clear();
  v.show_toast_text(manager::t_with_str("editor-xform3d-preset-saved", "name", made->name), false);
}

void apply_saved_move(EditorView& v, std::string_view id, Cx& cx) {
  const auto preset = read_saved(id);
  if (!preset) return missing(v);
  if (!selected_range(v)) {
    v.add_transform3d_at(v.playhead_ms, cx);
    if (!selected_range(v)) return v.show_toast_text(manager::t("editor-xform3d-no-gap"), false);
  }
  v.snapshot_for_undo();
  auto& list = v.project->edit.transform3d;
  const std::size_t i = *v.selected_transform3d;
  Transform3dSegment& s = list.edit(i);
  motion_preset::apply_move(preset->move, s);
  // The move's own length (500 ms at least), but never into the next range
  // nor past the end: a room shorter than that gives a shorter range.
  const std::uint64_t reach = i + 1 < list.size() ? list[i + 1].start_ms : std::max<std::uint64_t>(v.duration_ms, 1);
  s.end_ms = base::add_sat(s.start_ms, std::min(base::sub_sat(s.end_ms, s.start_ms), base::sub_sat(reach, s.start_ms)));
  s = s.clamped();
  v.save_edit();
  v.show_toast_text(manager::t_with_str("editor-xform3d-preset-applied", "name", preset->name), false);
}

void remove_saved_move(EditorView& v, std::string_view id) {
  if (auto r = motion_preset::remove_preset(id); !r) failed(v, r.error());
}

void import_move(EditorView&, Cx& cx) {
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-xform3d-preset-import");
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<fs::path>> paths, gui::App& app) {
        if (!paths || paths->empty()) return;
        (void)self.update(app, [path = paths->front()](EditorView& v, Cx& c) {
          auto imported = motion_preset::import_preset(path);
          if (!imported) failed(v, imported.error());
          else v.show_toast_text(manager::t_with_str("editor-xform3d-preset-imported", "name", imported->name), false);
          c.notify();
        });
      });
}

void export_move(EditorView& v, std::optional<std::string> id, Cx& cx) {
  // What is written is fixed now: a later change of the selection does not change it.
  std::optional<transform3d::MotionMove> move;
  std::string name;
  if (id) {
    const auto preset = read_saved(*id);
    if (!preset) return missing(v);
    name = preset->name;
  } else {
    move = selected_move(v);
    if (!move) return need_range(v);
    name = action_label(move->action);
  }
  (void)motion_preset::ensure_dir();  // the dialog opens there; a failure only loses the starting folder
  gui::SaveDialogOptions options;
  options.title = manager::t("editor-xform3d-preset-export");
  options.directory = motion_preset::presets_dir();
  options.suggested_name = name + ".json";
  gui::file_dialogs(cx.app()).save_file(
      options, [self = cx.weak_entity(), id = std::move(id), move = std::move(move), name](std::optional<fs::path> path,
                                                                                           gui::App& app) {
        if (!path) return;
        (void)self.update(app, [&](EditorView& view, Cx& c) {
          const auto written = id ? motion_preset::export_preset(*id, *path) : motion_preset::export_move(*move, name, *path);
          if (!written) failed(view, written.error());
          else view.show_toast_text(manager::t("editor-xform3d-preset-exported"), false);
          c.notify();
        });
      });
}

void add_saved_moves(gui::Element& column, EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element panel = gui::div().id("xform3d-presets").flex_none().flex_col().w_full().gap(8);
  panel.child(controls::section_title(manager::t("editor-xform3d-presets"), theme));
  panel.child(controls::hint(manager::t("editor-xform3d-presets-hint"), theme));
  const std::vector<transform3d::MotionPreset> saved = motion_preset::list_presets();
  if (saved.empty())
    panel.child(gui::text(manager::t("editor-xform3d-presets-empty")).id("xform3d-presets-empty").text_size(12).text_color(theme.text_secondary));
  for (const auto& p : saved) panel.child(preset_row(v, p, theme, cx));
  panel.child(gui::div()
                  .flex_row()
                  .flex_wrap()
                  .w_full()
                  .gap(6)
                  .child(text_button("xform3d-preset-save", manager::t("editor-xform3d-preset-save"), theme,
                                     on_click(cx, [](EditorView& view, Cx&) { keep_move(view); }), kButtonHeight,
                                     kButtonPadding))
                  .child(text_button("xform3d-preset-import", manager::t("editor-xform3d-preset-import"), theme,
                                     on_click(cx, [](EditorView& view, Cx& c) { import_move(view, c); }), kButtonHeight,
                                     kButtonPadding))
                  .child(text_button("xform3d-preset-export", manager::t("editor-xform3d-preset-export"), theme,
                                     on_click(cx, [](EditorView& view, Cx& c) { export_move(view, std::nullopt, c); }),
                                     kButtonHeight, kButtonPadding)));
  column.child(std::move(panel));
}

}  // namespace pivra::editor::motion
