#pragma once
// The export dialog's state (dialogs/export_dialog.cpp, export_progress.cpp,
// jobs.cpp): whether it and its menus are open, the file name being typed,
// the settings chosen, the size measured from a sample, and the export under
// way with its progress. EditorView holds it as `export_state`; the export
// sources, the title bar, the tick and the keys include this header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/jobs/job.h"
#include "model/project/edit_decision.h"
#include "model/settings/settings.h"

namespace pivra::editor {

// The export's size measured from a sample, with the choices and the edit
// it was measured for.
struct ExportSizeSample {
  std::string choices;
  project::EditDecision edit;
  std::uint64_t bytes = 0;
};

struct ExportState {
  std::string export_file_name;
  // The project the name was proposed for (its bundle, none for one
  // without): another project opened gets its own title.
  std::optional<std::filesystem::path> export_name_of;
  bool export_name_editing = false;
  bool export_dialog_open = false;
  bool export_res_menu_open = false, export_fps_menu_open = false, export_fmt_menu_open = false,
       export_quality_menu_open = false;
  bool export_keep_pip = true;
  settings::QuickExportSettings export_settings;
  // The size measured, and what a sample is being measured for now.
  std::optional<ExportSizeSample> export_size_sample, export_size_sampling;
  std::string export_status;
  std::optional<job::JobHandle> export_job;
  bool exporting = false;
  std::uint8_t export_percent = 0;
  // The running export's GIF goes on the clipboard when it is done (the
  // dialog's Copy to clipboard); every other export is only saved.
  bool copy_when_done = false;
};

}  // namespace pivra::editor
