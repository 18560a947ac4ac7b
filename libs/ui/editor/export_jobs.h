#pragma once
// What the editor hands its export workers: the owned snapshot of a video
// export (the edit, the media files, the dialog's choices) and of an audio
// export, and the file name the output gets. Built on the UI thread by
// jobs.cpp; nothing in them refers back to the view.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/audio_mix.h"
#include "export/export_request.h"
#include "model/jobs/job.h"
#include "model/settings/settings.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

// One safe file-name component from what the user typed: white space
// trimmed, "/", "\" and ":" made "_", control characters dropped, ".."
// collapsed to ".", no leading "-" or "." (an option or a hidden file), at
// most 200 bytes. Empty when nothing usable is left.
std::string safe_file_stem(std::string_view typed);

// The stem an export writes: the typed name made safe, else the project's
// name made safe, else "Untitled".
std::string export_file_stem(std::string_view typed, std::string_view project_name);

// The sound inputs of the open project for an export, each moved to the
// first screen frame (a source that began before it starts at 0).
std::vector<render_export::AudioSource> export_audio_sources(const EditorView& v);

// The snapshot of a video export into `out_dir`; none without a project
// with a bundle and a screen movie.
std::optional<render_export::ExportRequest> export_request(const EditorView& v, std::filesystem::path out_dir);

// The export's size as the dialog's sample measured it for the choices and
// the edit as they stand; none while it is measured, when it failed or when
// either has changed since.
std::optional<std::uint64_t> measured_export_bytes(const EditorView& v);

// The export choices of the dialog as `choices` give them (the rate made
// one the format takes), the camera kept where the project shows it, and
// the project's title as the file's name unless one was typed.
void prepare_export_choices(EditorView& v, const settings::QuickExportSettings& choices);

// Runs the export on a "pivra-export" thread of its own, reporting to
// `handle`; a thread that cannot start fails the job. The editor's seek
// movies go first (`let_seek_movies_go`).
void start_export_worker(render_export::ExportRequest request, const job::JobHandle& handle);

// Lets go of the movies the editor's one-frame previews keep open (each a
// decoder with its frame threads and frame pools, some 17 MB for a 1080p
// take), waits until they are closed and gives what they held back to the
// system, so that an export or its size sample does not run beside them;
// the next seek opens them again. On the worker's thread, never the UI's.
void let_seek_movies_go();

// The composition of an audio export; none without a project.
std::optional<render_export::AudioComposition> audio_export_composition(const EditorView& v);

}  // namespace pivra::editor
