// The Background tab's chips, swatches and tiles, the choices behind them
// and the thumbnail cache they draw from (see background.h).

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>

#include "i18n/manager.h"
#include "render/background_bake.h"
#include "render/mesh_gradient.h"
#include "ui/editor/backgrounds/backgrounds.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor::background {

namespace {

using project::BackgroundFill;
using project::WallpaperPack;
using toolkit::Icon;

constexpr gui::Rgba kWhite{1, 1, 1, 1};

struct FillKind {
  const char* id;
  BackgroundFill fill;
  Icon icon;
  const char* label;
};
constexpr std::array<FillKind, 4> kFillKinds = {{{"fill-w", BackgroundFill::wallpaper, Icon::Image, "editor-wallpaper"},
                                                 {"fill-g", BackgroundFill::gradient, Icon::Gradient, "editor-gradient"},
                                                 {"fill-c", BackgroundFill::solid, Icon::Drop, "editor-solid"},
                                                 {"fill-i", BackgroundFill::image, Icon::UploadSimple, "editor-image"}}};

struct PackChip {
  WallpaperPack pack;
  const char* label;  // also the tooltip; the Featured chip shows the star instead
};
constexpr std::array<PackChip, 6> kPackChips = {{{WallpaperPack::star, "editor-wallpaper-star"},
                                                 {WallpaperPack::macos, "editor-wallpaper-macos"},
                                                 {WallpaperPack::unsplash, "editor-wallpaper-unsplash"},
                                                 {WallpaperPack::spring, "editor-wallpaper-spring"},
                                                 {WallpaperPack::sunset, "editor-wallpaper-sunset"},
                                                 {WallpaperPack::radial, "editor-wallpaper-radial"}}};
constexpr std::array<WallpaperPack, 6> kAllPacks = {WallpaperPack::star,   WallpaperPack::macos,  WallpaperPack::spring,
                                                    WallpaperPack::sunset, WallpaperPack::radial, WallpaperPack::unsplash};

// The gradient presets: colour and colour2, "grad-0" .. "grad-7".
constexpr std::array<std::pair<const char*, const char*>, 8> kGradients = {{{"#7C3AED", "#F472B6"},
                                                                            {"#F97316", "#FECACA"},
                                                                            {"#FACC15", "#FB923C"},
                                                                            {"#0F172A", "#38BDF8"},
                                                                            {"#22D3EE", "#A855F7"},
                                                                            {"#064E3B", "#34D399"},
                                                                            {"#881337", "#FB7185"},
                                                                            {"#111827", "#6B7280"}}};

struct FitChip {
  const char* id;
  project::ImageFit fit;
  const char* label;
  const char* hint;
};
constexpr std::array<FitChip, 2> kFitChips = {
    {{"fit-cover", project::ImageFit::cover, "editor-bg-fit-cover", "editor-bg-fit-cover-hint"},
     {"fit-contain", project::ImageFit::contain, "editor-bg-fit-contain", "editor-bg-fit-contain-hint"}}};

bool same_colour(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

InspectorFocus chip_focus(std::string_view id) { return InspectorFocus{InspectorFocus::Chip{std::string(id)}}; }

// A chip taking an equal share of its row (the kind and fit rows): the
// accent border while chosen or focused, the tint while chosen.
gui::Element share_chip(const char* id, bool on, bool focused, float padding_x, std::string tip, gui::Element content,
                        const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .id(id)
      .flex_1()
      .h(28)
      .px(padding_x)
      .rounded(6)
      .border(2)
      .border_color(controls::choice_border(theme, on, focused))
      .bg(on ? theme.accent_tint : theme.control_bg)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::text_tip(std::move(tip), theme.tip_colors()))
      .child(std::move(content))
      .on_click(choice_click(cx, id));
}

std::optional<WallpaperPack> pack_named(std::string_view name) {
  for (WallpaperPack p : kAllPacks)
    if (project::wallpaper_pack_name(p) == name) return p;
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- choices

void set_image_source(project::BackgroundStyle& style, WallpaperPack pack, std::string_view key, bool random) {
  style.fill = BackgroundFill::wallpaper;
  style.wallpaper_pack = pack;
  style.wallpaper_key = std::string(key);
  style.wallpaper_random = random;
  if (const auto preset = project::builtin_wallpaper(pack, key)) {
    style.color = std::string(preset->color);
    style.color2 = std::string(preset->color2);
  }
}

std::string random_wallpaper_key(std::uint64_t nanos) { return backgrounds::random_desktop_key(nanos); }

std::optional<BackgroundFill> kind_tab(BackgroundFill fill) {
  switch (fill) {
    case BackgroundFill::solid:
    case BackgroundFill::blur: return BackgroundFill::solid;
    case BackgroundFill::transparent: return std::nullopt;
    case BackgroundFill::gradient:
    case BackgroundFill::wallpaper:
    case BackgroundFill::image: break;
  }
  return fill;
}

bool apply_chip(EditorView& v, std::string_view id) {
  project::BackgroundStyle* style = v.project ? &v.project->edit.bg : nullptr;
  for (const FillKind& k : kFillKinds) {
    if (id != k.id) continue;
    v.set_inspector_focus(chip_focus(id));
    if (!style) return true;
    style->fill = k.fill;
    if (k.fill == BackgroundFill::wallpaper) {
      v.inspector_state->wallpaper_tab = style->wallpaper_pack;
      // No wallpaper chosen yet: the first Featured one.
      if (!style->wallpaper_key) {
        set_image_source(*style, WallpaperPack::star, "0", false);
        v.inspector_state->wallpaper_tab = WallpaperPack::star;
      }
    }
    return true;
  }
  for (const FitChip& f : kFitChips) {
    if (id != f.id) continue;
    v.set_inspector_focus(chip_focus(id));
    if (style) style->image_fit = f.fit;
    return true;
  }
  if (id.starts_with("grad-") && id.size() == 6 && id[5] >= '0' && id[5] < char('0' + kGradients.size())) {
    v.set_inspector_focus(chip_focus(id));
    if (style) {
      const auto& [c1, c2] = kGradients[std::size_t(id[5] - '0')];
      style->color = c1;
      style->color2 = c2;
    }
    return true;
  }
  if (id.starts_with("wpack-")) {
    const auto pack = pack_named(id.substr(6));
    if (!pack) return false;
    v.inspector_state->wallpaper_tab = *pack;
    return true;
  }
  if (backgrounds::apply_desktop_chip(v, id)) return true;
  if (id.starts_with("wp-")) {
    const std::string_view rest = id.substr(3);
    const auto dash = rest.find('-');
    const auto pack = dash == std::string_view::npos ? std::nullopt : pack_named(rest.substr(0, dash));
    if (!pack || *pack == WallpaperPack::macos || *pack == WallpaperPack::unsplash) return false;
    if (style) set_image_source(*style, *pack, rest.substr(dash + 1), false);
    v.inspector_state->wallpaper_tab = *pack;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- thumbnails

Image thumbnail(std::string name, const std::function<bg_bake::Rgba()>& paint) {
  static std::mutex lock;
  static std::map<std::string, Image, std::less<>> cache;
  {
    std::lock_guard hold(lock);
    if (auto at = cache.find(name); at != cache.end()) return at->second;
  }
  bg_bake::Rgba painted = paint();
  Image image = toolkit::ui_image::render_rgba(int(painted.width), int(painted.height), painted.pixels);
  std::lock_guard hold(lock);
  cache[std::move(name)] = image;
  return image;
}

Image thumbnail(WallpaperPack pack, std::string_view key, std::string_view color, std::string_view color2,
                project::WallpaperStyle style) {
  return thumbnail(std::string(project::wallpaper_pack_name(pack)) + ":" + std::string(key),
                   [&] { return bg_bake::gradient_image(style, color, color2, kThumbWidth, kThumbHeight); });
}

// ---------------------------------------------------------------- builders

gui::Listener<gui::ClickEvent> choice_click(Cx& cx, std::string id, bool save) {
  return cx.listener<gui::ClickEvent>([id = std::move(id), save](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    apply_chip(v, id);
    if (save) v.save_edit();
    c.notify();
  });
}

gui::Element picture_tile(std::string id, Image picture, bool selected, bool focused, const EditorTheme& theme,
                          gui::Listener<gui::ClickEvent> click) {
  gui::Element tile = gui::div()
                          .id(id)
                          .flex_none()
                          .w(float(kThumbWidth))
                          .h(float(kThumbHeight))
                          .rounded(10)
                          .border(2)
                          .border_color(focused ? theme.accent : selected ? kWhite : theme.border)
                          .overflow_hidden()
                          .cursor(gui::CursorStyle::PointingHand)
                          .on_click(std::move(click));
  if (picture) tile.child(gui::img(std::move(picture)).id(std::move(id) + "-img").size_full().object_fit(gui::ObjectFit::Cover));
  return tile;
}


gui::Element kind_row(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const auto selected = v.project ? kind_tab(v.project->edit.bg.fill) : std::optional<BackgroundFill>{};
  gui::Element row = gui::div().id("bg-kinds").flex_row().w_full().gap(4);
  for (const FillKind& k : kFillKinds) {
    const bool on = selected == k.fill;
    const bool focused = controls::has_focus(v, chip_focus(k.id));
    row.child(share_chip(k.id, on, focused, 4, manager::t(k.label), toolkit::icon(k.icon, on ? theme.accent : theme.text, 14),
                         theme, cx));
  }
  return row;
}

gui::Element pack_row(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element row = gui::div().id("bg-packs").flex_row().flex_wrap().w_full().gap(4);
  for (const PackChip& p : kPackChips) {
    const bool on = v.inspector_state->wallpaper_tab == p.pack;
    const std::string label = manager::t(p.label);
    gui::Element chip = gui::div()
                            .id("wpack-" + std::string(project::wallpaper_pack_name(p.pack)))
                            .flex_none()
                            .h(28)
                            .px(8)
                            .rounded(6)
                            .border(1)
                            .border_color(on ? theme.accent : theme.border)
                            .bg(on ? theme.accent_tint : theme.control_bg)
                            .flex()
                            .items_center()
                            .justify_center()
                            .cursor(gui::CursorStyle::PointingHand)
                            .tooltip(toolkit::widgets::text_tip(label, theme.tip_colors()))
                            .on_click(choice_click(cx, "wpack-" + std::string(project::wallpaper_pack_name(p.pack)), false));
    if (p.pack == WallpaperPack::star) chip.child(toolkit::icon(Icon::Star, on ? theme.accent : theme.text, 14));
    else chip.child(gui::text(label).text_size(10).text_color(theme.text));
    row.child(std::move(chip));
  }
  return row;
}

gui::Element wallpaper_grid(EditorView& v, const EditorTheme& theme, Cx& cx) {
  if (v.inspector_state->wallpaper_tab == WallpaperPack::unsplash) return backgrounds::photo_panel(v, theme, cx);
  if (v.inspector_state->wallpaper_tab == WallpaperPack::macos) return backgrounds::desktop_grid(v, theme, cx);
  const project::BackgroundStyle* style = v.project ? &v.project->edit.bg : nullptr;
  const bool chosen_here =
      style && style->fill == BackgroundFill::wallpaper && style->wallpaper_pack == v.inspector_state->wallpaper_tab;
  const std::optional<std::string> current = chosen_here ? style->wallpaper_key : std::nullopt;
  gui::Element grid = gui::div().id("bg-wallpapers").flex_row().flex_wrap().w_full().gap(8);
  for (const project::BuiltinWallpaper& w : project::builtin_wallpapers(v.inspector_state->wallpaper_tab)) {
    std::string id =
        "wp-" + std::string(project::wallpaper_pack_name(v.inspector_state->wallpaper_tab)) + "-" + std::string(w.key);
    const bool selected = current == w.key;
    grid.child(picture_tile(id, thumbnail(v.inspector_state->wallpaper_tab, w.key, w.color, w.color2, w.style),
                            selected, false, theme, choice_click(cx, id)));
  }
  return grid;
}

gui::Element gradient_grid(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const project::BackgroundStyle* style = v.project ? &v.project->edit.bg : nullptr;
  gui::Element grid = gui::div().id("bg-gradients").flex_row().flex_wrap().w_full().gap(8);
  for (std::size_t i = 0; i < kGradients.size(); ++i) {
    const auto& [c1, c2] = kGradients[i];
    const std::string id = "grad-" + std::to_string(i);
    const bool selected = style && same_colour(style->color, c1) && same_colour(style->color2, c2);
    // Painted as the stage paints a gradient fill: the two colours' mesh.
    Image picture = thumbnail("gradient:" + std::to_string(i), [&] { return mesh_gradient::two_color_mesh(c1, c2, kThumbWidth, kThumbHeight); });
    grid.child(picture_tile(id, std::move(picture), selected, controls::has_focus(v, chip_focus(id)), theme,
                            choice_click(cx, id)));
  }
  return grid;
}

gui::Element fit_section(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const auto fit = v.project ? v.project->edit.bg.image_fit : project::ImageFit::cover;
  gui::Element row = gui::div().flex_row().w_full().gap(4);
  for (const FitChip& f : kFitChips) {
    const bool on = fit == f.fit;
    const bool focused = controls::has_focus(v, chip_focus(f.id));
    row.child(share_chip(f.id, on, focused, 8, manager::t(f.hint),
                         gui::text(manager::t(f.label)).text_size(11).text_color(theme.text), theme, cx));
  }
  return gui::div()
      .id("bg-fit")
      .flex_col()
      .w_full()
      .gap(6)
      .child(controls::section_title(manager::t("editor-bg-fit"), theme))
      .child(std::move(row));
}

}  // namespace pivra::editor::background

namespace pivra::editor {

project::WallpaperPack EditorView::wallpaper_tab() const { return inspector_state->wallpaper_tab; }
void EditorView::show_wallpaper_pack(project::WallpaperPack pack) { inspector_state->wallpaper_tab = pack; }

}  // namespace pivra::editor
