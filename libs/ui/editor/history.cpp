// Saving the edit, and the edit history around it: every change of the edit
// decision is one undo step. A listener that adds, replaces or removes items
// takes its snapshot before the change; any other change is found by the
// save after it, against the edit as the newest step left it (undo_base).
// The changes of one input gesture (a drag, a held key, a typing run) are
// one step, and every step empties redo. Also the automatic zooms derived
// again from the recorded events.

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "analysis/auto_zoom.h"
#include "base/bundle_files.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "model/project/bundle_file.h"
#include "i18n/manager.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/stage/blend.h"
#include "ui/editor/timeline_math.h"
#include "ui/editor/toast_state.h"

namespace pivra::editor {

namespace {
// Whether two edits are the same in everything, the view record (small, and
// where they differ most often) compared first.
bool same_edit(const project::EditDecision& a, const project::EditDecision& b) { return a.view == b.view && a == b; }
}  // namespace

void EditorView::save_edit() {
  if (project) {
    ++playback_state->edits_saved;  // the playback kept ready is looked at again
    UndoStep reused = std::exchange(reuse_for_save, nullptr);
    // A cut under the playhead leaves it where the timeline closed up.
    if (const std::uint64_t shown = shown_source_time(project->edit.clips, playhead_ms); shown != playhead_ms) {
      playhead_ms = std::min(shown, duration_ms);
      play_start_ms = playhead_ms;
      stage_refresh_due = true;
    }
    project::ViewState& vs = project->edit.view;
    vs.playhead_ms = playhead_ms;
    vs.loop_enabled = loop_enabled;
    vs.qorm_enabled = qorm_enabled;
    vs.playback_rate = playback_rate;
    vs.preview_quality = preview_quality;
    vs.timeline_zoom = static_cast<double>(timeline_zoom);
    vs.show_overlays = show_overlays;
    vs.show_brolls = show_brolls;
    vs.show_markers = show_markers;
    vs.timeline_well_h = timeline_well_h;
    open_step_for_change();
    // What edit.json holds already (as this window wrote or read it) is not
    // written again: an untouched window writes nothing over another's edit.
    const bool unchanged = !edit_save_error && saved_edit && same_edit(*saved_edit, project->edit);
    std::error_code ec;
    const bool folder_gone = project->bundle_dir && std::filesystem::status(*project->bundle_dir, ec).type() ==
                                                        std::filesystem::file_type::not_found;
    if (project->read_only) {
      edit_save_error = *project->read_only;
      show_save_notice(manager::t_with_str("editor-save-failed", "error", *project->read_only));
    } else if (unchanged) {
      // On disk as it is: nothing to write.
    } else if (folder_gone) {
      // Nothing to write into: said as such, with a way to keep the edit.
      // (Kept elsewhere already, its view record alone changed since.)
      if (!(saved_elsewhere && saved_elsewhere->content_eq(project->edit))) {
        edit_save_error = manager::t_with_str("editor-take-folder-gone", "folder",
                                              base::to_valid_utf8(project->bundle_dir->native()));
        show_save_notice(*edit_save_error);
        offer_save_elsewhere();
      }
    } else if (project->bundle_dir) {
      if (!edit_writer) {
        // Each write wakes the UI thread to take up its outcome.
        edit_writer = std::make_unique<EditWriter>([app = app, self = self] {
          if (!app) return;
          app->foreground().post([app, self] {
            // Redrawn only for what the outcome changed: a small save
            // was taken up before its change returned.
            (void)self.update(*app, [](EditorView& v, Cx& cx) {
              if (v.collect_edit_save()) cx.notify();
            });
          });
        });
      }
      // One copy for the writer, which is also the next undo step (see
      // snapshot_for_undo), or the step undo or redo put in place: at the
      // caps a copy is some 50 MB.
      saved_edit = reused && same_edit(*reused, project->edit)
                       ? std::move(reused)
                       : std::make_shared<const project::EditDecision>(project->edit);
      edit_writer->save(*project->bundle_dir, saved_edit, project->edit_file);
      // A small edit is on disk before the change returns; a large one
      // (seconds to write at the caps) is told back when written.
      if (edit_items(project->edit) <= kBackgroundSaveItems) edit_writer->wait_edit_written();
      (void)collect_edit_save();
    }
  }
  // A gesture that saves at every step makes one undo entry, settled at the
  // first save after it ends.
  // (The stage's camera and crop drags save once, as they end.)
  const bool gesture = pointer_state->zoom_drag || pointer_state->overlay_segment_drag || layer_drag() ||
                       pointer_state->transition_drag || pointer_state->clip_drag || pointer_state->broll_drag ||
                       pointer_state->segment_drag_b || pointer_state->segment_drag_c;
  if (!gesture) commit_undo_snapshot();
  if (!undo_pending) settle_undo_base();
}

void EditorView::settle_undo_base() {
  if (!project) {
    undo_base.reset();
    return;
  }
  // The copy the save handed the writer, when it is the edit as it stands.
  if (saved_edit && same_edit(*saved_edit, project->edit)) undo_base = saved_edit;
  else if (!undo_base || !same_edit(*undo_base, project->edit))
    undo_base = std::make_shared<const project::EditDecision>(project->edit);
}

void EditorView::save_drag_step() {
  if (project && edit_items(project->edit) > kBackgroundSaveItems) return;
  save_edit();
}

bool EditorView::collect_edit_save() {
  if (!edit_writer) return false;
  bool shown = false;
  if (auto outcome = edit_writer->take_outcome()) {
    if (*outcome) {
      edit_save_error = **outcome;
      show_save_notice(manager::t_with_str("editor-save-failed", "error", **outcome));
      shown = true;
    } else {
      shown = edit_save_error.has_value();
      edit_save_error.reset();
      toast_state->save_notice_at.reset();
      // The steps held back while edit.json could not be written go with it now.
      if (history_held_back) save_history();
    }
  }
  // edit.json changed under this window since it read it: said, and where its edit went.
  if (auto beside = edit_writer->take_kept_beside()) {
    ++edit_kept_beside_told;
    show_save_notice(manager::t_with_str("editor-edit-kept-beside", "file", base::to_valid_utf8(beside->filename().native())));
    shown = true;
  }
  // Said once: undo still reaches every step, but a reopened project fewer.
  if (history_writer && history_writer->dropped_undo() && !told_undo_not_kept) {
    told_undo_not_kept = true;
    show_toast_text(manager::t("editor-undo-not-kept"), false);
    shown = true;
  }
  return shown;
}

std::optional<std::string> EditorView::last_save_error() const {
  if (edit_writer) {
    edit_writer->flush();
    if (project && !project->read_only) return edit_writer->last_error();
  }
  return edit_save_error;
}

zoom::Rederived derive_zooms(const project::Project& project, const std::vector<store::CaptureEvent>& interactions,
                             const std::vector<store::CursorPoint>& cursor_path, std::uint64_t epoch_ms,
                             std::uint64_t duration_ms) {
  std::vector<store::CaptureEvent> events = interactions;
  events.reserve(events.size() + cursor_path.size());
  for (const store::CursorPoint& p : cursor_path) events.push_back(store::CaptureEvent::cursor_move(p.t_ms, p.x, p.y));
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.t_ms < b.t_ms; });
  std::erase_if(events, [epoch_ms](const store::CaptureEvent& e) { return e.t_ms < epoch_ms; });
  for (auto& e : events) e.t_ms -= epoch_ms;
  const project::EditDecision& edit = project.edit;
  return zoom::rederive_with(events, project.manifest.capture_rect, duration_ms,
                             zoom::ZoomTuning::from_style(edit.auto_zoom_style), edit.zooms);
}

void EditorView::rederive_auto_zooms(bool report) {
  if (!project) return;
  zoom::Rederived fresh = derive_zooms(*project, *interactions, cursor_path, media_epoch_ms(), duration_ms);
  project->edit.zooms = std::move(fresh.segments);
  if (report) {
    show_toast_text(manager::translate("editor-zoom-updated", {{"updated", manager::number(fresh.auto_count)},
                                                               {"kept", manager::number(fresh.manual_count)}}),
                    false);
  }
  save_edit();
}

// ---- the edit history

UndoStack& UndoStack::operator=(std::vector<project::EditDecision> edits) {
  clear();
  steps_.reserve(edits.size());
  for (project::EditDecision& e : edits) push_back(std::move(e));
  return *this;
}

void UndoStack::push_back(project::EditDecision edit) {
  push_back(std::make_shared<const project::EditDecision>(std::move(edit)));
}

void UndoMemory::hold(const Parts& parts) {
  bytes_ += parts.own;
  for (const auto& l : parts.lists)
    if (held_[l.storage]++ == 0) bytes_ += l.bytes;
}

void UndoMemory::let_go(const Parts& parts) {
  bytes_ -= parts.own;
  for (const auto& l : parts.lists) {
    auto it = held_.find(l.storage);
    if (--it->second == 0) {
      bytes_ -= l.bytes;
      held_.erase(it);
    }
  }
}

void UndoStack::push_back(UndoStep step) {
  UndoMemory::Parts parts;
  if (step) parts = {step->own_memory_bytes(), step->list_memory()};
  memory_->hold(parts);
  steps_.push_back(std::move(step));
  parts_.push_back(std::move(parts));
}

UndoStep UndoStack::pop_back() {
  if (steps_.empty()) return nullptr;
  UndoStep step = std::move(steps_.back());
  steps_.pop_back();
  memory_->let_go(parts_.back());
  parts_.pop_back();
  return step;
}

void UndoStack::clear() {
  // A moved-from stack has no count left to give back to.
  if (memory_)
    for (const auto& p : parts_) memory_->let_go(p);
  steps_.clear();
  parts_.clear();
  dropped_.clear();
}

void UndoStack::drop_oldest() {
  if (steps_.empty()) return;
  memory_->let_go(parts_.front());
  dropped_.push_back(std::move(steps_.front()));
  steps_.erase(steps_.begin());
  parts_.erase(parts_.begin());
}

std::size_t UndoStack::keep_newest(std::size_t count, std::size_t bytes) {
  std::size_t keep = 0, held = 0;
  std::unordered_set<const void*> seen;
  // From the newest back: within the count, then within the bytes.
  const std::size_t most = std::min(count, steps_.size());
  while (keep < most) {
    const UndoMemory::Parts& p = parts_[parts_.size() - 1 - keep];
    std::size_t more = p.own;
    for (const auto& l : p.lists)
      if (!seen.contains(l.storage)) more += l.bytes;
    if (held + more > bytes) break;
    for (const auto& l : p.lists) seen.insert(l.storage);
    held += more;
    ++keep;
  }
  const std::size_t for_bytes = most - keep;
  const std::size_t drop = steps_.size() - keep;
  for (std::size_t i = 0; i < drop; ++i) memory_->let_go(parts_[i]);
  std::move(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop), std::back_inserter(dropped_));
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(drop));
  parts_.erase(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(drop));
  return for_bytes;
}

std::size_t trim_to_budget(UndoStack& undo, UndoStack& redo, std::size_t budget, bool keep_newest_undo,
                           bool keep_newest_redo) {
  std::size_t gone = 0;
  for (UndoStack* stack : {&undo, &redo}) {
    const std::size_t kept = stack == &undo ? keep_newest_undo : keep_newest_redo;
    while (undo.bytes() > budget && stack->size() > kept) {
      stack->drop_oldest();
      ++gone;
    }
  }
  return gone;
}

namespace {
// Whether two edits differ in what undo restores: the view record (the
// playhead, the zoom of the timeline, the switches) moves without making
// an undo step.
// `b` is compared in place, its view record lent `a`'s for the while: a
// copy of it would cost as much as the step itself (at the caps, tens of ms).
bool same_content(const project::EditDecision& a, project::EditDecision& b) {
  project::ViewState own = std::exchange(b.view, a.view);
  const bool same = a == b;
  b.view = std::move(own);
  return same;
}
}  // namespace

// ---- input gestures

void InputGestures::pointer_down() {
  live_ = ++count_;
  pointer_held_ = true;
  last_key_.reset();
}

void InputGestures::pointer_up() { pointer_held_ = false; }

void InputGestures::key_down(std::string_view key, bool repeat, bool types, const void* field) {
  if (pointer_held_) return;  // a key pressed while dragging (a modifier) is part of the drag
  const bool goes_on = last_key_ && ((repeat && last_key_->key == key) ||
                                     (types && last_key_->types && field && last_key_->field == field));
  if (goes_on) {
    last_key_->key = std::string(key);
  } else {
    last_key_ = KeyRun{std::string(key), types, field, ++count_};
  }
  live_ = last_key_->gesture;
}

void InputGestures::done() {
  if (!pointer_held_) live_ = 0;
}

// ---- undo steps

bool EditorView::continues_newest_step() const {
  return gestures.live() != 0 && step_gesture == gestures.live() && !undo_stack.empty();
}

void EditorView::open_step_for_change() {
  if (!project || undo_pending || !undo_base || same_content(*undo_base, project->edit)) return;
  if (continues_newest_step()) {
    // Brought back to where the gesture began (a slider dragged back): no step.
    if (same_content(undo_stack.back(), project->edit) && !holds_captions(undo_stack.steps().back())) {
      (void)undo_stack.pop_back();
      step_gesture = 0;
      save_history();
    }
    return;
  }
  undo_stack.push_back(undo_base);
  undo_pending = true;
  step_gesture = gestures.live();
}

void EditorView::snapshot_for_undo() {
  // A held key's repeats and a drag's steps stay the one step they began.
  if (continues_newest_step()) return;
  commit_undo_snapshot();
  if (!project) return;
  // The edit as the last save wrote it is shared with the writer, unless it
  // changed since without a save, or a step is that copy already (a save
  // that changed only what lives beside the edit, the captions, wrote none):
  // each step is its own, as the captions kept with a step are found by it.
  const auto& steps = undo_stack.steps();
  if (saved_edit && same_edit(*saved_edit, project->edit) && std::ranges::find(steps, saved_edit) == steps.end())
    undo_stack.push_back(saved_edit);
  else undo_stack.push_back(project->edit);
  undo_pending = true;
  step_gesture = gestures.live();
}

void EditorView::commit_undo_snapshot() {
  if (!std::exchange(undo_pending, false) || undo_stack.empty()) return;
  // A step that holds the captions before a cue change stays even when the edit did not change.
  // What follows is undone to the edit as it stands now, whether or not a step is kept.
  settle_undo_base();
  if (!project || (same_content(undo_stack.back(), project->edit) && !holds_captions(undo_stack.steps().back()))) {
    undo_stack.pop_back();  // nothing changed: no undo step
    step_gesture = 0;
    return;
  }
  redo_stack.drop_all();
  // Within the count and the memory of undo; at the caps a few steps fit,
  // which is said once, and an edit that does not fit alone each time.
  if (undo_stack.keep_newest(kUndoLimit, undo_budget) > 0) {
    if (undo_stack.empty()) {
      show_toast_text(manager::t("editor-undo-too-large"), false);
    } else if (!std::exchange(told_undo_fewer_steps, true)) {
      show_toast_text(manager::t_with_size("editor-undo-fewer-steps", "count", undo_stack.size()), false);
    }
  }
  save_history();
}

void EditorView::save_history() {
  // The steps the stacks dropped go with the request, or here when none is made.
  std::vector<UndoStep> let_go = undo_stack.take_dropped();
  std::ranges::move(redo_stack.take_dropped(), std::back_inserter(let_go));
  if (!project || !project->bundle_dir) return;
  // history.json describes the edit.json beside it: without that save, neither.
  history_held_back = edit_save_error.has_value();
  if (history_held_back) return;
  // Nor over another window's, when this one's edit goes beside edit.json.
  if (project->edit_file && project->edit_file->kept_beside()) return;
  if (project->read_only) {
    diag::log("save_history: " + *project->read_only);
    return;
  }
  if (!history_writer) history_writer = std::make_unique<HistoryWriter>();
  history_writer->save(*project->bundle_dir, undo_stack.steps(), redo_stack.steps(), std::move(let_go));
}

namespace {
// The selections and caches that name clips by index, brought back within
// an edit that undo or redo put in place.
void repair_after_history_step(EditorView& v) {
  const std::size_t clips = v.project ? v.project->edit.clips.size() : 0;
  if (v.selected_clip && *v.selected_clip >= clips) v.selected_clip.reset();
  if (v.selected_cut && *v.selected_cut + 1 >= clips) v.selected_cut.reset();
  if (v.clip_menu && v.clip_menu->index >= clips) v.clip_menu.reset();
  v.transition_frames.clear();
  v.playhead_ms = std::min(v.playhead_ms, v.duration_ms);
}
}  // namespace

// Undo and redo are one move with the stacks' roles swapped.
void EditorView::step_history(bool forward) {
  diag::log(forward ? "op: redo" : "op: undo");
  commit_undo_snapshot();
  UndoStack& from = forward ? redo_stack : undo_stack;
  UndoStack& to = forward ? undo_stack : redo_stack;
  if (!project || from.empty()) return;
  UndoStep step = from.pop_back();
  to.push_back(std::move(project->edit));
  // Both stacks within undo's memory (one count: a list both hold counts
  // once): the edit put there may hold lists the step taken off did not.
  // The step just put there, which takes this move back, stays. What goes
  // is said once, as for an edit.
  if (trim_to_budget(undo_stack, redo_stack, undo_budget, forward, !forward) > 0 &&
      !std::exchange(told_undo_fewer_steps, true)) {
    show_toast_text(
        manager::t_with_size("editor-undo-fewer-steps", "count", undo_stack.size() + redo_stack.size()), false);
  }
  project->edit = *step;
  step_captions(step, to.steps().back());
  repair_after_history_step(*this);
  // Paused, the stage's still is the one shown for the edit before the
  // step: its camera (shown or not, its shape, mirrored or cut out) was made
  // when its frame came, and comes anew only from a new still. Playing, each
  // frame is made for the edit as it stands, and the tick follows the clips.
  if (!playing) stage_refresh_due = true;
  // The edit put in place is no change of its own, and the next change is a new step.
  undo_base = step;
  step_gesture = 0;
  reuse_for_save = std::move(step);
  save_edit();
  save_history();
}

void EditorView::undo() { step_history(false); }
void EditorView::redo() { step_history(true); }

void EditorView::rederive_zooms_undoable() {
  snapshot_for_undo();
  rederive_auto_zooms(true);
}

// The stage blends a transition from the two clips' frames around its cut:
// after a change of the transitions, the feed of those frames is planned again.
void EditorView::transition_handles(Cx& cx) { stage::refresh_blend_feed(*this, playing, cx); }

// ---- history.json

BoundedHistory bounded_history_json(const std::vector<UndoStep>& undo, const std::vector<UndoStep>& redo,
                                    std::size_t budget,
                                    const std::function<const std::string*(const UndoStep&)>& text_of) {
  static constexpr std::string_view kHead = R"({"undo":[)", kMiddle = R"(],"redo":[)", kTail = "]}";
  std::size_t used = kHead.size() + kMiddle.size() + kTail.size();
  // What fits: the newest undo steps first, the nearest redo steps after.
  std::vector<const std::string*> kept_undo, kept_redo;
  BoundedHistory out;
  const auto take = [&](const UndoStep& step, std::vector<const std::string*>& into) {
    const std::string* text = step ? text_of(step) : nullptr;
    if (!text) return true;  // skipped, the others still go in
    if (used + text->size() + 1 > budget) return false;
    used += text->size() + 1;
    into.push_back(text);
    out.kept.push_back(step.get());
    return true;
  };
  for (auto it = undo.rbegin(); it != undo.rend() && take(*it, kept_undo); ++it) {}
  for (auto it = redo.rbegin(); it != redo.rend() && take(*it, kept_redo); ++it) {}

  out.undo_kept = kept_undo.size();
  out.redo_kept = kept_redo.size();
  out.text.reserve(used);
  out.text += kHead;
  // Both lists are stored oldest first.
  for (auto it = kept_undo.rbegin(); it != kept_undo.rend(); ++it) {
    if (it != kept_undo.rbegin()) out.text += ',';
    out.text += **it;
  }
  out.text += kMiddle;
  for (auto it = kept_redo.rbegin(); it != kept_redo.rend(); ++it) {
    if (it != kept_redo.rbegin()) out.text += ',';
    out.text += **it;
  }
  out.text += kTail;
  return out;
}

HistoryWriter::HistoryWriter() : writer_("pivra-history", "pivra-hist-free", [this](Request& r) { write(r); }) {}

void HistoryWriter::save(std::filesystem::path bundle, std::vector<UndoStep> undo, std::vector<UndoStep> redo,
                         std::vector<UndoStep> let_go) {
  writer_.post(Request{std::move(bundle), std::move(undo), std::move(redo), std::move(let_go)});
}

const std::string* HistoryWriter::text_of(const UndoStep& step) {
  auto found = texts_.find(step.get());
  if (found != texts_.end() && found->second.first.lock() == step) return &found->second.second;
  // Lean: at the caps a step is a fifth of its compact size, so undo
  // reaches back some steps where a compact one alone would not fit.
  auto text = project::write_edit_decision(*step, json::Layout::lean);
  if (!text) {
    diag::log("save_history: " + text.error().message());
    return nullptr;
  }
  auto& slot = texts_[step.get()];
  slot = {step, std::move(*text)};
  return &slot.second;
}

void HistoryWriter::write(const Request& request) {
  // Texts of steps no stack holds any more go first.
  std::erase_if(texts_, [](const auto& entry) { return entry.second.first.expired(); });
  const BoundedHistory history = bounded_history_json(request.undo, request.redo, kHistoryFileBytes,
                                                      [this](const UndoStep& s) { return text_of(s); });
  // Those of steps left out go after it: at the caps each is megabytes.
  std::erase_if(texts_, [&](const auto& entry) {
    return std::find(history.kept.begin(), history.kept.end(), entry.first) == history.kept.end();
  });
  dropped_undo_ = history.undo_kept < request.undo.size();
  if (history.undo_kept < request.undo.size() || history.redo_kept < request.redo.size()) {
    diag::log(fmt::format("save_history: {} of {} undo and {} of {} redo steps fit in {} MiB", history.undo_kept,
                          request.undo.size(), history.redo_kept, request.redo.size(), kHistoryFileBytes >> 20));
  }
  if (auto r = project::write_bundle_file(request.bundle, base::bundle::kHistory, history.text); !r)
    diag::log("save_history: " + r.error());
}

}  // namespace pivra::editor
