#pragma once
// The editor's stage: the produced frame at the playhead, drawn by the
// export's own compositor at the stage's size so that the preview and the
// exported movie agree, with the elements the pointer works on (the card,
// its shadow, the cursor, the click pulse, the camera bubble, the crop
// handles) laid over it where the export's layout puts them.
//
// geometry.cpp  the canvas on screen and the placements inside it
// stage.cpp     the element tree
// picture.cpp   the composed picture, the next frame composed ahead
// card.cpp      the card with its editing surface
// broll.cpp     the b-roll inserts as the file shows them
// cursor.cpp    where the cursor and the click pulse sit
// pointer.cpp   the pointer handlers (pan, wheel, crop, camera, scroll bars)
// aspect_menu.cpp  the canvas aspect presets, glyphs and menu tiles

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QImage;

#include "gui/app.h"
#include "gui/element.h"
#include "gui/frame_presenter.h"
#include "gui/style.h"
#include "media/export/compositor.h"
#include "model/project/edit_decision.h"
#include "render/overlay_marks.h"
#include "render/scene.h"
#include "store/keystroke.h"
#include "store/manifest.h"
#include "ui/editor/theme.h"
#include "ui/editor/view_types.h"
#include "ui/preview/frame_pool.h"

namespace pivra::editor {
struct EditorView;
using Cx = gui::Context<EditorView>;
}

namespace pivra::editor::stage {

using Rect = layout::Rect;

// clamp(v, lo, hi) with the two bounds put in order first (a bound worked
// out from sizes can pass the other); a value that is not a number gives
// the lower bound.
float clamp_ordered(float v, float lo, float hi);

// ---------------------------------------------------------------- geometry

struct Inputs {
  const project::EditDecision* edit = nullptr;
  std::uint64_t time_ms = 0;  // the playhead: the edit's time
  bool fit = true;
  float canvas_zoom = 1;
  gui::Size natural;   // the recording in screen points; a side of 1 or less: unknown
  gui::Size view;      // the stage area as laid out
  gui::Size measured;  // as the well's last layout measured it (0 x 0: not yet)
  std::uint32_t source_w = 0, source_h = 0;
  store::CaptureRect capture{};
  bool camera_on = false;
  bool crop_mode = false;
  std::uint32_t output_w = 0;  // the produced video's width; 0: unknown
  float device_scale = 1;      // the window's device pixels a point (2 on a 200 % screen)
};

struct Geometry {
  gui::Size view;          // the stage area used (laid out or measured)
  float margin = 0;        // around the canvas, where the card's shadow falls
  float canvas_w = 0, canvas_h = 0;
  float shadow = 0, radius = 0;
  Rect video;              // the flat card, canvas coordinates
  float bezel_top = 0, bezel_side = 0;
  project::DeviceFrame frame_kind = project::DeviceFrame::none;
  gui::Point frame_origin;
  Rect screen;             // after the camera layout and the 3D placement
  float screen_alpha = 1;
  Rect camera;
  float camera_alpha = 0;
  float card_w = 1, card_h = 1;
  std::uint8_t adjacent_side = 4;  // camera 0 left, 1 right, 2 above, 3 below; 4 apart
  bool tilted = false;
  bool rounded = false;
  bool screen_visible = false;
  bool camera_visible = false;
  bool camera_full = false;
  Rect uv;                 // of the source shown on the card
  float image_w = 1, image_h = 1, image_x = 0, image_y = 0;
  zoom::ZoomViewport zoom;
  transform3d::Transform3dPose pose;
  std::optional<gui::BoxShadow> card_shadow;
  bool overflow_x = false, overflow_y = false;
  std::int32_t zoom_percent = 100;
  // Points of the stage per pixel of the produced video: the stage draws
  // the file smaller, and what the file sizes in its pixels by as much.
  float pixel_scale = 1;
  // The window's device pixels a point. The picture is composed in them,
  // so that a scaled screen shows it as sharp as the file and not enlarged.
  float device_scale = 1;
  // The export frame the compositor draws: the canvas with the margin.
  float picture_w() const { return canvas_w + 2 * margin; }
  float picture_h() const { return canvas_h + 2 * margin; }
  // That frame in device pixels (its whole points times the device scale),
  // and device pixels per pixel of the produced video.
  std::uint32_t picture_pixels_w = 0, picture_pixels_h = 0;
  float device_pixel_scale = 1;
};

// The edit the stage shows: in crop mode without zoom and crop, so that the
// whole frame is there to crop.
const project::EditDecision& shown_edit(const project::EditDecision& edit, bool crop_mode,
                                        std::optional<project::EditDecision>& scratch);
// The edit with the text being typed into an overlay in place of its own,
// so that the picture shows it as it is typed.
const project::EditDecision& typed_edit(const project::EditDecision& edit, std::optional<std::size_t> overlay,
                                        const std::optional<std::string>& text,
                                        std::optional<project::EditDecision>& scratch);
Geometry compute_geometry(const Inputs& in);

// An invisible element over its parent that hands its laid-out bounds to
// `store` under `lock` (the handlers read them between frames).
gui::Element bounds_probe(std::shared_ptr<std::mutex> lock, std::function<void(gui::Bounds)> store);

// A tilted card as the compositor draws it: its four corners (top-left,
// top-right, bottom-right, bottom-left) as fractions of the flat card, the
// picture blended between them along both sides.
struct CardTilt {
  std::array<gui::Point, 4> corners;
  // Where a fraction of the flat card shows, as a fraction of the flat card.
  gui::Point shown(gui::Point fraction) const;
  // The fraction of the flat card that shows at a point (a fraction of the
  // flat card, possibly off the card); none where the plane shows nothing.
  std::optional<gui::Point> fraction_at(gui::Point at) const;
};
// The card's tilt at g's pose; none on a flat card.
std::optional<CardTilt> card_tilt(const Geometry& g);

// A point of the source frame (fractions) as a fraction of the card, through
// the uv window and, on a tilted card, the projection of its corners.
gui::Point card_point(const Geometry& g, gui::Point source);
// The card element: its bounds are what the pointer's card fractions are
// measured against; the cursor and the click pulse on it.
gui::Element render_card(EditorView& v, const Geometry& g, const project::EditDecision& edit,
                         const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- cursor and pulse

// The preview cursor's box: its size (edit_range::cursor_size_px, as the
// export draws it) and the hotspot inside it by kind.
struct CursorBox {
  float size = 22;
  gui::Point hotspot;
};
CursorBox cursor_box(project::CursorKind kind, float scale);

// The click pulse at progress p of strength s: the ring's and the dot's
// diameters and opacities.
struct Pulse {
  float ring = 22, ring_opacity = 1;
  float dot = 10, dot_opacity = 0.55f;
};
Pulse click_pulse(float progress, float strength);

// Where the cursor and a click stand at recording time t, as fractions of
// the source frame (the scene's own rules: idle hiding, smoothing, 550 ms).
struct Pointer {
  std::optional<gui::Point> cursor;
  std::optional<gui::Point> click;
  float click_progress = 0;
};
Pointer pointer_at(std::span<const scene::NormalizedSample> path, std::span<const scene::NormalizedSample> clicks,
                   std::uint64_t t, const project::CursorStyle& style);

// ---------------------------------------------------------------- the picture

// What a baked background was baked from: the style's inputs to the bake
// and the size.
struct BackgroundKey {
  project::BackgroundStyle inputs;
  std::uint32_t width = 0, height = 0;
  bool operator==(const BackgroundKey&) const = default;
};

// The composed frame of the stage, kept while nothing it shows changes.
// While playing, the next frame is composed ahead on a thread of its own
// ("pivra-stage") as soon as it has been decoded, so that when its time
// comes the UI thread finds it done: compose() with the inputs given to
// compose_ahead() takes that picture (waiting for it when it is not quite
// done) rather than composing again.
class Picture {
 public:
  Picture();
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Holds a baked background (gradient, wallpaper, picture file) as the
  // compositor's texture; false when no compositor can be had.
  bool set_background(BackgroundKey key, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
  // What the background held was baked from; none before the first.
  const std::optional<BackgroundKey>& background_key() const { return background_of_; }
  bool holds_background() const { return has_background_; }
  // The composed pictures' device pixels a point (QImage::devicePixelRatio),
  // what the window draws them at; another ratio lets go of the kept frames.
  void set_device_ratio(float ratio);
  // Holds the marks picture (OverlayMarks': text, pen strokes, steps) for
  // the composes that follow; false when no compositor can be had.
  bool set_marks(const RgbaImage& marks);
  // The compositor's frame for `uniforms` with these inputs (the held
  // background when `use_background`), or none when no compositor can be had.
  Image compose(const scene::Uniforms& uniforms, const Image& screen, const Image& camera, std::uint32_t width,
                std::uint32_t height, bool use_background);
  // Starts composing that frame off the UI thread; a newer request takes
  // the place of one not yet started. What the background and the marks
  // hold then is what it draws. `then` is handed the picture on the worker
  // as soon as it is composed.
  using Then = std::function<void(const Image&)>;
  void compose_ahead(const scene::Uniforms& uniforms, const Image& screen, const Image& camera, std::uint32_t width,
                     std::uint32_t height, bool use_background, Then then = nullptr);
  // The blend of two frames as the export draws a transition: each composed
  // with its own parameter block (the camera picture shared), then mixed.
  Image compose_blend(const scene::Uniforms& a_uniforms, const Image& a_screen, const scene::Uniforms& b_uniforms,
                      const Image& b_screen, const Image& camera, const compositor::MixUniforms& mix,
                      std::uint32_t width, std::uint32_t height, bool use_background);
  // The last composed frame compose() returned, and whether it was a blend.
  const Image& last() const { return kept_.picture; }
  bool blended() const { return kept_.blend.has_value(); }
  // Composes done (not those answered from a kept frame), ahead ones included.
  std::uint64_t composed() const { return composed_.load(); }
  // Of them, those composed ahead that a compose() took.
  std::uint64_t taken_ahead() const { return taken_ahead_; }
  // The id of the screen picture the last compose drew (0: none).
  std::uint64_t screen_id() const { return kept_.screen ? kept_.screen->id : 0; }

 private:
  // A composed frame and what it was composed from.
  struct Composed {
    scene::Uniforms uniforms{};
    Image screen, camera, partner;
    std::uint32_t width = 0, height = 0;
    bool background = false;
    // A blend's second frame and its mix.
    std::optional<std::pair<scene::Uniforms, compositor::MixUniforms>> blend;
    Image picture;
    bool same_inputs(const Composed& asked) const;
    // Composed, from the inputs asked for.
    bool holds(const Composed& asked) const { return picture && same_inputs(asked); }
  };
  struct Worker;
  struct Turn;

  bool open();
  // The preview's picture lent to the compositor (not copied: the shared image keeps it).
  void lend(media::Picture& into, const Image& from, Image& held);
  // `ahead`: on the worker, which draws alone (the pool's threads are for what waits).
  bool draw(const media::Picture& target, const scene::Uniforms& uniforms, const media::Picture* screen,
            bool use_background, bool ahead);
  Image read_out(const media::Picture& target, std::uint32_t width, std::uint32_t height);
  bool ensure_target(std::unique_ptr<media::Picture>& target, std::uint32_t width, std::uint32_t height);
  // The frame composed, under `mutex_`.
  Image compose_locked(const Composed& asked, bool ahead);
  // The kept frames let go: something every frame draws changed.
  void forget_locked();
  // The compositor left free for the other thread.
  void leave_locked();

  // Everything below is the compositor's state, used by whichever thread
  // holds `mutex_` (the UI thread or the worker), and the frame composed ahead.
  std::mutex mutex_;
  std::unique_ptr<media::Compositor> compositor_;
  std::atomic<bool> failed_{false};
  std::unique_ptr<media::Picture> screen_, camera_, target_, background_;
  // The incoming clip's screen and the two frames a blend mixes.
  std::unique_ptr<media::Picture> partner_, target_a_, target_b_;
  std::optional<BackgroundKey> background_of_;
  bool has_background_ = false;
  std::unique_ptr<media::Picture> marks_;
  // What the compositor's pictures are lent from.
  Image screen_src_, camera_src_, partner_src_;
  std::optional<Composed> ahead_;
  // The buffers composed frames are read into, handed back as pictures are let go.
  std::shared_ptr<preview::FramePool> pictures_ = std::make_shared<preview::FramePool>();
  std::atomic<std::uint64_t> composed_{0};
  std::atomic<float> device_ratio_{1};
  std::unique_ptr<Worker> worker_;
  // The UI thread's alone: what compose() returned last.
  Composed kept_;
  std::uint64_t taken_ahead_ = 0;
};

// What the stage keeps between frames: the picture, the background bake in
// flight, and the clicks of the recording in the scene's form.
struct State {
  Picture picture;
  // The text, pen strokes and steps the picture shows, drawn once per change.
  scene::OverlayMarks marks;
  // The playhead the picture was last composed at: the moment the stage shows.
  std::optional<std::uint64_t> picture_playhead_ms;
  // The background the stage shows now, and the one being baked (one at a time).
  std::optional<BackgroundKey> background_wanted, background_baking;
  std::uint64_t backgrounds_baked = 0;
  // The clicks as fractions of the capture rectangle: worked out again for
  // other interactions (their version) or another rectangle.
  struct ClicksOf {
    std::uint64_t version = 0;
    store::CaptureRect capture;
    bool operator==(const ClicksOf&) const = default;
  };
  std::optional<ClicksOf> clicks_of;
  std::vector<scene::NormalizedSample> clicks;
  // The scale at which the fitted canvas shows the recording (the canvas toolbar's percentage).
  float fit_scale = 1;
  // Where the last layout put the viewport (window coordinates, under the
  // view's geometry lock) and the canvas in it: what a wheel zoom keeps in place.
  gui::Bounds viewport;
  gui::Size canvas_size;
  bool canvas_scrolls = false;
  // The whole recording as the last layout drew it, its zoom included (0 x 0: not shown).
  gui::Size screen_drawn;
  // The two clips' frames of the transition at the playhead (blend.h).
  std::shared_ptr<struct BlendFeed> blend;
  // The b-roll inserts' media and pictures (broll.h).
  std::shared_ptr<struct BrollState> broll;
  std::uint64_t blend_generation = 0;
  // The window's presenter, which puts the played pictures on it at their
  // moments past its frames (none where the window system has no way to):
  // the window's, taken at the first played frame placed.
  std::weak_ptr<gui::FramePresenter> presenter;
  std::uint64_t picture_key = 0;  // the picture's paint key in the last frame built
};

// The size the stage bakes its background at for a picture of w x h: that
// size, scaled down to 2560 on its longer side (the compositor stretches it).
std::pair<std::uint32_t, std::uint32_t> background_bake_size(std::uint32_t w, std::uint32_t h);
// Keeps the stage's background current for `style` at a picture of w x h
// (stage/background.cpp): a fill the compositor cannot draw from its colours
// is baked off the UI thread by the export's own bake, one at a time, the
// previous picture shown meanwhile. True when the compose has a background
// to draw.
// Whether the fill is a picture baked for the stage (a gradient, a wallpaper, an image).
bool baked_fill(project::BackgroundFill fill);
bool refresh_background(EditorView& v, const project::BackgroundStyle& style, std::uint32_t w, std::uint32_t h,
                        Cx& cx);

// ---------------------------------------------------------------- pointer

// What a crop handle moves (the handle table's drag kinds).
enum class CropEdge : std::uint8_t { top, bottom, right, left, top_left, top_right, bottom_right, bottom_left, none };

// The stage's pointer gestures under way.
struct Interaction {
  struct Pan {
    gui::Point pointer, scroll;
  };
  struct Thumb {
    float pointer = 0, scroll = 0;
  };
  struct Crop {
    CropEdge edge = CropEdge::none;
    project::SourceCrop start;
    gui::Size frame{8, 8};
    gui::Point pointer;
  };
  struct Camera {
    std::optional<std::size_t> clip;
    gui::Point pointer;
    gui::Point offset;  // canvas fractions
    gui::Size canvas{1, 1};
  };
  std::optional<Pan> pan;
  std::optional<Thumb> h_thumb, v_thumb;
  std::optional<Crop> crop;
  std::optional<Camera> camera;
  bool focused = false;  // the stage was clicked last: the wheel scrolls it
};

// The crop after dragging `edge` by (dx, dy) fractions of the frame, each
// side in 0..0.92 and each pair at most 0.92 in the proportions it had.
project::SourceCrop dragged_crop(const project::SourceCrop& start, CropEdge edge, float dx, float dy);

void begin_pan(EditorView& v, gui::Point pointer);
void pan_to(EditorView& v, gui::Point pointer);
void begin_crop_drag(EditorView& v, CropEdge edge, gui::Size card, gui::Point pointer);
void crop_drag_to(EditorView& v, gui::Point pointer);
// True when a crop drag ended (the undo step committed, the edit saved).
bool end_crop_drag(EditorView& v);
void reset_crop(EditorView& v);
void finish_crop(EditorView& v);
// `frame` is the export frame the bubble is placed on (the picture), `centre`
// the bubble's centre there as fractions, the start when its clip has no
// offset of its own.
void begin_camera_drag(EditorView& v, gui::Point pointer, gui::Size frame, gui::Point centre);
void camera_drag_to(EditorView& v, gui::Point pointer);
bool end_camera_drag(EditorView& v);
// The scroll after the canvas (c, scrolled by `scroll` when it `scrolls`,
// else centred in the viewport of size `view`) grows by `ratio` about the
// viewport point `pointer`: the canvas point under the pointer stays there,
// within the new scrollable range.
gui::Point anchored_scroll(gui::Size canvas, gui::Size view, bool scrolls, gui::Point scroll, gui::Point pointer,
                           float ratio);
// The wheel over the well: true when it scrolled (or tried to) the stage.
bool scroll_by(EditorView& v, gui::Point delta, bool overflowing);
// A press on a scroll bar's track: the stage scrolled on that axis to the
// fraction of its content that the press is of the viewport (`start` and
// `length` the viewport's on that axis, in window points).
void jump_scroll(EditorView& v, bool vertical, float pointer, float start, float length);
// A press on a b-roll insert: that segment selected, its tab, the playhead at its start.
void press_broll_tile(EditorView& v, std::size_t index, Cx& cx);

// ---------------------------------------------------------------- keystrokes (keystroke_hud.cpp)

// The keystroke overlay at recording time `t_ms` where the export draws it
// on the composed frame, in canvas coordinates; none while it shows nothing.
// The keystroke overlay last drawn: kept while the HUD stands still, so
// that a frame whose caps did not change neither draws nor repaints them.
struct HudPicture {
  std::optional<store::KeystrokeHudState> still;  // none: the picture of a moving HUD
  store::KeystrokeStyle style;
  bool captions_visible = false;
  float frame_width = 0, frame_height = 0, pixel_scale = 1, device_scale = 1;
  float x = 0, y = 0;
  std::shared_ptr<const QImage> image;
  std::uint64_t key = 0;  // counts the pictures drawn
  // The recording's key presses, sorted once for the events they come from
  // (a frame's HUD is a lookup in them, not a sort of every event).
  keystroke::KeyPresses presses{std::span<const store::CaptureEvent>{}};
  std::optional<std::uint64_t> presses_of;  // the version of the interactions they are of
};

std::optional<gui::Element> keystroke_layer(const EditorView& v, const project::EditDecision& edit, std::uint64_t t_ms,
                                            const Geometry& g);

// ---------------------------------------------------------------- captions (captions.cpp)

// The caption under the playhead as the export burns it in, over the
// picture in canvas coordinates; none while no caption shows.
std::optional<gui::Element> caption_layer(const EditorView& v, const project::EditDecision& edit, const Geometry& g);

// ---------------------------------------------------------------- aspect presets

enum class AspectGlyph : std::uint8_t { original, widescreen, portrait, square, classic, tall, phone, tablet, tv };

struct AspectPreset {
  const char* hint_key = nullptr;  // only the six common ratios have one
  const char* element_id;
  const char* label_key;
  AspectGlyph glyph;
  project::CanvasAspect aspect;
};
// Rows 0..5 the common ratios, 6..14 the platform presets.
extern const std::array<AspectPreset, 15> kAspectPresets;

const AspectPreset* aspect_preset_for_key(std::string_view label_key);
// The label key the toolbar shows and the menu highlights.
const char* current_aspect_key(const project::BackgroundStyle& bg);
AspectGlyph current_aspect_glyph(const project::BackgroundStyle& bg);
// The glyph's rectangle in a box of a x b (each at least 6): width, height, corner radius.
std::array<float, 3> aspect_glyph_shape(AspectGlyph glyph, float a, float b);
// The canvas toolbar's scale percentage: the fitted scale while fitting,
// else the chosen one, within 30..200 %.
int canvas_scale_percent(bool fit, float fit_scale, float canvas_scale);
// A pick: the aspect and its label stored, the menu closed, the edit saved.
void pick_aspect(EditorView& v, const AspectPreset& preset);

gui::Element aspect_glyph(AspectGlyph glyph, gui::Rgba color, float w, float h);
gui::Element aspect_menu(EditorView& v, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor::stage
