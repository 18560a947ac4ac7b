#pragma once
// The icon catalogue: every pictogram the windows draw (toolbar buttons,
// chips, inspector rows, menu items) is one kind of `Icon`, shown from an
// SVG document compiled into the program or, for five kinds, painted as
// line work (glyphs.h). Nothing here reads files or keeps state.

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/resources.h"
#include "ui/toolkit/icon_data.h"

namespace pivra::toolkit {

// In declaration order; the numbers are stable (the windows store none of
// them, but tables elsewhere index by them).
// clang-format off
#define PIVRA_ICON_KINDS(ICON) \
  /*   0 */ ICON(X) ICON(Eye) ICON(EyeSlash) ICON(Monitor) ICON(AppWindow) ICON(Crop) ICON(DeviceMobile) ICON(CaretDown) ICON(SpeakerHigh) ICON(SpeakerSlash) \
  /*  10 */ ICON(Microphone) ICON(MicrophoneSlash) ICON(VideoCamera) ICON(VideoCameraSlash) ICON(SlidersHorizontal) ICON(Record) ICON(Pause) ICON(Stop) ICON(Play) ICON(Warning) \
  /*  20 */ ICON(Check) ICON(Circle) ICON(Ellipse) ICON(PencilSimple) ICON(Folder) ICON(ChatCircle) ICON(House) ICON(Trash) ICON(ArrowLeft) ICON(ArrowUUpLeft) \
  /*  30 */ ICON(ArrowUUpRight) ICON(SkipBack) ICON(SkipForward) ICON(DownloadSimple) ICON(Lock) ICON(LockOpen) ICON(ArrowsClockwise) ICON(Repeat) ICON(CaretLeft) ICON(CaretRight) \
  /*  40 */ ICON(CaretUp) ICON(Image) ICON(Scan) ICON(Cursor) ICON(ClosedCaptioning) ICON(Keyboard) ICON(CursorFill) ICON(MusicNote) ICON(MusicNoteSlash) ICON(Magnet) \
  /*  50 */ ICON(Scissors) ICON(SplitDropBefore) ICON(SplitKeep) ICON(SplitDropAfter) ICON(Scrub) ICON(CircleHalf) ICON(ArrowsOutLineHorizontal) ICON(FilmStrip) ICON(MagnifyingGlass) ICON(Lightning) \
  /*  60 */ ICON(Crosshair) ICON(Hand) ICON(Plus) ICON(Gear) ICON(Compass) ICON(UploadSimple) ICON(DotsThree) ICON(List) ICON(Star) ICON(ArrowClockwise) \
  /*  70 */ ICON(CornersOut) ICON(ArrowsOutLineVertical) ICON(Gradient) ICON(Stack) ICON(SortAscending) ICON(Sidebar) ICON(RoundedCorner) ICON(ShadowLine) ICON(Blur) ICON(Drop) \
  /*  80 */ ICON(Flag) ICON(ArrowUpRight) ICON(Square) ICON(BoundingBox) ICON(Hexagon) ICON(SquaresFour) ICON(TextT) ICON(Highlighter) ICON(NumberCircleOne) ICON(Smiley) \
  /*  90 */ ICON(Users) ICON(Sparkle) ICON(Waveform) ICON(CursorText) ICON(HandPointing) ICON(HandGrabbing) ICON(Copy) ICON(MagicWand) ICON(Camera) ICON(Cube) \
  /* 100 */ ICON(Clock) ICON(ArrowDown) ICON(PushPin) ICON(Flashlight) ICON(Share) ICON(AlignLeft) ICON(AlignCenterHorizontal) ICON(AlignRight) ICON(AlignTop) ICON(AlignCenterVertical) \
  /* 110 */ ICON(AlignBottom) ICON(SquareSplitHorizontal) ICON(SquareSplitVertical) ICON(Globe) ICON(Stamp) ICON(Magnifier) ICON(DeviceTablet) ICON(AndroidLogo) ICON(Laptop) ICON(SelectionPlus) \
  /* 120 */ ICON(VideoCameraAlt) ICON(VideoCameraSlashAlt)
// clang-format on

enum class Icon : std::uint8_t {
#define PIVRA_ICON_ENUM(name) name,
  PIVRA_ICON_KINDS(PIVRA_ICON_ENUM)
#undef PIVRA_ICON_ENUM
};

inline constexpr std::size_t kIconCount = 122;

// Every kind, in declaration order.
std::span<const Icon> all_icons();
// The kind's name as declared ("ArrowUUpLeft").
std::string_view icon_name(Icon kind);

// Where a kind's picture comes from. Both SVG forms are drawn alike; the
// form only records which set the document belongs to.
struct IconSource {
  enum class Form : std::uint8_t { Phosphor, Remix, Painted };
  Form form = Form::Painted;
  std::string_view path;  // the asset path; empty when painted
  friend bool operator==(const IconSource&, const IconSource&) = default;
};

// Total over the kinds: "icons/phosphor/" + the name in kebab case + ".svg",
// except the five painted kinds, the two Remix kinds and three kinds that
// share another kind's picture.
IconSource icon_source(Icon kind);

// The embedded document at exactly `path` (byte for byte), or nothing.
std::optional<std::string_view> asset_bytes(std::string_view path);

// The asset source registered with the UI framework: lookups in the embedded
// table, without copying and without files.
class IconAssets {
 public:
  // Found: the document's bytes, borrowed from the static table.
  static std::optional<std::string_view> load(std::string_view path) { return asset_bytes(path); }
  // No listing: always empty.
  static std::vector<std::string_view> list(std::string_view prefix);
  // For gui::set_asset_source.
  static gui::AssetSource source();
};

// The element that shows `kind` at `size` × `size` logical pixels in `color`:
// an SVG element tinted with the colour, or a canvas painting the glyph.
gui::Element icon(Icon kind, gui::Rgba color, float size);

// Black on transparent picture of `size` × `size` pixels (at least 1) for
// native menus that tint template images; nothing for painted kinds or on failure.
std::optional<QImage> template_image(Icon kind, std::uint32_t size);

// The licence texts of the two icon sets, for the about window.
using IconSetLicence = icon_data::Licence;
std::span<const IconSetLicence> icon_set_licences();

}  // namespace pivra::toolkit
