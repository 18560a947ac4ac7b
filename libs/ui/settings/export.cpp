// The export page: what Quick Export writes after a recording without the
// export dialog, and whether it is offered at all.

#include <fmt/format.h>

#include <algorithm>

#include "i18n/manager.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using settings::ExportFormat;
using settings::ExportResolution;

// The buttons' order: the original size first.
constexpr ExportResolution kSizes[] = {ExportResolution::original, ExportResolution::p720, ExportResolution::p1080,
                                       ExportResolution::uhd4k};

std::string_view format_hint(const Settings& s) {
  switch (s.quick_export.format) {
    case ExportFormat::mp4: return "export-format-mp4-hint";
    case ExportFormat::mov: return "export-format-mov-hint";
    case ExportFormat::mov_hevc: return "export-format-mov-hevc-hint";
    case ExportFormat::mov_pro_res: return "export-format-mov-prores-hint";
    case ExportFormat::gif: return "export-format-gif-hint";
    case ExportFormat::fcp_xml: break;
  }
  return "export-format-fcpxml-hint";
}

const Row kRows[] = {
    ChoiceRow{.id = "export-format",
              .key = "quick_export.format quick_export.fps",  // the rate follows the format
              .label = "settings-export-container",
              .hint = {},
              // Format names, the same in every language.
              .choices = [](const Settings&) {
                return std::vector<std::string>{"MP4", "MOV", "HEVC", "ProRes 4444", "GIF", "FCPXML"};
              },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.quick_export.format); },
              .option = PIVRA_CHOICE_CLICK(export_format),
              .hint_for = format_hint},
    ChoiceRow{.id = "export-fps",
              .key = "quick_export.fps",
              .label = "common-frame-rate",
              .hint = {},
              .choices = [](const Settings& s) {
                std::vector<std::string> out;
                for (std::uint32_t fps : settings::export_fps_options(s.quick_export.format)) out.push_back(fmt::format("{} fps", fps));
                return out;
              },
              .selected = [](const Settings& s) {
                const auto rates = settings::export_fps_options(s.quick_export.format);
                const auto at = std::find(rates.begin(), rates.end(), s.quick_export.fps);
                return at == rates.end() ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(at - rates.begin());
              },
              .option = PIVRA_CHOICE_CLICK(export_fps),
              .shown = [](const Settings& s) { return s.quick_export.format != ExportFormat::fcp_xml; },
              .hint_for = [](const Settings& s) -> std::string_view {
                return s.quick_export.format == ExportFormat::gif ? "settings-export-gif-fps-hint" : "settings-export-fps-hint";
              }},
    ChoiceRow{.id = "export-size",
              .key = "quick_export.resolution",
              .label = "common-resolution",
              .hint = "settings-export-size-hint",
              .choices = [](const Settings&) {
                return std::vector<std::string>{manager::t("common-original"), "720p", "1080p", "4K"};
              },
              .selected = [](const Settings& s) { return index_of(kSizes, s.quick_export.resolution); },
              .option = PIVRA_CHOICE_CLICK(export_resolution),
              .shown = [](const Settings& s) { return s.quick_export.format != ExportFormat::fcp_xml; }},
    ChoiceRow{.id = "export-compression",
              .key = "quick_export.compression",
              .label = "settings-compression",
              .hint = "settings-compression-hint",
              .choices = [](const Settings&) {
                return texts({"export-compression-studio", "export-compression-social", "export-compression-web",
                              "export-compression-web-low"});
              },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.quick_export.compression); },
              .option = PIVRA_CHOICE_CLICK(export_compression),
              .shown = [](const Settings& s) { return s.quick_export.format != ExportFormat::fcp_xml; }},
    SwitchRow{.id = "show-quick-export",
              .flag = PIVRA_SETTING_FLAG(quick_export.show_widget_after_record),
              .label = "settings-show-quick-export",
              .hint = "settings-show-quick-export-hint"},
    SwitchRow{.id = "keep-project",
              .flag = PIVRA_SETTING_FLAG(quick_export.always_save_project),
              .label = "settings-always-keep-project",
              .hint = "settings-always-keep-project-hint"},
};

}  // namespace

std::span<const Row> export_rows() { return kRows; }

}  // namespace pivra::settings_window
