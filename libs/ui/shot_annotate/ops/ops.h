#pragma once
// What the window's editing operations and its outputs (copy, export,
// share, packages) share among their files.

#include <filesystem>
#include <functional>
#include <string>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate::ops {

// Commits what the user typed but did not commit yet: the text layer being
// edited, the watermark text, the step label. Save, open, copy and export
// run this first.
void commit_pending_edits(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx);

// Changes the application's settings and saves them (a failed save is the
// settings writer's to report); nothing when the state is gone.
void change_settings(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx,
                     const std::function<void(settings::Settings&)>& change);

// A copy of the application's settings (defaults when the state is gone).
settings::Settings settings_copy(const ShotAnnotateView& v, gui::App& app);

// Creates the folder and its missing parents with mode 0755; false when it
// is not a folder afterwards.
bool make_folder(const std::filesystem::path& folder);

// The stem to suggest for a new file: the source's, else the package's,
// else `fallback`'s, else "screenshot".
std::string suggested_stem(const ShotAnnotateView& v, const std::filesystem::path& fallback);

// Where Export offers to write: beside the shot's own file as "<stem>
// edited.<extension>" ("<stem> edited 2.<extension>", … while one exists;
// a stem that ends in " edited" or " edited <n>" is the original's
// without it), never the shot's file itself; in `folder` under the next shot's name when
// the shot has no file.
std::filesystem::path proposed_export_path(const ShotAnnotateView& v, const std::filesystem::path& folder,
                                           std::string_view extension);

// Opens the save panel in `folder` with `name`; its answer (none: cancelled)
// goes to `finish` of the view while the view lives. Marks the panel open.
void ask_save_path(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx, std::string title,
                   std::filesystem::path folder, std::string name,
                   void (ShotAnnotateView::*finish)(std::optional<std::filesystem::path>, gui::Context<ShotAnnotateView>&));

// The window's notice (the status line), shown until the next one.
void show_status(ShotAnnotateView& v, std::string message_id, gui::Context<ShotAnnotateView>& cx);

// The export choices as the dialog keeps them: the scale snapped to 25, 50,
// 75 or 100 %, the JPEG quality 40..100, the GIF frame delay 200..1000 ms.
std::uint8_t snap_scale_pct(int pct);
std::uint8_t clamp_quality(int quality);
std::uint32_t clamp_delay(std::uint32_t ms);
// The chosen file with the format's extension when its own names no format.
std::filesystem::path with_format_extension(std::filesystem::path path, settings::ShotExportFormat format);

}  // namespace pivra::shot_annotate::ops
