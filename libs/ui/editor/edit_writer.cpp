#include "ui/editor/edit_writer.h"

#include <utility>

#include "model/project/project.h"

namespace pivra::editor {

std::size_t edit_items(const project::EditDecision& e) {
  return e.clips.size() + e.zooms.size() + e.overlays.size() + e.brolls.size() + e.markers.size() +
         e.camera_layouts.size() + e.transform3d.size() + e.transitions.size() + e.keystrokes.size();
}

EditWriter::EditWriter(std::function<void()> written)
    : written_(std::move(written)), writer_("pivra-edit-save", "pivra-edit-free", [this](Request& r) { write(r); }) {}

void EditWriter::save(std::filesystem::path bundle, std::shared_ptr<const project::EditDecision> edit,
                      std::shared_ptr<project::EditFile> file) {
  std::uint64_t number = 0;
  {
    std::lock_guard guard(lock_);
    number = ++posted_;
  }
  writer_.post(Request{std::move(bundle), std::move(edit), std::move(file), number});
}

void EditWriter::wait_edit_written() {
  std::unique_lock guard(lock_);
  const std::uint64_t last = posted_;
  // A request replaced before it began is done with the newer one's number.
  edit_written_.wait(guard, [&] { return written_number_ >= last; });
}

void EditWriter::write(const Request& request) {
  const auto edit_saved = [&](const project::EditSaved& saved) {
    {
      std::lock_guard guard(lock_);
      error_ = saved ? std::nullopt : std::optional(saved.error());
      // Told when it begins: the later saves go on to the same file.
      if (saved && saved->outcome == project::EditFile::Outcome::kept_beside && saved->beside != reported_beside_)
        kept_beside_ = reported_beside_ = saved->beside;
      untaken_ = true;
      written_number_ = request.number;
    }
    edit_written_.notify_all();
    {
      std::lock_guard waking(waking_);
      if (written_) written_();
    }
    if (saved && before_good_copy) before_good_copy();
  };
  (void)project::save_edit_to(request.bundle, *request.edit, edit_saved, request.file.get());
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

std::optional<std::filesystem::path> EditWriter::take_kept_beside() {
  std::lock_guard guard(lock_);
  return std::exchange(kept_beside_, std::nullopt);
}

std::optional<std::string> EditWriter::last_error() const {
  std::lock_guard guard(lock_);
  return error_;
}

}  // namespace pivra::editor
