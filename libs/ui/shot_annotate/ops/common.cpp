// What the window's operations share: committing the typed text before a
// file command, the settings they remember choices in, the save folder and
// the suggested names, and the window's notice.

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include <fmt/format.h>

#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/screenshot/naming.h"
#include "ui/shot_annotate/ops/ops.h"

namespace pivra::shot_annotate::ops {

void commit_pending_edits(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
  if (v.text_edit) v.commit_text_edit(cx);
  if (v.watermark_editing) v.commit_watermark_text(cx);
  v.commit_step_label(cx);
}

void change_settings(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx,
                     const std::function<void(settings::Settings&)>& change) {
  (void)v.app_state.update(cx.app(), [&](state::AppState& s, gui::Context<state::AppState>& c) {
    const settings::Settings before = s.settings;
    change(s.settings);
    if (s.settings == before) return;
    s.persist_settings(c);
    c.notify();
  });
}

settings::Settings settings_copy(const ShotAnnotateView& v, gui::App& app) {
  const state::AppState* st = v.app_state.read(app);
  return st ? st->settings : settings::Settings{};
}

bool make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return !folder.empty();
  if (folder.has_parent_path() && folder.parent_path() != folder) (void)make_folder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(folder, ec);
}

std::string suggested_stem(const ShotAnnotateView& v, const std::filesystem::path& fallback) {
  for (const std::filesystem::path* p : {v.shot.path ? &*v.shot.path : nullptr,
                                         v.package_path ? &*v.package_path : nullptr, &fallback})
    if (p && !p->stem().empty()) return p->stem().string();
  return "screenshot";
}

std::filesystem::path proposed_export_path(const ShotAnnotateView& v, const std::filesystem::path& folder,
                                           std::string_view extension) {
  if (!v.shot.path || v.shot.path->stem().empty())
    return folder / (suggested_stem(v, screenshot::next_shot_path(folder)) + "." + std::string(extension));
  const std::filesystem::path& original = *v.shot.path;
  // After an export the shot's file is the one written: its name goes back
  // to the original's, so a second export is "<stem> edited 2", not
  // "<stem> edited edited".
  std::string stem = original.stem().string();
  if (const auto cut = stem.rfind(" edited"); cut != std::string::npos && cut > 0) {
    const std::string_view rest = std::string_view(stem).substr(cut + 7);
    const bool numbered = rest.size() > 1 && rest[0] == ' ' &&
                          std::ranges::all_of(rest.substr(1), [](char c) { return c >= '0' && c <= '9'; });
    if (rest.empty() || numbered) stem.resize(cut);
  }
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? " edited" : fmt::format(" edited {}", n);
    std::filesystem::path candidate =
        original.parent_path() / (stem + suffix + "." + std::string(extension));
    if (!std::filesystem::exists(candidate, ec) && candidate != original) return candidate;
  }
}

void ask_save_path(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx, std::string title,
                   std::filesystem::path folder, std::string name,
                   void (ShotAnnotateView::*finish)(std::optional<std::filesystem::path>, gui::Context<ShotAnnotateView>&)) {
  gui::SaveDialogOptions options;
  options.title = std::move(title);
  options.directory = std::move(folder);
  options.suggested_name = std::move(name);
  v.save_panel_open = true;
  gui::file_dialogs(cx.app()).save_file(options, [self = cx.weak_entity(), finish](std::optional<std::filesystem::path> chosen,
                                                                                   gui::App& a) {
    (void)self.update(a, [&](ShotAnnotateView& view, gui::Context<ShotAnnotateView>& c) { (view.*finish)(std::move(chosen), c); });
  });
  cx.notify();
}

void show_status(ShotAnnotateView& v, std::string message_id, gui::Context<ShotAnnotateView>& cx) {
  v.toast_message = manager::t(message_id);
  cx.notify();
}

}  // namespace pivra::shot_annotate::ops
