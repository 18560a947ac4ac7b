#pragma once
// The compositor's per-frame parameter blocks, byte for byte as the shader
// reads them (std140): the 800-byte composite block, four-float vectors on
// 16-byte boundaries, up to eight annotation overlays of 64 bytes each, and
// the 16-byte block of the transition mix pass. The scene evaluation fills
// the first; the native engines copy both to the GPU as they are.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pivra::compositor {

struct Vec4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
  bool operator==(const Vec4&) const = default;
};

struct Overlay {
  Vec4 geo;
  Vec4 look;
  Vec4 color;
  std::int32_t shape = 0;
  std::int32_t mode = 0;
  std::int32_t p0 = 0;
  std::int32_t p1 = 0;
  bool operator==(const Overlay&) const = default;
};

inline constexpr std::size_t kMaxOverlays = 8;

// Overlay modes the program draws (Overlay::mode): 0 fill, 1 spotlight,
// 2 outline, 3 arrow, 4 mosaic, 5 blur, 6 highlighter, and these two:
// - the lens: the screen under the shape enlarged p0 / 1000 times about its
//   centre, with a ring of the colour (look.w wide) when p1 is 1;
// - a mark drawn on the processor (text, pen strokes, numbered steps): the
//   shape's box of whole pixels shows rows p0 .. of the marks picture
//   (premultiplied), when p1 is 1 (the marks picture holds it).
inline constexpr std::int32_t kOverlayLens = 7;
inline constexpr std::int32_t kOverlayMark = 8;

struct Uniforms {
  float out_size[2] = {0, 0};
  float pad0[2] = {0, 0};  // x: camera key threshold; y: device frame kind
  Vec4 bg0;
  Vec4 bg1;
  Vec4 video_rect;
  Vec4 crop_uv;
  Vec4 pip_rect;
  Vec4 pip_border;
  Vec4 cursor_color;
  Vec4 extra;   // card radius, card shadow, cursor size, ripple progress
  Vec4 cursor;  // xy cursor, zw rippling click
  Vec4 motion;  // xy cursor 16 ms earlier, zw screen motion
  Vec4 motion_extra;  // zoom change, blur flags, camera border width and dash style
  std::int32_t bg_fill = 0;
  std::int32_t has_video = 0;
  std::int32_t has_camera = 0;
  std::int32_t pip_round = 0;
  std::int32_t pip_mirror = 0;
  std::int32_t has_cursor = 0;
  std::int32_t cursor_kind = 0;
  std::int32_t overlay_count = 0;
  // Pixels of this frame per pixel of the produced video, f32 bits (0 reads
  // as 1): the stage draws the video smaller, its click ripple with it.
  std::int32_t pixel_scale = 0;
  std::int32_t tail0 = 0;  // glass loupe
  std::int32_t tail1 = 0;  // camera corner radius, f32 bits
  std::int32_t tail2 = 0;  // camera shadow, f32 bits
  Vec4 cinematic;
  Vec4 keystroke_rect;
  std::int32_t has_keystroke = 0;
  std::int32_t ks_pad0 = 0;
  std::int32_t ks_pad1 = 0;
  std::int32_t ks_pad2 = 0;
  Overlay overlays[kMaxOverlays];

  bool operator==(const Uniforms&) const = default;
};

// The block's pixel scale as a number.
inline float frame_scale(const Uniforms& u) { return u.pixel_scale == 0 ? 1.0f : std::bit_cast<float>(u.pixel_scale); }

static_assert(sizeof(Overlay) == 64);
static_assert(sizeof(Uniforms) == 800);
static_assert(offsetof(Uniforms, bg0) == 16);
static_assert(offsetof(Uniforms, extra) == 128);
static_assert(offsetof(Uniforms, motion_extra) == 176);
static_assert(offsetof(Uniforms, bg_fill) == 192);
static_assert(offsetof(Uniforms, overlay_count) == 220);
static_assert(offsetof(Uniforms, pixel_scale) == 224);
static_assert(offsetof(Uniforms, tail2) == 236);
static_assert(offsetof(Uniforms, cinematic) == 240);
static_assert(offsetof(Uniforms, keystroke_rect) == 256);
static_assert(offsetof(Uniforms, has_keystroke) == 272);
static_assert(offsetof(Uniforms, overlays) == 288);

// Mode numbers of the mix pass (the edit's transition kinds map onto them).
struct MixUniforms {
  std::int32_t mode = 0;
  float progress = 0;  // 0 all A .. 1 all B
  float out_size[2] = {0, 0};
};

static_assert(sizeof(MixUniforms) == 16);

}  // namespace pivra::compositor
