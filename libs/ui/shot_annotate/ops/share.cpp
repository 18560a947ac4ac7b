// Share: the flattened shot written as "pivra-annotate-share.png" and handed
// to the desktop. There is no share picker here; the window's render shows
// the file in the file manager (through the URL opener, no shell), from
// where it is dragged or sent on. The file lives in a folder private to this user under an
// unpredictable name, made once per process, never in the shared /tmp
// itself where another user could plant a link by that name.

#include <fstream>

#include "base/diag.h"
#include "base/user_folders.h"
#include "gui/task.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::string_view kShareFileName = "pivra-annotate-share.png";

const std::optional<std::filesystem::path>& share_folder() {
  static const std::optional<std::filesystem::path> folder = base::make_private_folder("cobrune-share-");
  return folder;
}

gui::Task<void> share_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, FlattenInput input) {
  auto job = async.background().run([input = std::move(input)] { return ShotAnnotateView::share_file_job(input); });
  std::optional<std::filesystem::path> file = co_await job;
  (void)async.update([&](gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      v.busy = false;
      if (!file) {
        ops::show_status(v, "shot-share-failed", cx);
        return;
      }
      // The next render hands it to the file manager.
      v.pending_share = *file;
      cx.notify();
    });
  });
}

}  // namespace

std::optional<std::filesystem::path> ShotAnnotateView::share_file_job(const FlattenInput& input) {
  const auto& folder = share_folder();
  if (!folder) return std::nullopt;
  auto png = flatten_png_job(input);
  if (!png) return std::nullopt;
  const std::filesystem::path file = *folder / kShareFileName;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png->data(), std::streamsize(png->size()));
  out.close();
  if (!out) {
    diag::log("annotate share: cannot write " + file.string());
    return std::nullopt;
  }
  return file;
}

void ShotAnnotateView::share(gui::Context<ShotAnnotateView>& cx) {
  if (busy) return;
  ops::commit_pending_edits(*this, cx);
  busy = true;
  cx.spawn([input = flatten_input()](gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return share_task(std::move(self), std::move(async), input);
    }).detach();
  cx.notify();
}

}  // namespace pivra::shot_annotate
