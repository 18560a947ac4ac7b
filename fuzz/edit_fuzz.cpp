// Random bytes as a bundle's edit.json, through the loader the editor uses:
// whatever opens must save, and what was saved must open again to the same
// edit (no save may write what the reader refuses), in every layout a save
// may choose.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "model/project/project.h"

namespace {

namespace fs = std::filesystem;

// One bundle for the run, in memory where the machine has a tmpfs for it.
const fs::path& bundle() {
  static const fs::path folder = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path b = base / ("edit-fuzz-" + std::to_string(::getpid()) + ".cobrune");
    fs::create_directories(b);
    std::ofstream(b / "session.json", std::ios::binary)
        << R"({"format_version":4,"canvas":{"width":1280,"height":720},)"
           R"("capture_rect":{"x":0,"y":0,"width":1280,"height":720},"tracks":[]})";
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(bundle(), ignored);
    });
    return b;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pivra::project::Project;
  const fs::path& b = bundle();
  std::ofstream(b / "edit.json", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  auto opened = Project::open(b);
  if (!opened) return 0;
  // An edit of a newer version opens read-only: its saves are refused.
  if (opened->read_only) {
    if (opened->save_edit()) std::abort();
    return 0;
  }
  if (!opened->save_edit()) std::abort();  // an edit that opened saves
  auto again = Project::open(b);
  if (!again) std::abort();  // what was saved opens
  if (!(again->edit == opened->edit)) std::abort();
  // The lean form, kept for edits too large for the compact one, reads back
  // the same edit too.
  auto lean = pivra::project::write_edit_decision(opened->edit, pivra::json::Layout::lean);
  if (!lean) std::abort();
  auto lean_again = pivra::project::read_edit_decision(*lean);
  if (!lean_again || !(*lean_again == opened->edit)) std::abort();
  return 0;
}
