#pragma once
// The export compositor as the engines call it: pictures held by a back end
// (frames uploaded into it, targets it draws into), the composite pass over
// the parameter block of media/export/uniforms.h, the transition mix pass and
// read-back. Two back ends fill it in: the GL compositor (gl_compositor.h),
// OpenGL ES through EGL, for a GPU driver; and the CPU compositor
// (cpu_compositor.h), which draws the same pixels on the process's thread
// pool, for machines whose GL driver itself shades on the CPU. Both draw a
// frame in the rectangles of media/export/layer_plan.h and keep what the frame
// before left in the target where nothing it shows changed
// (media/export/frame_memory.h). One compositor is used by one thread at a
// time, and its pictures never outlive it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "media/export/uniforms.h"

namespace pivra::media {

enum class CompositorKind : std::uint8_t {
  // The GL compositor on a GPU driver; the CPU compositor where the driver
  // shades on the CPU (Mesa's llvmpipe or softpipe) or no GL is to be had.
  automatic,
  gpu,  // the GL compositor whatever its driver
  cpu,
};

// Tightly packed BGRA rows, top row first, premultiplied alpha.
class Picture {
 public:
  virtual ~Picture() = default;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Holds pixels (an upload or a target).
  explicit operator bool() const { return width_ != 0 && height_ != 0; }
  // Names what the picture holds now: a new number on every upload or draw
  // into it (numbers are never reused), 0 when it holds nothing known.
  std::uint64_t content() const { return content_; }

 protected:
  Picture() = default;
  Picture(Picture&&) noexcept = default;
  Picture& operator=(Picture&&) noexcept = default;
  // A number no picture held before.
  void renew() const;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  mutable std::uint64_t content_ = 0;
};

class Compositor {
 public:
  struct Inputs {
    const Picture* screen = nullptr;
    const Picture* camera = nullptr;
    const Picture* background = nullptr;
    const Picture* keystroke = nullptr;
    // The marks the processor drew (text, pen strokes, steps), premultiplied.
    const Picture* marks = nullptr;
    // Every screen or camera pixel is opaque (a movie without alpha): the
    // card or bubble then hides what lies under it and that is not drawn.
    bool screen_opaque = false;
    bool camera_opaque = false;
    // The screen picture differs from what it held as picture content
    // `since` only in texels x0 <= x < x1, y0 <= y < y1: where nothing else
    // changed, only the pixels that read those are drawn again.
    struct Change {
      std::uint64_t since = 0;
      std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::optional<Change> screen_change;
    // Drawn on the calling thread alone, the process's pool left to others:
    // a frame composed ahead of its time has the time (the CPU back end).
    bool calling_thread_only = false;
  };

  virtual ~Compositor() = default;

  // An empty picture to upload into.
  virtual std::unique_ptr<Picture> picture() = 0;
  // Uploads BGRA rows (bytes_per_row 0: tightly packed) into `picture`,
  // reusing its storage when the size is unchanged. False when refused.
  virtual bool upload(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                      std::uint32_t bytes_per_row = 0) = 0;
  // The same for pixels that stay the caller's: they stay as they are until
  // the picture is lent or uploaded into again or dropped (a back end that
  // draws from memory reads them there instead of copying them).
  virtual bool lend(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                    std::uint32_t bytes_per_row = 0) {
    return upload(picture, bgra, width, height, bytes_per_row);
  }
  // A picture that can be drawn into; null on failure.
  virtual std::unique_ptr<Picture> target(std::uint32_t width, std::uint32_t height) = 0;
  // Missing inputs are drawn as opaque black.
  virtual bool compose(const Picture& target, const compositor::Uniforms& uniforms, const Inputs& inputs) = 0;
  virtual bool mix(const Picture& target, const compositor::MixUniforms& uniforms, const Picture& a,
                   const Picture& b) = 0;
  // width x height x 4 bytes.
  virtual bool read(const Picture& target, std::uint8_t* bgra) = 0;

  // Composing takes the machine's cores (the CPU back end, or a GL driver
  // that shades on the CPU), so whatever runs beside it competes for them.
  virtual bool shades_on_cpu() const = 0;
  // What draws: the GL driver's renderer string, or "CPU".
  virtual const std::string& renderer() const = 0;

  // Leaves the calling thread, so that another thread may use the compositor
  // next (a GL context is current on one thread at a time).
  virtual void leave_thread() {}
};

std::expected<std::unique_ptr<Compositor>, std::string> open_compositor(CompositorKind kind);
// Whether the compositor of that kind is the CPU compositor (automatic: where
// GL shades on the CPU or is not to be had).
bool composes_on_cpu(CompositorKind kind);

}  // namespace pivra::media
