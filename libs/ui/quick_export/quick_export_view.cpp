#include "ui/quick_export/quick_export_view.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/reveal.h"
#include "base/trash.h"
#include "base/utf8.h"
#include "gui/task.h"
#include "export/export_job.h"
#include "i18n/manager.h"
#include "model/commands/command.h"
#include "model/library/library.h"
#include "ui/services/brand.h"
#include "ui/app/windows.h"
#include "ui/editor/dialogs/export_dialog.h"
#include "ui/editor/export_jobs.h"
#include "ui/pickers/palette.h"
#include "ui/toolkit/icons.h"

namespace pivra::quick_export {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui::div;
using gui::text;
using Cx = gui::Context<QuickExportView>;

namespace {

constexpr const char* kTitle = "Pivra Quick Export";

gui::Task<void> watch_task(gui::WeakEntity<QuickExportView> self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(kWatchTick);
    co_await wait;
    auto still = async.update(self, [](QuickExportView& v, Cx& cx) { return v.watch(cx); });
    if (!still || !*still) co_return;
  }
}

// What is left once the file is written, for a task of its own: the card
// may close meanwhile.
struct FinishJob {
  StateHandle app;
  fs::path bundle;
  std::optional<fs::path> output;
  bool keep_project = false;
  gui::WeakEntity<editor::EditorView> take;  // let go before the bundle goes
};

// The file shown in the file manager, waiting for it (off the UI thread).
bool reveal(const fs::path& file) {
  if (base::show_in_file_manager(file)) return true;
  diag::log("quick export: no file manager showed " + base::to_valid_utf8(file.string()));
  return false;
}

// The folder the card names when the file was not shown.
std::optional<fs::path> reveal_failure(bool shown, const fs::path& file) {
  if (shown) return std::nullopt;
  return file.parent_path();
}

gui::Task<void> reveal_task(fs::path file, gui::WeakEntity<QuickExportView> card, gui::AsyncApp async) {
  auto job = async.background().run([file] { return reveal(file); });
  const bool shown = co_await job;
  (void)async.update(card, [&](QuickExportView& v, Cx& cx) {
    v.reveal_failed = reveal_failure(shown, file);
    cx.notify();
  });
}

// The bundle trashed unless kept or still held, the recents and menus told
// (the file is shown in the file manager after it).
QuickExportView::Finished finish_take(const FinishJob& job, bool released, gui::App& app) {
  QuickExportView::Finished done;
  if (job.keep_project) return done;
  if (!released) {
    done.trash_error = manager::t("quick-export-still-open");
    diag::log("quick export: the project stays, its view still holds it");
    return done;
  }
  auto moved = base::move_to_trash(job.bundle);
  if (!moved) {
    done.trash_error = moved.error();
    diag::log("quick export: the project stays: " + moved.error());
    return done;
  }
  done.trash = moved->trash;
  diag::log("quick export: the project went to " + base::to_valid_utf8(moved->file.string()));
  // The recents and the menus no longer offer what is in the trash.
  (void)job.app.update(app, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    if (st.last_bundle == job.bundle) st.last_bundle.reset();
    if (st.last_project_path == job.bundle) st.last_project_path.reset();
    if (st.settings.last_bundle == job.bundle) st.settings.last_bundle.reset();
    scx.notify();
  });
  return done;
}

std::atomic<std::uint64_t> looks_at_release{0};

gui::Task<void> finish_task(FinishJob job, gui::WeakEntity<QuickExportView> card, gui::AsyncApp async) {
  const auto since = std::chrono::steady_clock::now();
  while (!job.take.released() && std::chrono::steady_clock::now() - since < kReleaseWait) {
    looks_at_release.fetch_add(1, std::memory_order_relaxed);
    auto wait = gui::sleep_for(kWatchTick);
    co_await wait;
  }
  QuickExportView::Finished done;
  if (!async.update([&](gui::App& app) { done = finish_take(job, job.take.released(), app); })) co_return;
  bool shown = true;
  if (job.output) {
    auto showing = async.background().run([file = *job.output] { return reveal(file); });
    shown = co_await showing;
  }
  (void)async.update(card, [&](QuickExportView& v, Cx& cx) {
    if (job.output) done.reveal_failed = reveal_failure(shown, *job.output);
    v.finished(std::move(done), cx);
  });
}

std::optional<fs::path> result_path(const job::JobRow& row) {
  if (!row.detail) return std::nullopt;
  const json::Value* p = row.detail->get("path");
  const std::string* text = p ? p->as_string() : nullptr;
  return text ? std::optional<fs::path>(fs::path(*text)) : std::nullopt;
}

// "MP4 · Original 1280×720 · 60 fps" of the choices, for a take of `size`.
std::string summary(const settings::QuickExportSettings& s, std::pair<std::uint32_t, std::uint32_t> size) {
  std::string out(editor::export_format_label(s.format));
  if (s.format == settings::ExportFormat::fcp_xml) return out;
  return fmt::format("{} · {} · {} fps", out, editor::export_resolution_label(s.resolution, size), s.fps);
}

template <class F>
gui::Listener<gui::ClickEvent> on_view(Cx& cx, F fn) {
  return cx.listener<gui::ClickEvent>([fn = std::move(fn)](QuickExportView& v, const gui::ClickEvent&, gui::Window& w,
                                                           Cx& c) mutable { fn(v, w, c); });
}

gui::Element button(std::string id, std::string label, bool primary, const pickers::ThemePalette& p,
                    gui::Listener<gui::ClickEvent> click) {
  auto b = div().id(std::move(id)).h(30).px(14).rounded(8).flex_row().items_center().justify_center().cursor_pointer();
  auto t = text(std::move(label)).text_size(12).whitespace_nowrap();
  if (primary) {
    b.bg(p.accent());
    t.text_color(p.inverse()).font_weight(600);
  } else {
    b.bg(p.control()).hover([bg = p.hover()](gui::StyleRefinement& s) { s.bg(bg); });
    t.text_color(p.text());
  }
  return std::move(b).child(std::move(t)).on_click(std::move(click));
}

}  // namespace

std::uint64_t release_looks() { return looks_at_release.load(std::memory_order_relaxed); }

QuickExportView::QuickExportView(StateHandle state, fs::path take, Cx& cx) : app(std::move(state)), bundle(std::move(take)) {
  follow_settings(cx.app());
  watch_ = cx.observe(app, [](QuickExportView&, gui::Entity<state::AppState>, Cx& c) { c.notify(); });
  // The size the take was recorded at, as its manifest (a small file) states it.
  const auto manifest = library::manifest_of(bundle);
  take_size = editor::original_size(manifest ? &manifest->canvas : nullptr);
}

namespace {

// The display the card shows on, and the work area it keeps inside.
std::pair<std::optional<std::size_t>, gui::Bounds> card_display(const std::vector<gui::DisplayInfo>& displays,
                                                                std::optional<gui::Point> pointer) {
  if (const auto d = gui::display_at(pointer, displays)) return {d->index, gui::work_area(*d)};
  return {std::nullopt, gui::Bounds{{0, 0}, {1920, 1080}}};
}

}  // namespace

gui::Point QuickExportView::card_origin(const std::vector<gui::DisplayInfo>& displays, std::optional<gui::Point> pointer,
                                       std::optional<gui::Bounds> bar, std::span<const gui::Bounds> cards) {
  const gui::Bounds area = card_display(displays, pointer).second;
  const auto corner = [](gui::Bounds in) {
    return gui::fit_inside(
        {{in.right() - kCardMargin - kCardSize.width, in.bottom() - kCardMargin - kCardSize.height}, kCardSize}, in);
  };
  return corner(gui::room_clear_of_all(area, corner, bar, cards, kCardMargin)).origin;
}

gui::WindowOptions QuickExportView::window_options(const std::vector<gui::DisplayInfo>& displays,
                                                   std::optional<gui::Point> pointer, std::optional<gui::Bounds> bar,
                                                   std::span<const gui::Bounds> cards) {
  gui::WindowOptions o = brand::own_popup_options(kTitle, kCardSize);
  o.min_size = kCardSize;
  const auto d = gui::display_at(pointer, displays);
  if (d) o.display = d->index;
  const gui::Point at = card_origin(displays, pointer, bar, cards);
  o.origin = d ? at - d->bounds.origin : at;  // from the display's top left
  return o;
}

void QuickExportView::on_export(Cx& cx) {
  if (phase != Phase::Offered && phase != Phase::Failed) return;
  phase = Phase::Opening;
  error.clear();
  left_out.clear();
  percent = 0;
  status = manager::t("quick-export-opening");
  diag::log("quick export: opening " + base::to_valid_utf8(bundle.string()));
  take_ = cx.app().new_entity<editor::EditorView>(
      [&](editor::Cx& ecx) { return editor::EditorView::assemble(app, std::nullopt, ecx); });
  take_weak_ = take_.downgrade();
  (void)take_.update(cx.app(), [&](editor::EditorView& v, editor::Cx& ecx) { v.begin_open(bundle, std::nullopt, ecx); });
  cx.spawn([](gui::WeakEntity<QuickExportView> self, gui::AsyncApp async) { return watch_task(std::move(self), std::move(async)); })
      .detach();
  cx.notify();
}

void QuickExportView::on_cancel(Cx&) {
  if (phase == Phase::Exporting && job_) jobs_.request_cancel(*job_);
}

void QuickExportView::on_edit(gui::Window& window, Cx& cx) {
  if (phase == Phase::Opening || phase == Phase::Exporting || phase == Phase::Finishing) return;
  if (phase == Phase::Done && trash) return;  // the bundle is in the trash
  take_ = {};
  cx.defer([s = app, take = bundle](gui::App& a) {
    (void)s.update(a, [&](state::AppState& st, gui::Context<state::AppState>&) { st.last_project_path = take; });
    windows::ops(a).open_editor(s, a);
  });
  window.close();
}

void QuickExportView::on_reveal(Cx& cx) {
  if (!output) return;
  cx.spawn([file = *output](gui::WeakEntity<QuickExportView> self, gui::AsyncApp async) {
      return reveal_task(file, std::move(self), std::move(async));
    }).detach();
}

void QuickExportView::follow_settings(const gui::App& a) {
  if (const state::AppState* st = app.read(a)) {
    choices = st->settings.quick_export;
    keep_project = st->settings.quick_export.always_save_project;
  }
  choices.normalize_fps();
}

void QuickExportView::fail(std::string message, Cx& cx) {
  diag::log("quick export failed: " + message);
  error = std::move(message);
  phase = Phase::Failed;
  take_ = {};
  job_.reset();
  cx.notify();
}

void QuickExportView::start_job(Cx& cx) {
  follow_settings(cx.app());
  std::optional<render_export::ExportRequest> request;
  (void)take_.update(cx.app(), [&](editor::EditorView& v, editor::Cx&) {
    editor::prepare_export_choices(v, choices);
    request = editor::export_request(v, bundle.parent_path());
  });
  if (!request) return fail(manager::t("editor-no-screen-export"), cx);
  auto handle = jobs_.start(command::job_kind_export());
  if (!handle) return fail(handle.error(), cx);
  job_ = *handle;
  phase = Phase::Exporting;
  status = manager::t("export-in-progress");
  diag::log(fmt::format("quick export: {} into {}", request->file_stem, request->output_folder.string()));
  editor::start_export_worker(std::move(*request), *handle);
  cx.notify();
}

void QuickExportView::take_job_updates(Cx& cx) {
  using State = job::JobState::Kind;
  for (const job::JobRow& row : jobs_.take_updates()) {
    switch (row.state.kind) {
      case State::queued: break;
      case State::running:
        percent = static_cast<std::uint8_t>(std::clamp(row.state.progress, 0.0f, 100.0f));
        if (!row.message.empty()) status = row.message;
        cx.notify();
        break;
      case State::done:
        percent = 100;
        output = result_path(row);
        left_out = render_export::export_falls_short(row) ? row.message : std::string();
        job_.reset();
        finish(cx);
        break;
      case State::failed: return fail(row.state.error, cx);
      case State::cancelled:
        job_.reset();
        take_ = {};
        phase = Phase::Offered;
        status = manager::t("export-cancelled");
        cx.notify();
        break;
    }
  }
}

void QuickExportView::finish(Cx& cx) {
  phase = Phase::Finishing;
  // Always Keep Project switched on (or off) while the file was written counts.
  if (const state::AppState* st = app.read(cx.app())) keep_project = st->settings.quick_export.always_save_project;
  FinishJob job{app, bundle, output, keep_project, take_weak_};
  // The take's view goes first: it saves the edit into the bundle as it ends.
  take_ = {};
  cx.spawn([job = std::move(job)](gui::WeakEntity<QuickExportView> self, gui::AsyncApp async) {
      return finish_task(job, std::move(self), std::move(async));
    }).detach();
  cx.notify();
}

void QuickExportView::finished(Finished done, Cx& cx) {
  phase = Phase::Done;
  trash = std::move(done.trash);
  trash_error = std::move(done.trash_error);
  reveal_failed = std::move(done.reveal_failed);
  cx.notify();
}

bool QuickExportView::watch(Cx& cx) {
  switch (phase) {
    case Phase::Opening: {
      const editor::EditorView* v = take_.read(cx.app());
      if (!v) return true;  // in an update of its own
      if (v->loading) return true;
      if (!v->project) {
        fail(v->stage_message.value_or(manager::t("editor-no-screen-export")), cx);
        return false;
      }
      start_job(cx);
      return phase == Phase::Exporting;
    }
    case Phase::Exporting:
      take_job_updates(cx);
      return phase == Phase::Exporting;
    case Phase::Offered:
    case Phase::Finishing:
    case Phase::Done:
    case Phase::Failed: break;
  }
  return false;
}

gui::Element QuickExportView::render(gui::Window&, Cx& cx) {
  settings::Theme theme = settings::Theme::dark;
  if (const state::AppState* st = app.read(cx.app())) theme = st->settings.general.theme;
  const pickers::ThemePalette& p = pickers::palette_for(theme, cx.app());

  std::string headline, detail;
  gui::Element actions = div().id("qe-actions").flex_row().gap(8).justify_end();
  const auto edit_button = [&] {
    return button("qe-edit", manager::t("quick-export-edit"), false, p,
                  on_view(cx, [](QuickExportView& v, gui::Window& w, Cx& c) { v.on_edit(w, c); }));
  };
  switch (phase) {
    case Phase::Offered:
      follow_settings(cx.app());
      headline = manager::t("quick-export-title");
      detail = status.empty() ? summary(choices, take_size) : status;
      actions.child(edit_button())
          .child(button("qe-export", manager::t("quick-export-export"), true, p,
                        on_view(cx, [](QuickExportView& v, gui::Window&, Cx& c) { v.on_export(c); })));
      break;
    case Phase::Opening:
    case Phase::Exporting:
    case Phase::Finishing:
      headline = manager::t_with_u32("quick-export-progress", "percent", percent);
      detail = status;
      if (phase == Phase::Exporting)
        actions.child(button("qe-cancel", manager::t("common-cancel"), false, p,
                             on_view(cx, [](QuickExportView& v, gui::Window&, Cx& c) { v.on_cancel(c); })));
      break;
    case Phase::Done:
      // A file without some of its b-roll says so in place of the plain "Exported".
      if (!left_out.empty()) headline = left_out;
      else if (output) headline = manager::t_with_str("quick-export-done", "name", base::to_valid_utf8(output->filename().string()));
      else headline = manager::t("quick-export-title");
      if (trash) detail = manager::t_with_str("quick-export-trashed", "trash", base::to_valid_utf8(trash->string()));
      else if (trash_error) detail = manager::t_with_str("quick-export-kept-failed", "error", *trash_error);
      else detail = manager::t("quick-export-kept");
      // A folder the file manager could not show says so after where the
      // project went: the user learns both.
      if (reveal_failed)
        detail += " " + manager::t_with_str("quick-export-reveal-failed", "path",
                                            base::to_valid_utf8(reveal_failed->string()));
      if (!trash) actions.child(edit_button());
      if (output)
        actions.child(button("qe-reveal", manager::t("quick-export-reveal"), true, p,
                             on_view(cx, [](QuickExportView& v, gui::Window&, Cx& c) { v.on_reveal(c); })));
      break;
    case Phase::Failed:
      headline = manager::t("quick-export-failed");
      detail = error;
      actions.child(edit_button())
          .child(button("qe-export", manager::t("quick-export-retry"), true, p,
                        on_view(cx, [](QuickExportView& v, gui::Window&, Cx& c) { v.on_export(c); })));
      break;
  }

  const bool busy = phase == Phase::Opening || phase == Phase::Exporting || phase == Phase::Finishing;
  const bool warned = phase == Phase::Failed || (phase == Phase::Done && !left_out.empty());
  gui::Element close = div()
                           .id("qe-close")
                           .size(22)
                           .rounded(11)
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .cursor_pointer()
                           .hover([bg = p.hover()](gui::StyleRefinement& s) { s.bg(bg); })
                           .child(toolkit::icon(toolkit::Icon::X, p.text_muted(), 12))
                           .on_click(on_view(cx, [](QuickExportView& v, gui::Window& w, Cx&) {
                             if (v.phase == Phase::Exporting && v.job_) v.jobs_.request_cancel(*v.job_);
                             w.close();
                           }));
  gui::Element head = div()
                          .flex_row()
                          .items_center()
                          .gap(10)
                          .child(toolkit::icon(warned ? toolkit::Icon::Warning : toolkit::Icon::FilmStrip,
                                               warned ? p.error() : p.accent(), 18));
  // The written file and the left-out files are named whole, over two lines
  // where they need them.
  auto headline_text = text(headline).id("qe-headline").flex_1().min_w(0).text_size(13).font_weight(600).text_color(p.text());
  if (phase != Phase::Done) headline_text.truncate();
  head.child(std::move(headline_text)).child(std::move(close));
  gui::Element card = div()
                          .id("quick-export")
                          .size_full()
                          .rounded(kCardRadius)
                          .bg(p.panel())
                          .border(1)
                          .border_color(p.border())
                          .p(14)
                          .flex_col()
                          .gap(8)
                          .child(std::move(head))
                          .child(text(detail).id("qe-detail").text_size(12).text_color(p.text_muted()));
  if (busy) {
    const float shown = phase == Phase::Opening ? 0.02f : float(percent) / 100.0f;
    card.child(div()
                   .id("qe-progress")
                   .h(4)
                   .w_full()
                   .rounded(2)
                   .bg(p.control())
                   .child(div().h_full().w(gui::Length::percent(std::max(shown, 0.02f) * 100)).rounded(2).bg(p.accent())));
  }
  card.child(div().flex_1()).child(std::move(actions));
  return card;
}

}  // namespace pivra::quick_export
