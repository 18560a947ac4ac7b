#include "gui/appearance.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <cctype>
#include <cstdlib>
#include <string>

namespace pivra::gui {

namespace {
std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r'))
    s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  return s;
}

std::optional<std::string> run_settings_tool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("gsettings"), args);  // an argument vector, no shell
  if (!p.waitForStarted(1000) || !p.waitForFinished(2000)) {
    p.kill();
    p.waitForFinished(500);
    return std::nullopt;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return p.readAllStandardOutput().toStdString();
}
}  // namespace

std::optional<Appearance> appearance_from_color_scheme(std::string_view value) {
  std::string_view v = trim_quotes(value);
  if (v == "prefer-dark") return Appearance::Dark;
  if (v == "prefer-light") return Appearance::Light;
  return std::nullopt;
}

std::optional<Appearance> appearance_from_gtk_theme(std::string_view theme) {
  std::string_view t = trim_quotes(theme);
  auto ends_dark = [](std::string_view s) {
    if (s.size() < 4) return false;
    std::string tail(s.substr(s.size() - 4));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == "dark";
  };
  if (t.size() > 5 &&
      (t[t.size() - 5] == '-' || t[t.size() - 5] == ':' || t[t.size() - 5] == '_') && ends_dark(t))
    return Appearance::Dark;
  return std::nullopt;
}

Appearance appearance_from_palette() {
  if (!QGuiApplication::instance()) return Appearance::Light;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark
                                                                              : Appearance::Light;
}

DesktopReading read_desktop_appearance(Appearance fallback) {
  DesktopReading r;
  if (auto out = run_settings_tool({"get", "org.gnome.desktop.interface", "color-scheme"})) {
    r.color_scheme = std::string(trim_quotes(*out));
    if (auto a = appearance_from_color_scheme(*r.color_scheme)) {
      r.appearance = *a;
      return r;
    }
  }
  if (const char* env = std::getenv("GTK_THEME"))
    if (auto a = appearance_from_gtk_theme(env)) {
      r.appearance = *a;
      return r;
    }
  r.gtk_theme_asked = true;
  if (auto out = run_settings_tool({"get", "org.gnome.desktop.interface", "gtk-theme"})) {
    r.gtk_theme = std::string(trim_quotes(*out));
    if (auto a = appearance_from_gtk_theme(*r.gtk_theme)) {
      r.appearance = *a;
      return r;
    }
  }
  r.appearance = fallback;
  return r;
}

Appearance detect_appearance(Appearance fallback) { return read_desktop_appearance(fallback).appearance; }

Appearance window_appearance(App& app) {
  if (!app.has_global<WindowAppearance>())
    app.set_global(WindowAppearance{appearance_from_palette()});
  return app.try_global<WindowAppearance>()->value;
}

void set_window_appearance(App& app, Appearance value) {
  if (app.has_global<WindowAppearance>() && app.try_global<WindowAppearance>()->value == value) return;
  app.set_global(WindowAppearance{value});
  app.refresh_windows();
}

void refresh_window_appearance(App& app) {
  // The palette is read here, on the UI thread; only the tool runs outside.
  Appearance fallback = appearance_from_palette();
  AsyncApp async = app.to_async();
  app.background().post([async, fallback] {
    Appearance a = detect_appearance(fallback);
    ForegroundExecutor* fg = async.foreground();
    if (!fg) return;
    fg->post([async, a] { (void)async.update([&](App& app) { set_window_appearance(app, a); }); });
  });
}

}  // namespace pivra::gui
