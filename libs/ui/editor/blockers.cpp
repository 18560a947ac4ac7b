// The blockers of a take and their ways on. Each way acts on the bundle's
// files first and opens the take again, so that what the editor then shows
// is what a later opening shows too.

#include "ui/editor/blockers.h"

#include <algorithm>
#include <system_error>

#include "base/bundle_files.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/edit_recovery.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

// The take opened again from its files, as the window flows open it.
void reopen(EditorView& v, Cx& cx) {
  const std::optional<fs::path> bundle = v.bundle_path();
  v.blocker.reset();
  if (bundle) v.begin_open(*bundle, std::nullopt, cx);
  cx.notify();
}

void go_on_with_edit(EditorView& v, std::optional<project::EditDecision> edit, Cx& cx) {
  const std::optional<fs::path> bundle = v.bundle_path();
  if (!bundle) return;
  if (auto replaced = project::replace_unreadable_edit(*bundle, edit); !replaced) {
    v.blocker->text = manager::t_with_str("editor-edit-set-aside-failed", "error", replaced.error());
    cx.notify();
    return;
  }
  diag::log(edit ? "open: the unreadable edit.json set aside, the last good edit in its place"
                 : "open: the unreadable edit.json set aside, starting from the recording");
  v.last_good_edit.reset();
  reopen(v, cx);
}

void open_last_good_edit(EditorView& v, Cx& cx) { go_on_with_edit(v, v.last_good_edit, cx); }
void start_from_recording(EditorView& v, Cx& cx) { go_on_with_edit(v, std::nullopt, cx); }

// The unreadable session.json kept aside and one of the screen movie alone in its place.
void open_movie_alone(EditorView& v, Cx& cx) {
  const std::optional<fs::path> bundle = v.bundle_path();
  if (!bundle || !v.movie_alone) return;
  if (auto replaced = project::replace_unreadable_session(*bundle, *v.movie_alone); !replaced) {
    v.blocker->text = manager::t_with_str("editor-session-set-aside-failed", "error", replaced.error());
    cx.notify();
    return;
  }
  diag::log("open: the unreadable session.json set aside, the screen movie opened alone");
  v.movie_alone.reset();
  reopen(v, cx);
}

// The chosen movie becomes the take's screen movie: a hard link where the
// file system allows one (nothing copied), a copy elsewhere.
void relink_screen(EditorView&, Cx& cx) {
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-screen-relink-title");
  options.filters = {{manager::t("editor-movies"), {"*.mov", "*.mp4", "*.mkv", "*.webm"}}};
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<fs::path>> files, gui::App& app) {
        if (!files || files->empty()) return;
        (void)self.update(app, [&](EditorView& view, Cx& c) {
          const std::optional<fs::path> bundle = view.bundle_path();
          if (!bundle || !view.project) return;
          const auto tracks = view.project->manifest.tracks;
          const auto named = std::find_if(tracks.begin(), tracks.end(),
                                          [](const store::Track& t) { return t.kind == store::TrackKind::screen; });
          const fs::path target =
              *bundle / (named != tracks.end() ? fs::path(named->file).filename() : fs::path(base::bundle::kScreen));
          std::error_code ec;
          fs::create_hard_link(files->front(), target, ec);
          if (ec) {
            ec.clear();
            fs::copy_file(files->front(), target, fs::copy_options::overwrite_existing, ec);
          }
          if (ec) {
            view.show_toast_text(manager::t_with_str("editor-screen-relink-failed", "error", ec.message()), true);
            c.notify();
            return;
          }
          diag::log("open: the screen movie linked again from " + files->front().string());
          reopen(view, c);
        });
      });
}

// The take goes on without its screen: the track is taken out of session.json.
void remove_screen_track(EditorView& v, Cx& cx) {
  const std::optional<fs::path> bundle = v.bundle_path();
  if (!bundle || !v.project) return;
  store::SessionManifest manifest = v.project->manifest;
  std::erase_if(manifest.tracks, [](const store::Track& t) { return t.kind == store::TrackKind::screen; });
  auto text = manifest.serialize();
  std::string failure;
  if (!text) failure = text.error().message();
  else if (auto written = base::replace_file(*bundle / base::bundle::kSession, *text); !written)
    failure = written.error().message();
  if (!failure.empty()) {
    v.show_toast_text(manager::t_with_str("editor-screen-remove-failed", "error", failure), true);
    cx.notify();
    return;
  }
  diag::log("open: the missing screen track taken out of the take");
  reopen(v, cx);
}

}  // namespace

void offer_edit_recovery(EditorView& v, const std::string& why) {
  EditorView::Blocker b{manager::t_with_str("editor-edit-unreadable", "error", why), {}};
  if (v.last_good_edit) b.ways.push_back({"editor-open-last-good", "editor-edit-open-last-good", &open_last_good_edit});
  b.ways.push_back({"editor-start-from-recording", "editor-edit-start-over", &start_from_recording});
  v.blocker = std::move(b);
}

void offer_movie_alone(EditorView& v, const std::string& why) {
  v.blocker = EditorView::Blocker{manager::t_with_str("editor-session-unreadable", "error", why),
                                  {{"editor-open-movie-alone", "editor-session-open-movie", &open_movie_alone}}};
}

void offer_screen_relink(EditorView& v) {
  v.blocker = EditorView::Blocker{manager::t("editor-screen-missing"),
                                  {{"editor-screen-relink", "editor-screen-relink", &relink_screen},
                                   {"editor-screen-remove", "editor-screen-remove", &remove_screen_track}}};
}

gui::Element render_blocker(const EditorView::Blocker& blocker, const EditorTheme& theme, Cx& cx) {
  gui::Element buttons = gui::div().flex_row().gap(8).justify_center();
  for (const EditorView::WayOn& way : blocker.ways) {
    buttons.child(gui::div()
                      .id(way.id)
                      .h(30)
                      .px(14)
                      .rounded(8)
                      .bg(theme.control_bg)
                      .flex()
                      .items_center()
                      .cursor(gui::CursorStyle::PointingHand)
                      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                      .child(gui::text(manager::t(way.label_id)).text_size(13).text_color(theme.text).whitespace_nowrap())
                      .on_click(cx.listener<gui::ClickEvent>(
                          [run = way.run](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) { run(view, c); })));
  }
  return gui::div()
      .id("editor-blocker")
      .max_w(520)
      .px(18)
      .py(14)
      .rounded(10)
      .bg(theme.panel_glass_bg)
      .flex_col()
      .items_center()
      .gap(12)
      .occlude()
      .child(gui::text(blocker.text).id("editor-blocker-text").text_size(13).text_color(theme.text).whitespace_normal())
      .child(std::move(buttons));
}

}  // namespace pivra::editor
