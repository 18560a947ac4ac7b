#pragma once
// The media inspectors of the editor, one file each: the Cursor tab
// (cursor.cpp), the panel of the selected zoom segment at the top of the
// Zoom tab (zoom_segment.cpp), the B-roll tab (broll.cpp) with its
// placement rows (media_transform.cpp), and the Overlay and Mask tabs
// (overlay_mask.cpp), and the library of the B-roll tab (library.cpp). Beside the builders, the arithmetic their controls
// share with the keyboard's nudges, declared here so that it is one rule
// for both and can be checked without a window.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "model/project/edit_decision.h"
#include "ui/editor/panels.h"
#include "ui/toolkit/handlers.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/thumbnails.h"

namespace pivra::editor {

// ---------------------------------------------------------------- cursor

namespace cursor_values {
// The size is the cursor's factor, as in the settings: the slider and the
// typed box set 0.5-3x (edit_range::kCursorSliderScale).
float size_fraction(float scale);
// The scale at track fraction f: hundredths from 0.5 to 3.
float scale_at(float f);
// A typed factor kept in the slider's range; `held` where it is not a number.
float typed_scale(double typed, float held);
// "1.50x": the held factor (the default style's 4 shows as it is, the slider at its end).
std::string size_text(float scale);
// The click zoom at track fraction f: hundredths, an exact half away from zero.
float click_zoom_at(float f);
// "35%": an exact half goes to the even neighbour (12.5 shows as 12).
std::string click_zoom_text(float click_zoom);

inline constexpr std::array<const char*, 7> kPalette = {"#000000", "#FFFFFF", "#F5C518", "#FF6B9D",
                                                        "#34C759", "#32ADE6", "#8B7CF6"};
// How a swatch's ring is drawn.
enum class Mark : std::uint8_t { Focus, Dark, White, Plain };
Mark swatch_mark(std::string_view colour, std::size_t swatch, bool focused);
// The custom-colour button: Plain while the colour is one of the palette's, White otherwise.
Mark custom_mark(std::string_view colour, bool focused);
}  // namespace cursor_values

// One shape tile of the Cursor tab.
struct CursorOption {
  project::CursorKind kind;
  std::string_view id;       // "ck-Arrow"
  std::string_view command;  // the "kind" the "cursor_set" command is sent
  toolkit::Icon icon;
  std::string_view label;    // message id
};
// Arrow, Text, Hand in the first row; Open Hand, Closed Hand, Crosshair in the second.
extern const std::array<CursorOption, 6> kCursorOptions;
// The kind a tile shows as selected: the system pointer is the arrow.
project::CursorKind tile_kind(project::CursorKind stored);
gui::Element render_cursor_tiles(const EditorView& v, std::span<const CursorOption> options, project::CursorKind current,
                                 const EditorTheme& theme, Cx& cx);
gui::Element render_cursor_inspector(EditorView& v, const FrameInputs& in, Cx& cx);

// ---------------------------------------------------------------- zoom segment

namespace zoom_values {
// The hold of zoom i: its length without the ramps, the longest it can
// take before the next zoom (or the timeline's end) and that limit.
struct Hold {
  std::uint64_t hold_ms = 0;
  std::uint64_t longest_ms = 0;
  std::uint64_t upper_ms = 0;    // max(end, the next zoom's start or the timeline's end)
  std::uint64_t ramps_ms = 0;
};
Hold hold_of(const std::vector<project::ZoomSegment>& zooms, std::size_t i, std::uint64_t duration_ms);
float hold_fraction(const Hold& h);
// The end a hold at track fraction f gives: at least 400 ms after the
// start, never past the limit.
std::uint64_t end_for_hold(const project::ZoomSegment& z, const Hold& h, std::uint64_t hold_ms);
// The factor at track fraction f: hundredths from 1 to 2.
double scale_at(float f);
// "1.50x".
std::string scale_text(double scale);
}  // namespace zoom_values

// The zoom segment's panel when one is selected; none otherwise.
std::optional<gui::Element> render_zoom_segment_panel(EditorView& v, const EditorTheme& theme, Cx& cx);
// The Zoom tab's body while its automatic-zoom sections are not drawn here:
// the segment's panel alone.
gui::Element render_zoom_tab(EditorView& v, const FrameInputs& in, Cx& cx);

// ---------------------------------------------------------------- b-roll

// One placement row of a b-roll insert: its value as a track fraction and
// back, and its value text.
struct BrollRow {
  std::string_view id;     // the track: "broll-pos-x" .. "broll-opacity", "broll-vol"
  std::string_view label;  // message id of the icon's tooltip
  toolkit::Icon icon;
  float (*fraction)(const broll::BrollSegment& b);
  void (*set)(broll::BrollSegment& b, float f);
  std::string (*text)(const broll::BrollSegment& b);
  // The position rows step through the toolkit's b-roll position stepper.
  std::optional<toolkit::widgets::BrollAxis> axis = std::nullopt;
};
extern const std::array<BrollRow, 5> kBrollTransformRows;
extern const BrollRow kBrollVolumeRow;
// A row as the B-roll tab draws it: icon cell, track, minus, value, plus.
gui::Element render_broll_row(std::size_t index, const broll::BrollSegment& b, const BrollRow& row,
                              const EditorTheme& theme, Cx& cx);
// The five placement rows and the fit chips, appended to `column`.
gui::Element render_media_transform_panel(gui::Element column, std::size_t index, const broll::BrollSegment& b,
                                          const EditorTheme& theme, Cx& cx);
gui::Element render_broll_inspector(EditorView& v, std::size_t index, const EditorTheme& theme, Cx& cx);
gui::Element render_broll_tab(EditorView& v, const FrameInputs& in, Cx& cx);

// ---------------------------------------------------------------- overlays and covers

// The Overlay tab (`covers` false) and the Mask tab (true).
gui::Element render_mask_inspector(EditorView& v, const FrameInputs& in, bool covers, Cx& cx);
gui::Element render_overlay_tab(EditorView& v, const FrameInputs& in, Cx& cx);
gui::Element render_mask_tab(EditorView& v, const FrameInputs& in, Cx& cx);
// An emoji picked in the Overlay tab: into the selected text overlay, else
// into a text overlay added at the playhead, and into no other overlay.
void apply_emoji(EditorView& v, const std::string& emoji, Cx& cx);

// ---------------------------------------------------------------- media pictures (thumbnails.cpp)

inline constexpr std::uint32_t kThumbnailWidth = 236, kThumbnailHeight = 144;
// The picture of a media file covering 236 × 144, its middle kept.
std::expected<Image, toolkit::ThumbnailError> load_thumbnail(const std::filesystem::path& path,
                                                             std::uint64_t pixel_cap = toolkit::kThumbnailPixelCap);
// Where a video asset's poster frame is kept.
std::filesystem::path poster_path(const std::filesystem::path& bundle, std::uint64_t asset_id);
// The asset's picture when it has been read; the first ask starts reading
// it (a refused picture is told once, in a toast) and gives none.
Image asset_thumbnail(EditorView& v, const asset::Asset& a, Cx& cx);

// ---------------------------------------------------------------- the library (library.cpp)

// The assets whose name holds `filter` (any case; blank: all), in `sort`'s order.
std::vector<const asset::Asset*> library_items(const asset::AssetLibrary& library, std::string_view filter,
                                               LibrarySort sort);
// The library: filter, import, order, the tiles or the empty text.
gui::Element render_library(EditorView& v, const EditorTheme& theme, Cx& cx);

// "Full length 01:15.25".
std::string full_length_text(std::uint64_t duration_ms);

}  // namespace pivra::editor
