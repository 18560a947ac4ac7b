// The export dialog: the file name, the four choice lists (format,
// resolution, frame rate, quality), the picture-in-picture switch and a
// live summary (estimated size, output name, resolution, rate, format,
// duration), with Export (a folder is asked for) or, for a GIF, Copy to
// clipboard and Save to folder. A press beside the panel closes it; the
// title row drags it.

#include "ui/editor/dialogs/export_dialog.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "export/ffmpeg_graph.h"
#include "export/size_estimate.h"
#include "gui/window_keys.h"
#include "i18n/manager.h"
#include "model/project/text.h"
#include "render/output_timeline.h"
#include "store/timeline.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/export_jobs.h"
#include "ui/editor/overlay_layer.h"
#include "ui/state/app_state.h"
#include "ui/state/export_dialog.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

using settings::ExportCompression;
using settings::ExportFormat;
using settings::ExportResolution;
using toolkit::Icon;

// ---------------------------------------------------------------- derived texts

namespace {

struct FormatRow {
  ExportFormat format;
  std::string_view label, variant, hint;
};
constexpr std::array<FormatRow, 6> kFormats{{
    {ExportFormat::mp4, "MP4 (H.264)", "Mp4", "export-format-mp4-hint"},
    {ExportFormat::mov, "MOV (H.264)", "Mov", "export-format-mov-hint"},
    {ExportFormat::mov_hevc, "MOV (HEVC)", "MovHevc", "export-format-mov-hevc-hint"},
    {ExportFormat::mov_pro_res, "MOV (ProRes 4444)", "MovProRes", "export-format-mov-prores-hint"},
    {ExportFormat::gif, "GIF", "Gif", "export-format-gif-hint"},
    {ExportFormat::fcp_xml, "FCPXML", "FcpXml", "export-format-fcpxml-hint"},
}};
const FormatRow& format_row(ExportFormat f) { return kFormats[std::min<std::size_t>(static_cast<std::size_t>(f), 5)]; }

constexpr std::array kResolutions{ExportResolution::original, ExportResolution::p720, ExportResolution::p1080,
                                  ExportResolution::uhd4k};

struct QualityRow {
  ExportCompression compression;
  std::string_view variant, message;
};
constexpr std::array<QualityRow, 4> kQualities{{
    {ExportCompression::studio, "Studio", "export-compression-studio"},
    {ExportCompression::social, "Social", "export-compression-social"},
    {ExportCompression::web, "Web", "export-compression-web"},
    {ExportCompression::web_low, "WebLow", "export-compression-web-low"},
}};
const QualityRow& quality_row(ExportCompression c) {
  return kQualities[std::min<std::size_t>(static_cast<std::size_t>(c), 3)];
}

}  // namespace

std::string_view export_format_label(ExportFormat format) { return format_row(format).label; }
std::string_view export_format_hint(ExportFormat format) { return format_row(format).hint; }
std::string_view export_format_variant(ExportFormat format) { return format_row(format).variant; }

std::pair<std::uint32_t, std::uint32_t> original_size(const project::CanvasSize* canvas) {
  if (!canvas || canvas->width < 2 || canvas->height < 2) return {1920, 1080};
  return {canvas->width, canvas->height};
}

std::string export_resolution_label(ExportResolution resolution, std::pair<std::uint32_t, std::uint32_t> source) {
  switch (resolution) {
    case ExportResolution::p720: return "720p";
    case ExportResolution::p1080: return "1080p";
    case ExportResolution::uhd4k: return "4K";
    case ExportResolution::original: break;
  }
  return manager::t_with_u64_pair("export-original-wh", "width", source.first, "height", source.second);
}

std::string export_output_name(std::string_view typed, ExportFormat format) {
  const std::string_view name = project::trim_white_space(typed);
  return fmt::format("{}.{}", name.empty() ? "Cobrune" : name, render_export::format_extension(format));
}

std::string export_duration_text(std::uint64_t ms) { return state::format_clock(ms); }

// ---------------------------------------------------------------- the dialog

namespace {

// A format chosen; the movie's rate is kept by the application while a GIF
// is chosen, for this editor and the next.
void choose_format(EditorView& v, settings::ExportFormat format, Cx& cx) {
  settings::QuickExportSettings& s = v.export_state->export_settings;
  const auto choose = [&](std::optional<std::uint32_t>& kept) { state::choose_export_format(s.format, s.fps, format, kept); };
  if (!v.app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>&) { choose(st.movie_export_fps); })) {
    std::optional<std::uint32_t> unkept;
    choose(unkept);
  }
}

template <class F>
gui::Listener<gui::ClickEvent> clicked(Cx& cx, F act) {
  return cx.listener<gui::ClickEvent>([act](EditorView& v, const gui::ClickEvent& e, gui::Window&, Cx& c) {
    act(v, e, c);
    c.notify();
  });
}

void close_export_dialog(EditorView& v) {
  if (v.export_state->export_dialog_open) v.toggle_export_dialog();
}

void close_lists(EditorView& v) {
  v.export_state->export_fmt_menu_open = v.export_state->export_res_menu_open = v.export_state->export_fps_menu_open =
      v.export_state->export_quality_menu_open = false;
}

// The four dropdowns: their ids, flags and option lists.
enum class List : std::uint8_t { Format, Resolution, Fps, Quality };
struct ListRow {
  const char* id;
  const char* label;
  bool ExportState::*open;
};
constexpr std::array<ListRow, 4> kLists{{
    {"export-fmt", "common-format", &ExportState::export_fmt_menu_open},
    {"export-res", "common-resolution", &ExportState::export_res_menu_open},
    {"export-fps", "common-frame-rate", &ExportState::export_fps_menu_open},
    {"export-quality", "export-quality", &ExportState::export_quality_menu_open},
}};

bool any_list_open(const EditorView& v) {
  return std::any_of(kLists.begin(), kLists.end(), [&](const ListRow& row) { return (*v.export_state).*row.open; });
}

void toggle_list(EditorView& v, List list) {
  bool& flag = (*v.export_state).*kLists[static_cast<std::size_t>(list)].open;
  const bool was = flag;
  close_lists(v);
  flag = !was;
}

gui::Element field_label(const char* id, const EditorTheme& theme) {
  return gui::text(manager::t(id)).text_size(12).font_weight(500).text_color(theme.text_secondary);
}

// At least `min_h` tall, and as tall as its text: a row never gives up
// height to the column it is in (a wrapped hint would run over the next).
gui::Element option_row(std::string id, bool selected, float min_h, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .w_full()
      .min_h(min_h)
      .flex_shrink_0()
      .px(10)
      .rounded(8)
      .flex_col()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .bg(selected ? theme.accent_active_bg : gui::Rgba{0, 0, 0, 0})
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); });
}

gui::Element option_text(std::string text, const EditorTheme& theme) {
  return gui::text(std::move(text)).text_size(13).text_color(theme.text);
}

gui::Element menu_box(std::string id, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .w_full()
      .rounded(10)
      .bg(theme.panel_glass_bg)
      .border(1)
      .border_color(theme.border)
      .p(4)
      .flex_col()
      .flex_shrink_0();
}

gui::Element option_list(EditorView& v, List list, std::pair<std::uint32_t, std::uint32_t> source, const EditorTheme& theme,
                         Cx& cx) {
  const settings::QuickExportSettings& s = v.export_state->export_settings;
  const ListRow& row = kLists[static_cast<std::size_t>(list)];
  gui::Element menu = menu_box(fmt::format("{}-menu", row.id), theme);
  switch (list) {
    case List::Format:
      for (const FormatRow& f : kFormats) {
        menu.child(option_row(fmt::format("ex-fmt-{}", f.variant), f.format == s.format, 44, theme)
                       .py(6)
                       .gap(2)
                       .child(option_text(std::string(f.label), theme))
                       .child(gui::text(manager::t(f.hint)).text_size(10).text_color(theme.text_secondary))
                       .on_click(clicked(cx, [format = f.format](EditorView& view, const gui::ClickEvent&, Cx& c) {
                         choose_format(view, format, c);
                         view.export_state->export_fmt_menu_open = false;
                       })));
      }
      break;
    case List::Resolution:
      for (ExportResolution r : kResolutions) {
        const std::string label = export_resolution_label(r, source);
        const std::string key = r == ExportResolution::original ? "Original" : export_resolution_label(r, source);
        menu.child(option_row(fmt::format("ex-res-{}", key), r == s.resolution, 32, theme)
                       .h(32)
                       .child(option_text(label, theme))
                       .on_click(clicked(cx, [r](EditorView& view, const gui::ClickEvent&, Cx&) {
                         view.export_state->export_settings.resolution = r;
                         view.export_state->export_res_menu_open = false;
                       })));
      }
      break;
    case List::Fps:
      for (std::uint32_t fps : settings::export_fps_options(s.format)) {
        menu.child(option_row(fmt::format("ex-fps-{}", fps), fps == s.fps, 32, theme)
                       .h(32)
                       .child(option_text(fmt::format("{} fps", fps), theme))
                       .on_click(clicked(cx, [fps](EditorView& view, const gui::ClickEvent&, Cx&) {
                         view.export_state->export_settings.fps = fps;
                         view.export_state->export_settings.normalize_fps();
                         view.export_state->export_fps_menu_open = false;
                       })));
      }
      break;
    case List::Quality:
      for (const QualityRow& q : kQualities) {
        menu.child(option_row(fmt::format("ex-q-{}", q.variant), q.compression == s.compression, 32, theme)
                       .h(32)
                       .child(option_text(manager::t(q.message), theme))
                       .on_click(clicked(cx, [c = q.compression](EditorView& view, const gui::ClickEvent&, Cx&) {
                         view.export_state->export_settings.compression = c;
                         view.export_state->export_quality_menu_open = false;
                       })));
      }
      break;
  }
  return toolkit::widgets::fade_in_maybe_slide(std::move(menu), fmt::format("{}-in", row.id), true);
}

gui::Element dropdown(EditorView& v, List list, std::string value, const EditorTheme& theme, Cx& cx) {
  const ListRow& row = kLists[static_cast<std::size_t>(list)];
  const bool open = (*v.export_state).*row.open;
  return gui::div()
      .id(row.id)
      .w_full()
      .h(36)
      .px(12)
      .rounded(10)
      .bg(theme.control_bg)
      .border(1)
      .border_color(open ? theme.accent : theme.border)
      .flex_row()
      .items_center()
      .justify_between()
      .gap(8)
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::div().flex_1().min_w(0).child(gui::text(std::move(value)).text_size(13).text_color(theme.text)))
      .child(toolkit::icon(Icon::CaretDown, theme.text_tertiary, 12))
      .on_click(clicked(cx, [list](EditorView& view, const gui::ClickEvent&, Cx&) { toggle_list(view, list); }));
}

void click_name_field(EditorView& v, const gui::ClickEvent& e) {
  close_lists(v);
  if (!v.export_state->export_name_editing) {
    v.end_pending_text_edits();
    v.export_state->export_name_editing = true;
    v.place_caret_in_new_edit(base::utf8_char_count(v.export_state->export_file_name));
  } else {
    v.keep_text_selection = false;
  }
  if (e.up.click_count >= 2) v.select_all_text();
}

gui::Element name_field(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool editing = v.export_state->export_name_editing;
  const bool placeholder = v.export_state->export_file_name.empty() && !editing;
  const std::size_t chars = base::utf8_char_count(v.export_state->export_file_name);
  gui::Element box = gui::div()
                         .id("export-name")
                         .flex_1()
                         .min_w(0)
                         .h(36)
                         .px(12)
                         .rounded(10)
                         .bg(theme.control_bg)
                         .border(1)
                         .border_color(editing ? theme.accent : theme.border)
                         .flex()
                         .items_center()
                         .cursor(gui::CursorStyle::IBeam)
                         .on_click(clicked(cx, [](EditorView& view, const gui::ClickEvent& e, Cx&) { click_name_field(view, e); }));
  if (placeholder) {
    box.child(gui::text(manager::t("export-file-name-placeholder")).text_size(13).text_color(theme.text_tertiary));
  } else {
    box.child(gui::div().flex_1().min_w(0).child(
        toolkit::textinput::input_line(v.export_state->export_file_name, editing,
                                       std::min<std::size_t>(v.text_selection.end, chars),
                                       std::min<std::size_t>(v.text_selection.start, chars), theme.tip_colors())
            .text_size(13)
            .text_color(theme.text)));
  }
  return gui::div()
      .flex_row()
      .items_center()
      .gap(6)
      .child(std::move(box))
      .child(gui::text(fmt::format(".{}", render_export::format_extension(v.export_state->export_settings.format)))
                 .text_size(12)
                 .text_color(theme.text_tertiary));
}

gui::Element pip_switch(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element row = gui::div().flex_row().p(2).rounded(8).bg(theme.control_bg);
  const std::array<const char*, 2> labels{"common-keep", "common-remove"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool on = v.export_state->export_keep_pip == (i == 0);
    row.child(gui::div()
                  .id(fmt::format("export-pip-{}", i))
                  .flex_1()
                  .h(30)
                  .px(6)
                  .rounded(6)
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor(gui::CursorStyle::PointingHand)
                  .bg(on ? theme.accent_active_bg : gui::Rgba{0, 0, 0, 0})
                  .child(gui::text(manager::t(labels[i])).text_size(12).text_color(on ? theme.text : theme.text_secondary))
                  .on_click(clicked(cx, [keep = i == 0](EditorView& view, const gui::ClickEvent&, Cx&) {
                    view.export_state->export_keep_pip = keep;
                  })));
  }
  return row;
}

gui::Element summary_row(const char* label, std::string value, bool strong, const EditorTheme& theme) {
  return gui::div()
      .flex_row()
      .justify_between()
      .gap(8)
      .child(gui::div().flex_none().child(gui::text(manager::t(label)).text_size(12).text_color(theme.text_secondary)))
      .child(gui::div().flex_1().min_w(0).flex_row().justify_end().child(gui::text(std::move(value))
                                           .text_size(12)
                                           .font_weight(strong ? 600 : 400)
                                           .text_color(strong ? theme.text : theme.text_secondary)));
}

gui::Element action_button(const char* id, Icon icon, const char* label, bool primary, const EditorTheme& theme) {
  const gui::Rgba fg = primary ? theme.on_accent : theme.text;
  gui::Element b = gui::div()
                       .id(id)
                       .flex_1()
                       .h(40)
                       .rounded(10)
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .gap(8)
                       .cursor(gui::CursorStyle::PointingHand)
                       .bg(primary ? theme.accent : theme.control_bg)
                       .child(toolkit::icon(icon, fg, 16))
                       .child(gui::text(manager::t(label)).text_size(13).font_weight(600).text_color(fg));
  if (primary) b.hover([c = theme.accent_hover](gui::StyleRefinement& s) { s.bg(c); });
  return b;
}

// "Copy to clipboard": a GIF into the recordings folder, without asking.
void copy_gif(EditorView& v, Cx& cx) {
  if (v.export_state->exporting) return;
  state::ExportDialogState dialog;
  dialog.format = v.export_state->export_settings.format;
  dialog.fps = v.export_state->export_settings.fps;
  const bool screen = v.project && v.project->bundle_dir &&
                      store::session::resolve_track_path(*v.project->bundle_dir, v.project->manifest.tracks,
                                                         project::TrackKind::screen);
  std::optional<std::filesystem::path> folder;
  if (!v.app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>&) {
        state::copy_gif(dialog, st.settings,
                        {screen, [&](std::string_view id) { v.show_toast_text(manager::t(id), false); },
                         [&](std::string text) { v.show_toast_text(std::move(text), true); },
                         [&](const std::filesystem::path& f) { folder = f; }, &st.movie_export_fps});
      }))
    return;
  v.export_state->export_settings.format = dialog.format;
  v.export_state->export_settings.fps = dialog.fps;
  if (folder) v.start_export(*folder, cx, true);
}

std::pair<std::uint32_t, std::uint32_t> source_size(const EditorView& v) {
  return original_size(v.project ? &v.project->manifest.canvas : nullptr);
}

// The length the export writes: each clip at its speed, the whole recording
// when there are no clips.
std::uint64_t output_ms(const EditorView& v) {
  if (!v.project) return 0;
  return scene::output_duration_ms(v.project->edit.clips, v.duration_ms);
}

// The choices the size sample depends on (the edit is compared apart).
std::string size_sample_choices(const EditorView& v) {
  const settings::QuickExportSettings& s = v.export_state->export_settings;
  return fmt::format("{}/{}/{}/{}/{}", int(s.format), int(s.resolution), s.fps, int(s.compression),
                     v.export_state->export_keep_pip);
}

bool sample_fits(const EditorView& v, const std::optional<ExportSizeSample>& sample) {
  return sample && v.project && sample->choices == size_sample_choices(v) && sample->edit == v.project->edit;
}

}  // namespace

std::optional<std::uint64_t> measured_export_bytes(const EditorView& v) {
  if (!sample_fits(v, v.export_state->export_size_sample) || v.export_state->export_size_sample->bytes == 0)
    return std::nullopt;
  return v.export_state->export_size_sample->bytes;
}

namespace {

// Measures the sample off the UI thread and hands the size to the view. A
// coroutine of its own (not a lambda's body), so that what it holds lives in
// its frame.
gui::Task<void> size_sample_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async,
                                 render_export::ExportRequest request) {
  // The sample exports on a thread of its own, as an export does: what the
  // compositor keeps per thread goes with it, not with a pool thread that
  // lives until the process ends.
  auto work = async.background().run([request = std::move(request)] {
    std::expected<std::uint64_t, std::string> bytes = std::unexpected(std::string("no thread for the size sample"));
    try {
      std::thread([&] {
        base::set_current_thread_name("pivra-exp-size");
        let_seek_movies_go();
        bytes = render_export::sampled_export_bytes(request);
      }).join();
    } catch (const std::system_error& e) {
      bytes = std::unexpected(std::string(e.what()));
    }
    return bytes;
  });
  auto measured = co_await work;
  (void)async.update(self, [&](EditorView& view, Cx& c) {
    // A failed sample is kept too (with no bytes): the formula serves these
    // choices, and nothing is tried again until they change.
    auto sample = std::exchange(view.export_state->export_size_sampling, std::nullopt);
    if (!measured) diag::log("export size sample: " + measured.error());
    if (sample) {
      sample->bytes = measured.value_or(0);
      view.export_state->export_size_sample = std::move(sample);
    }
    c.notify();
  });
}

// The size of the export as chosen, measured from a sample; one sample at a
// time, the next for the choices of then.
void measure_export_size(EditorView& v, Cx& cx) {
  if (!v.project || v.export_state->export_size_sampling || sample_fits(v, v.export_state->export_size_sample)) return;
  auto request = export_request(v, std::filesystem::path());
  if (!request) return;
  v.export_state->export_size_sampling = ExportSizeSample{size_sample_choices(v), v.project->edit, 0};
  v.let_play_ready_go();
  cx.spawn([request = std::move(*request)](gui::WeakEntity<EditorView> self, gui::AsyncApp async) mutable {
      return size_sample_task(std::move(self), std::move(async), std::move(request));
    }).detach();
}

}  // namespace

std::optional<HostedDialog> export_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.export_state->export_dialog_open || v.export_state->exporting) return std::nullopt;
  const EditorTheme& theme = in.theme;
  const settings::QuickExportSettings& s = v.export_state->export_settings;
  const auto source = source_size(v);
  const std::uint64_t duration = output_ms(v);
  const gui::Point offset = v.dialog_offsets[kExportDialogSlot];
  const bool gif = s.format == ExportFormat::gif;
  const std::string_view ext = render_export::format_extension(s.format);

  gui::Element settings_col = gui::div().w(280).flex_none().flex_col().gap(10);
  settings_col.child(field_label("export-file-name", theme)).child(name_field(v, theme, cx));
  const std::array<std::string, 4> values{std::string(export_format_label(s.format)),
                                          export_resolution_label(s.resolution, source), fmt::format("{} fps", s.fps),
                                          manager::t(quality_row(s.compression).message)};
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    const List list = static_cast<List>(i);
    settings_col.child(field_label(kLists[i].label, theme)).child(dropdown(v, list, values[i], theme, cx));
    if ((*v.export_state).*kLists[i].open) settings_col.child(option_list(v, list, source, theme, cx));
  }
  if (in.tracks.camera) settings_col.child(field_label("export-pip", theme)).child(pip_switch(v, theme, cx));

  const project::CanvasAspect aspect = v.project ? v.project->edit.bg.aspect : project::CanvasAspect::original;
  // The measured size once a sample for these choices is in, "Estimating…"
  // while it is measured: the bit-rate formula is twice a screen
  // recording's file and more. The formula serves only where no sample can
  // be measured.
  measure_export_size(v, cx);
  std::string estimate;
  if (const auto measured = measured_export_bytes(v)) {
    estimate = state::format_bytes(*measured);
  } else if (v.export_state->export_size_sampling) {
    estimate = manager::t("export-estimating");
  } else {
    estimate = state::format_bytes(render_export::estimate_bytes(
        duration, source.first, source.second, {s.fps, s.format, s.resolution, s.compression}, aspect));
  }
  gui::Element summary =
      gui::div()
          .id("export-summary")
          .flex_1()
          .min_w(0)
          .rounded(12)
          .bg(theme.control_bg)
          .p(12)
          .flex_col()
          .gap(8)
          .child(
              gui::text(manager::t("export-summary")).text_size(12).font_weight(600).text_color(theme.text_secondary))
          .child(summary_row("export-estimated-size", std::move(estimate), true, theme))
          .child(summary_row("export-output-file", export_output_name(v.export_state->export_file_name, s.format),
                             false, theme))
          .child(summary_row("common-resolution", values[1], false, theme))
          .child(summary_row("common-frame-rate", values[2], false, theme))
          .child(summary_row("common-format", fmt::format("{} · .{}", values[0], ext), false, theme))
          .child(summary_row("export-duration", export_duration_text(duration), false, theme))
          .child(gui::div().pt(4).child(gui::text(manager::t(gif ? "export-gif-copy-hint" : "export-pick-folder-hint"))
                                            .text_size(11)
                                            .text_color(theme.text_tertiary)));

  gui::Element buttons = gui::div().flex_row().gap(8);
  if (gif) {
    buttons.child(action_button("export-gif-copy", Icon::Copy, "export-gif-copy", true, theme)
                      .on_click(clicked(cx, [](EditorView& view, const gui::ClickEvent&, Cx& c) { copy_gif(view, c); })));
    buttons.child(action_button("export-gif-save", Icon::UploadSimple, "export-gif-save", false, theme)
                      .on_click(clicked(cx, [](EditorView& view, const gui::ClickEvent&, Cx& c) { view.pick_export_path(c); })));
  } else {
    buttons.child(action_button("export-go", Icon::UploadSimple, "common-export", true, theme)
                      .on_click(clicked(cx, [](EditorView& view, const gui::ClickEvent&, Cx& c) { view.pick_export_path(c); })));
  }

  gui::Element title =
      dialog_title_row("export-dlg-title", manager::t("common-export"), "dlg-close-export", &close_export_dialog, kExportDialogSlot, theme, cx);

  // The title and the buttons stay in the window (8 px free below them);
  // where it is too short for the choices (an open list on a 768-px
  // screen), the choices scroll between them.
  const float top = 46 + offset.y;
  constexpr float kBelow = 8, kShortest = 240;
  gui::Element panel =
      floating_panel("export-dialog", 16, theme)
          .absolute()
          .top(top)
          .right(std::max(16 - offset.x, 8.0f))
          .w(560)
          .max_h(std::max(in.viewport.height - top - kBelow, kShortest))
          .p(16)
          .gap(12)
          .child(std::move(title).flex_none())
          .child(gui::div()
                     .id("export-choices")
                     .flex_1()
                     .min_h(0)
                     .flex_col()
                     .overflow_y_scroll()
                     .child(gui::div().flex_none().flex_row().gap(16).child(std::move(settings_col)).child(std::move(summary))))
          .child(std::move(buttons).flex_none())
          .child(gui::text(manager::t("export-lock-hint")).text_size(11).text_color(theme.text_tertiary).flex_none());

  // The keyboard works it as a window: Tab walks its controls (an open
  // list's options, the arrows too), Return presses the control reached or
  // exports, Escape closes an open list and only then the dialog.
  std::string open_list;
  for (const ListRow& row : kLists)
    if ((*v.export_state).*row.open) open_list = fmt::format("{}-menu", row.id);
  auto keys = gui::window_keys(theme.accent, theme.panel_bg, gif ? "export-gif-copy" : "export-go");
  keys->within = open_list.empty() ? "export-dialog" : open_list;
  keys->arrows = !open_list.empty();
  keys->close_popup = [self = cx.weak_entity()](gui::Window&, gui::App& app) {
    auto closed = self.update(app, [](EditorView& view, Cx& c) {
      if (!any_list_open(view)) return false;
      close_lists(view);
      c.notify();
      return true;
    });
    return closed && *closed;
  };
  keys->close = [self = cx.weak_entity()](gui::Window&, gui::App& app) {
    (void)self.update(app, [](EditorView& view, Cx& c) {
      close_export_dialog(view);
      c.notify();
    });
  };
  if (in.window) in.window->set_keys(std::move(keys));

  HostedDialog dialog;
  dialog.view = std::move(panel);
  dialog.dismiss = &close_export_dialog;
  dialog.backdrop_id = "export-layer";
  return dialog;
}

}  // namespace pivra::editor
