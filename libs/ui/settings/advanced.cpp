// The advanced page: logging, updates, crash reports, the folders the
// application keeps, the network proxy and the photo library's key.

#include <QDesktopServices>
#include <QUrl>

#include <fmt/format.h>

#include <charconv>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/services/crash.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using settings::ProxyKind;
using Click = gui::ClickEvent;

bool proxy_on(const Settings& s) { return s.advanced.proxy.kind != ProxyKind::off; }

void show_folder(const std::filesystem::path& folder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

// A folder of the application with a button that shows it in the file manager.
gui::Element folder_shown(RowContext& rc, std::string_view id, std::string_view label, std::string_view hint,
                          std::filesystem::path (*folder)(const state::AppState&)) {
  return row_frame(id, label, hint,
                   text_button(fmt::format("{}-open", id), manager::t("common-open"),
                               rc.cx.listener<Click>([folder](SettingsView& v, const Click&, gui::Window&,
                                                              gui::Context<SettingsView>& c) {
                                 if (const state::AppState* st = v.state.read(c)) show_folder(folder(*st));
                               }),
                               rc),
                   rc);
}

gui::Element recordings_folder(RowContext& rc) {
  return folder_shown(rc, "open-recordings", "settings-recordings-folder", "settings-recordings-folder-hint",
                      [](const state::AppState& st) { return st.recordings_folder(); });
}

// The upload address is changed in settings.json only: shown, not edited.
gui::Element crash_reports(RowContext& rc) {
  const auto& url = rc.state.settings.advanced.crash_upload_url;
  const bool set = url && !base::trim_space(*url).empty();
  return gui::div()
      .flex_col()
      .child(row_frame("crash-upload", "settings-crash-upload-url", "settings-crash-upload-url-hint",
                       gui::text(set ? *url : manager::t("settings-crash-upload-empty"))
                           .id("crash-upload-url")
                           .truncate()
                           .max_w(260)
                           .text_size(12)
                           .text_color(rc.palette.text_muted()),
                       rc))
      .child(folder_shown(rc, "crash-folder", "settings-crash-folder", {},
                          [](const state::AppState&) { return crash::crashes_root(); })
                 .border_t(1)
                 .border_color(rc.palette.hairline()));
}

std::optional<std::string> set_port(Settings& s, std::string_view text) {
  const std::string_view t = base::trim_space(text);
  if (t.empty()) {
    s.advanced.proxy.port = 0;  // the kind's usual port
    return std::nullopt;
  }
  std::uint32_t port = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), port);
  if (ec != std::errc() || end != t.data() + t.size() || port > 65535) return number_refusal(0, 65535);
  s.advanced.proxy.port = static_cast<std::uint16_t>(port);
  return std::nullopt;
}

std::optional<std::string> set_host(Settings& s, std::string_view text) {
  const std::string_view t = base::trim_space(text);
  if (t.find_first_of(" \t") != std::string_view::npos) return manager::t("settings-invalid-host");
  s.advanced.proxy.host = std::string(t);
  return std::nullopt;
}

const Row kRows[] = {
    SwitchRow{.id = "verbose-log",
              .flag = PIVRA_SETTING_FLAG(advanced.verbose_log),
              .label = "settings-verbose-log",
              .hint = "settings-verbose-log-hint",
              .effect = Effect::VerboseLog},
    SwitchRow{.id = "auto-update",
              .flag = PIVRA_SETTING_FLAG(general.auto_check_updates),
              .label = "settings-auto-update",
              .hint = "settings-auto-update-hint"},
    CustomRow{.id = "open-recordings", .key = {}, .render = recordings_folder},

    Heading{""},
    SwitchRow{.id = "crash-reporting",
              .flag = PIVRA_SETTING_FLAG(advanced.crash_reporting),
              .label = "settings-crash-reporting",
              .hint = "settings-crash-reporting-hint"},
    CustomRow{.id = "crash-upload", .key = "advanced.crash_upload_url", .render = crash_reports},

    Heading{""},
    ChoiceRow{.id = "proxy-kind",
              .key = "advanced.proxy.kind",
              .label = "settings-proxy",
              .hint = "settings-proxy-hint",
              .choices = [](const Settings&) { return texts({"settings-proxy-off", "settings-proxy-http", "settings-proxy-socks5"}); },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.advanced.proxy.kind); },
              .option = PIVRA_CHOICE_SET(s.advanced.proxy.kind = static_cast<ProxyKind>(std::min<std::size_t>(p, 2)))},
    FieldRow{.id = "proxy-host",
             .key = "advanced.proxy.host",
             .label = "settings-proxy-host",
             .hint = "settings-proxy-host-hint",
             .value = [](const Settings& s) { return s.advanced.proxy.host; },
             .apply = set_host,
             .shown = proxy_on},
    FieldRow{.id = "proxy-port",
             .key = "advanced.proxy.port",
             .label = "settings-proxy-port",
             .hint = "settings-proxy-port-hint",
             .value = [](const Settings& s) {
               return s.advanced.proxy.port == 0 ? std::string() : std::to_string(s.advanced.proxy.port);
             },
             .apply = set_port,
             .placeholder = [](const Settings& s) {
               return std::string(s.advanced.proxy.kind == ProxyKind::socks5 ? "1080" : "8080");
             },
             .shown = proxy_on},
    FieldRow{.id = "proxy-user",
             .key = "advanced.proxy.username",
             .label = "settings-proxy-user",
             .hint = "settings-proxy-user-hint",
             .value = [](const Settings& s) { return s.advanced.proxy.username; },
             .apply = [](Settings& s, std::string_view text) -> std::optional<std::string> {
               s.advanced.proxy.username = std::string(base::trim_space(text));
               return std::nullopt;
             },
             .shown = proxy_on},
    KeyRow{.id = "proxy-password",
           .key = "advanced.proxy.password",
           .label = "settings-proxy-pass",
           .hint = "settings-proxy-pass-hint",
           .credential = settings::Credential::proxy_password,
           .shown = proxy_on},

    Heading{"common-background"},
    KeyRow{.id = "unsplash-key",
           .key = "advanced.unsplash_access_key",
           .label = "settings-unsplash-key",
           .hint = "settings-unsplash-key-hint",
           .credential = settings::Credential::unsplash_access_key},
};

}  // namespace

std::span<const Row> advanced_rows() { return kRows; }

}  // namespace pivra::settings_window
