#include "ui/x11_win/color_panel.h"

#include <QColorDialog>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "base/ascii.h"
#include "gui/app.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {
// An application's chooser, a global of it: deleted with the application
// while Qt still runs (a chooser kept past its application, as a static
// kept it, never showed again in the next one).
struct ColorPanel {
  std::unique_ptr<QColorDialog> dialog;
};

QColorDialog* panel(gui::App& app) {
  const ColorPanel* p = app.try_global<ColorPanel>();
  return p ? p->dialog.get() : nullptr;
}

int channel(double v) { return std::min(255, int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0))); }
}  // namespace

QColor panel_colour_of(std::string_view text) {
  std::string_view t = base::trim_space(text);
  while (t.starts_with('#')) t.remove_prefix(1);
  std::uint32_t v = 0;
  if (t.size() == 6) {
    const auto [end, err] = std::from_chars(t.data(), t.data() + 6, v, 16);
    if (err == std::errc() && end == t.data() + 6)
      return QColor::fromRgbF(float((v >> 16) & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f,
                              float(v & 0xFF) / 255.0f);
  }
  return QColor::fromRgbF(0.545f, 0.486f, 0.965f);
}

std::string colour_text_of(double red, double green, double blue) {
  return fmt::format("#{:02X}{:02X}{:02X}", channel(red), channel(green), channel(blue));
}

void show_color_panel(gui::App& app, std::string_view colour) {
  if (!on_main_thread()) return;
  QColorDialog* p = panel(app);
  if (!p) {
    app.set_global(ColorPanel{std::make_unique<QColorDialog>()});
    p = panel(app);
  }
  p->setOption(QColorDialog::ShowAlphaChannel, false);
  p->setOption(QColorDialog::NoButtons, true);
  p->setCurrentColor(panel_colour_of(colour));
  p->show();
  p->raise();
}

std::optional<std::string> read_color_panel(gui::App& app) {
  const QColorDialog* p = on_main_thread() ? panel(app) : nullptr;
  if (!p) return std::nullopt;
  const QColor c = p->currentColor().toRgb();
  if (!c.isValid()) return std::nullopt;
  return colour_text_of(c.redF(), c.greenF(), c.blueF());
}

bool color_panel_shown(gui::App& app) {
  const QColorDialog* p = on_main_thread() ? panel(app) : nullptr;
  return p && p->isVisible();
}

}  // namespace pivra::x11_win
