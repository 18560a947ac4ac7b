#include "ui/editor/edit_writer.h"

#include <utility>

#include "model/project/project.h"

namespace pivra::editor {

std::size_t edit_items(const project::EditDecision& e) {
  return e.clips.size() + e.zooms.size() + e.overlays.size() + e.brolls.size() + e.markers.size() +
         e.camera_layouts.size() + e.transform3d.size() + e.transitions.size() + e.keystrokes.size();
}

EditWriter::EditWriter(std::function<void()> written)
    : written_(std::move(written)), writer_("pivra-edit-save", [this](Request& r) { write(r); }) {}

void EditWriter::save(std::filesystem::path bundle, std::shared_ptr<const project::EditDecision> edit) {
  writer_.post(Request{std::move(bundle), std::move(edit)});
}

void EditWriter::write(const Request& request) {
  auto saved = project::save_edit_to(request.bundle, *request.edit);
  {
    std::lock_guard guard(lock_);
    error_ = saved ? std::nullopt : std::optional(std::move(saved.error()));
    untaken_ = true;
  }
  std::lock_guard waking(waking_);
  if (written_) written_();
}

void EditWriter::stop_waking() {
  std::lock_guard waking(waking_);
  written_ = {};
}

std::optional<std::optional<std::string>> EditWriter::take_outcome() {
  std::lock_guard guard(lock_);
  if (!std::exchange(untaken_, false)) return std::nullopt;
  return error_;
}

std::optional<std::string> EditWriter::last_error() const {
  std::lock_guard guard(lock_);
  return error_;
}

}  // namespace pivra::editor
