#include "ui/entry/desktop_entry.h"

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/replace_file.h"
#include "base/utf8.h"
#include "ui/services/brand.h"
#include "gui/png.h"
#include "update/client.h"

namespace pivra::desktop_entry {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> xdg_home(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return fs::path(value);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / fallback;
  return std::nullopt;
}

void print_error(const std::string& line) { std::fprintf(stderr, "desktop entry: %s\n", line.c_str()); }

bool plain_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-' || c == '+';
}

// A value of the string type: backslashes doubled.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The program of an Exec line: quoted when it holds anything but plain
// characters (with ", `, $ and \ escaped inside), "%" doubled against field codes.
std::string exec_program(std::string_view path) {
  std::string arg;
  bool plain = true;
  for (char c : path) plain = plain && plain_path_char(c);
  if (plain) {
    arg = path;
  } else {
    arg = "\"";
    for (char c : path) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
      arg += c;
    }
    arg += '"';
  }
  std::string out;
  for (char c : arg) {
    out += c;
    if (c == '%') out += '%';
  }
  return escape_string_value(out);
}

// Writes `bytes` to `path` unless it holds them already; whether it wrote.
std::expected<bool, base::IoError> write_if_changed(const fs::path& path, std::string_view bytes) {
  if (auto current = base::read_file(path); current && *current == bytes) return false;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (auto written = base::replace_file(path, bytes); !written) return std::unexpected(written.error());
  return true;
}

std::optional<std::string> png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The icons, made again when the logo changed or one of them is missing.
int install_icons(const fs::path& data, std::string_view logo_png) {
  const fs::path source = data / "cobrune" / "logo.png";
  auto source_written = write_if_changed(source, logo_png);
  if (!source_written) return 0;  // without the source copy, the check of the next start would fail too
  bool complete = true;
  for (int size : kIconSizes) complete = complete && fs::exists(icon_path(data, size));
  if (!*source_written && complete) return 0;
  return write_icons(data, logo_png);
}

fs::path entry_path(const fs::path& data) { return data / "applications" / fmt::format("{}.desktop", kAppId); }

bool scheme_registered(const fs::path& config) {
  auto list = base::read_file(config / "mimeapps.list");
  return list && list->find(fmt::format("{}={}.desktop", kSchemeType, kAppId)) != std::string::npos;
}

}  // namespace

std::optional<fs::path> data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

fs::path icon_path(const fs::path& data, int size) {
  return data / "icons" / "hicolor" / fmt::format("{0}x{0}", size) / "apps" / fmt::format("{}.png", kAppId);
}

bool runs_installed(const fs::path& executable) {
  const fs::path share = executable.parent_path().parent_path() / "share";
  std::error_code ec;
  if (!fs::is_regular_file(entry_path(share), ec)) return false;
  for (int size : kIconSizes)
    if (!fs::is_regular_file(icon_path(share, size), ec)) return false;
  return true;
}

int write_icons(const fs::path& data, std::string_view logo_png) {
  const QImage logo = gui::decode_png(logo_png);
  if (logo.isNull()) return 0;
  int written = 0;
  for (int size : kIconSizes) {
    const fs::path path = icon_path(data, size);
    auto png = png_of(logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (!png || !base::replace_file(path, *png)) {
      print_error(fmt::format("could not write {}; the panel may keep showing an older icon", path.filename().string()));
      break;
    }
    ++written;
  }
  return written;
}

bool write_installed_files(const fs::path& share, std::string_view logo_png) {
  auto text = entry_text("cobrune");
  std::error_code ec;
  fs::create_directories(share / "applications", ec);
  if (!text || !base::replace_file(entry_path(share), *text)) {
    print_error(fmt::format("could not write {}", entry_path(share).string()));
    return false;
  }
  return write_icons(share, logo_png) == static_cast<int>(kIconSizes.size());
}

std::optional<std::string> entry_text(const fs::path& executable) {
  const std::string& path = executable.native();
  if (!base::is_valid_utf8(path)) return std::nullopt;
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vantrel\n"
      "GenericName=Screen Recorder\n"
      "GenericName[zh_CN]=屏幕录制\n"
      "Comment=Record the screen, edit the recording, take and annotate screenshots\n"
      "Comment[zh_CN]=录制屏幕、剪辑录像、截图并标注\n"
      "TryExec={}\n"
      "Exec={} %u\n"
      "Icon={}\n"
      "Terminal=false\n"
      "StartupNotify=false\n"
      "Categories=AudioVideo;Video;Recorder;Graphics;\n"
      "MimeType={};\n",
      escape_string_value(path), exec_program(path), kAppId, kSchemeType);
}

Changes install(const fs::path& data, const fs::path& config, const fs::path& executable,
                std::string_view logo_png, recording_stage::CommandRunner& runner) {
  Changes changes;
  auto text = entry_text(executable);
  if (!text) {
    print_error(fmt::format("no desktop entry for {}: its path holds characters a desktop entry cannot keep", executable.string()));
    return changes;
  }
  const fs::path entry = entry_path(data);
  const fs::path applications = entry.parent_path();
  auto written = write_if_changed(entry, *text);
  if (!written) {
    print_error(fmt::format("could not write {}: {}", entry.string(), written.error().message()));
    return changes;
  }
  changes.entry = *written;
  changes.icons = install_icons(data, logo_png);

  if (changes.entry || !scheme_registered(config)) {
    changes.registered = true;
    (void)runner.run({"update-desktop-database", "-q", applications.string()});  // only a cache
    auto mime = runner.run({"xdg-mime", "default", fmt::format("{}.desktop", kAppId), std::string(kSchemeType)});
    if (!mime.ok())
      print_error(mime.started ? fmt::format("xdg-mime failed (status {}); cobrune: links may not open Vantrel", mime.status)
                               : std::string("xdg-mime is missing (sudo apt install xdg-utils); cobrune: links may not open Vantrel"));
  }
  return changes;
}

void bootstrap() {
  // The path that an update keeps: the release's own folder changes with it.
  const fs::path executable = update::launcher_path();
  if (executable.empty() || runs_installed(executable)) return;
  auto data = data_home();
  auto config = config_home();
  if (!data || !config) return;
  install(*data, *config, executable, brand::logo_png(), recording_stage::system_command_runner());
}

}  // namespace pivra::desktop_entry
