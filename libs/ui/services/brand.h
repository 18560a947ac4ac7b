#pragma once
// The application's logo, compiled in (resources/brand/logo.png): as an image
// element of any size for the windows, and as the dark rounded plate that the
// video export lays under its watermark text.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"

namespace pivra::brand {

// The product's name as users read it: window titles, the tray, the menus,
// the desktop entry and the About window. The bundles and documents carry
// the bundle name "Cobrune" (and the executable "cobrune"); the code name
// stays inside.
inline constexpr const char* kProductName = "Vantrel";

// A window of the application's own that the code knows by `name`, the code
// name and what it is ("Pivra Shot OCR", "Pivra Overlay 1"): the name is the
// window's role, by which the window helpers and screen capture find it, and
// its title, which users and window lists read, carries the product's name
// in the code name's place ("Vantrel Shot OCR").
void name_own_window(gui::WindowOptions& options, std::string_view name);
std::string own_window_title(std::string_view name);

// A floating window of the application's own (a screenshot's toast or
// overlay, the quick-export card): named as above, a frameless pop-up on a
// transparent background `size` large, shown without the focus, not moved or
// resized by the user, placed by its opener.
gui::WindowOptions own_popup_options(std::string_view name, gui::Size size);

inline constexpr int kPlateWidth = 220;
inline constexpr int kPlateHeight = 40;
inline constexpr std::string_view kPlateFileName = "pivra-watermark-plate.png";

// The compiled-in PNG as it stands (for the desktop's icons).
std::string logo_png();

// The logo at 128 × 128 pixels, for the windows' icon; null when it cannot be read.
QImage window_icon();

// The decoded logo (the 128-pixel copy, as the window icon), made once per
// process and shared by every element and the tray. A logo
// that does not decode is a fault of the build: it throws with the localised
// "error-logo-decode" text.
const std::shared_ptr<const gui::RenderImage>& logo_image();

// A box `size` logical pixels square, the logo filling it.
gui::Element logo(float size);

// The 220 x 40 plate: opaque black with 10-pixel round corners, the logo at
// 22 x 22 from column 10, row 9 (left out when it cannot be decoded).
QImage watermark_plate();
// Writes the plate as "pivra-watermark-plate.png" into `folder` (created when
// missing), replacing an older one; the path, or the error's text.
std::expected<std::filesystem::path, std::string> write_watermark_plate(
    const std::filesystem::path& folder);

}  // namespace pivra::brand
