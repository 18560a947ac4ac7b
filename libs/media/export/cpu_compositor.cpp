#include "media/export/cpu_compositor.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>

#include "media/export/cpu_shading.h"
#include "media/export/layer_plan.h"

namespace pivra::media {
namespace {

// Inside an opaque, unkeyed camera picture, clear of its edge, the picture is all there is.
constexpr std::uint32_t kCameraAlone = layer::camera | layer::key | layer::joined | layer::plane;
// What the rest of a rectangle that shows the card's screen may draw over it
// without shading each pixel: nothing (inside an opaque, flat card).
constexpr std::uint32_t kScreenAlone = layer::video | layer::motion_blur | layer::joined | layer::plane;

bool camera_alone(std::uint32_t layers) { return (layers & layer::camera) != 0 && (layers & ~kCameraAlone) == 0; }

// How a rectangle is drawn.
enum class Way : std::uint8_t {
  shaded,  // pixel by pixel
  camera,  // the camera picture resampled
  // The screen resampled (on a flat card it is read at each pixel), then
  // what else shows there shaded over it, with what lies under the card
  // along its edge kept from frame to frame.
  screen,
};

Way way_of(std::uint32_t layers, bool flat) {
  if (camera_alone(layers)) return Way::camera;
  const bool on_card = (layers & layer::video) != 0;
  // A tilted card's screen is read through the plane's mapping, pixel by pixel.
  if (on_card && flat) return Way::screen;
  return Way::shaded;
}

// About this many pixels a task: enough to outweigh handing it out, and
// source rows filtered across once for many rows of the band.
constexpr std::int64_t kPixelsPerBand = 32768;
// Fewer pixels than this are drawn on the calling thread alone: waking the
// pool costs more (most frames draw only the cursor's box).
constexpr std::int64_t kPixelsShared = 65536;

// Runs body(i) for 0 <= i < count, shared out in the arena when there is
// enough to share.
template <class Body>
void share_out(tbb::task_arena& arena, std::size_t count, std::int64_t pixels, Body body) {
  if (pixels < kPixelsShared) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  });
}

cpu::Texels texels_of(const CpuPicture* picture) {
  if (picture == nullptr || !*picture) return cpu::Texels::black();
  return {picture->pixels(), picture->width(), picture->height(), picture->stride()};
}

// Rows y0 .. y1 - 1 of one rectangle of the plan.
struct Band {
  LayerRegion area;
  std::int32_t y0 = 0;
  std::int32_t y1 = 0;
  Way way = Way::shaded;
  float* under = nullptr;   // the rectangle's edge values (Way::screen with `outside`)
  bool fresh = false;       // which this band works out first
};

// Where each column and row of the frame reads `source`, for every read.
template <class PointAt>
void prepare_reads(cpu::Resampler& resampler, std::uint32_t reads, std::uint32_t width, std::uint32_t height,
                   const cpu::Texels& source, PointAt point_at) {
  resampler.prepare(reads, width, height);
  for (std::uint32_t k = 0; k < reads; ++k) {
    for (std::uint32_t x = 0; x < width; ++x) {
      resampler.column(k, x) = cpu::axis_tap(point_at(k, {static_cast<float>(x) + 0.5f, 0.5f}).x, source.width);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
      resampler.row(k, y) = cpu::axis_tap(point_at(k, {0.5f, static_cast<float>(y) + 0.5f}).y, source.height);
    }
  }
}

}  // namespace

std::unique_ptr<Picture> CpuCompositor::picture() { return std::make_unique<CpuPicture>(); }

bool CpuCompositor::upload(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                           std::uint32_t bytes_per_row) {
  auto* p = dynamic_cast<CpuPicture*>(&picture);
  if (p == nullptr || p->target_ || bgra == nullptr || width == 0 || height == 0) return false;
  const std::size_t row = std::size_t{width} * 4;
  if (bytes_per_row == 0) bytes_per_row = static_cast<std::uint32_t>(row);
  if (bytes_per_row < row) return false;
  p->lent_ = nullptr;
  p->pixels_.resize(row * height);
  if (bytes_per_row == row) {
    std::memcpy(p->pixels_.data(), bgra, row * height);
  } else {
    for (std::uint32_t y = 0; y < height; ++y) {
      std::memcpy(p->pixels_.data() + y * row, bgra + std::size_t{y} * bytes_per_row, row);
    }
  }
  p->width_ = width;
  p->height_ = height;
  p->renew();
  return true;
}

bool CpuCompositor::lend(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                         std::uint32_t bytes_per_row) {
  auto* p = dynamic_cast<CpuPicture*>(&picture);
  if (p == nullptr || p->target_ || bgra == nullptr || width == 0 || height == 0) return false;
  if (bytes_per_row == 0) bytes_per_row = width * 4;
  if (bytes_per_row < width * 4) return false;
  p->pixels_ = {};
  p->lent_ = bgra;
  p->lent_stride_ = bytes_per_row;
  p->width_ = width;
  p->height_ = height;
  p->renew();
  return true;
}

std::unique_ptr<Picture> CpuCompositor::target(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return nullptr;
  auto target = std::make_unique<CpuPicture>();
  target->pixels_.assign(std::size_t{width} * height * 4, 0);
  target->width_ = width;
  target->height_ = height;
  target->target_ = true;
  return target;
}

bool CpuCompositor::compose(const Picture& picture, const compositor::Uniforms& uniforms, const Inputs& inputs) {
  const auto* target = dynamic_cast<const CpuPicture*>(&picture);
  if (target == nullptr || !target->target_) return false;
  auto cpu_picture = [](const Picture* p) { return dynamic_cast<const CpuPicture*>(p); };
  cpu::Pictures pictures;
  pictures.screen = texels_of(cpu_picture(inputs.screen));
  pictures.camera = texels_of(cpu_picture(inputs.camera));
  pictures.background = texels_of(cpu_picture(inputs.background));
  pictures.keystroke = texels_of(cpu_picture(inputs.keystroke));
  pictures.marks = texels_of(cpu_picture(inputs.marks));

  FrameMemory::Plan plan = frames_.plan(*target, uniforms, inputs);
  if (plan.unchanged) return true;
  frames_.forget(*target);
  target->renew();

  const std::uint32_t width = target->width(), height = target->height();
  const bool flat = !(uniforms.cinematic.w >= 0.5f);
  // What lies under the card depends on what stays put alone.
  const StaticParameters parameters = static_parameters(uniforms);
  const std::uint64_t background = inputs.background != nullptr && *inputs.background ? inputs.background->content() : 0;
  if (std::memcmp(&parameters, &edges_.parameters, sizeof parameters) != 0 || background != edges_.background) {
    edges_.under.clear();
    edges_.parameters = parameters;
    edges_.background = background;
  }
  std::map<std::array<std::int32_t, 4>, std::vector<float>> under;  // this frame's, taken from edges_
  bool screen_needed = false, camera_needed = false;
  std::vector<Band> bands;
  for (const LayerRegion& area : plan.regions) {
    const Way way = way_of(area.layers, flat);
    screen_needed |= way == Way::screen;
    camera_needed |= way == Way::camera;
    float* values = nullptr;
    bool fresh = false;
    if (way == Way::screen && (area.layers & layer::outside) != 0) {
      const std::array<std::int32_t, 4> key{area.x, area.y, area.width, area.height};
      auto kept = edges_.under.find(key);
      fresh = kept == edges_.under.end();
      auto& mine = under[key];
      if (fresh) {
        mine.resize(std::size_t(area.width) * area.height * cpu::FrameShader::kUnderFloats);
      } else {
        mine = std::move(kept->second);
      }
      values = mine.data();
    }
    const std::int32_t rows = static_cast<std::int32_t>(std::max<std::int64_t>(1, kPixelsPerBand / std::max(area.width, 1)));
    for (std::int32_t y = area.y; y < area.y + area.height; y += rows) {
      bands.push_back({area, y, std::min(y + rows, area.y + area.height), way,
                       values == nullptr ? nullptr
                                         : values + std::size_t(y - area.y) * area.width * cpu::FrameShader::kUnderFloats,
                       fresh});
    }
  }
  if (screen_needed) {
    // Read as the shader reads it: the whole picture in loupe mode, else the
    // zoom's crop, motion blur's extra reads averaged.
    const bool loupe = uniforms.tail0 == 1;
    const cpu::Blur blur = loupe ? cpu::Blur{} : cpu::blur_of(uniforms, true);
    prepare_reads(screen_, static_cast<std::uint32_t>(blur.reads), width, height, pictures.screen,
                  [&](std::uint32_t k, cpu::Point p) {
                    const cpu::Point uv = cpu::screen_point(uniforms, p, loupe);
                    if (k == 0) return cpu::Point{std::clamp(uv.x, 0.0f, 1.0f), std::clamp(uv.y, 0.0f, 1.0f)};
                    return cpu::blur_point(uniforms, blur, uv, static_cast<int>(k));
                  });
  }
  if (camera_needed) {
    prepare_reads(camera_, 1, width, height, pictures.camera, [&](std::uint32_t, cpu::Point p) {
      return cpu::camera_point(uniforms, pictures.camera.width, pictures.camera.height, p);
    });
  }

  const cpu::FrameShader shader(uniforms, pictures);
  std::uint8_t* out = target->pixels_.data();
  const std::size_t stride = std::size_t{width} * 4;
  std::int64_t pixels = 0;
  for (const Band& b : bands) pixels += std::int64_t{b.area.width} * (b.y1 - b.y0);
  share_out(arena_, bands.size(), inputs.calling_thread_only ? 0 : pixels, [&](std::size_t i) {
      const Band& b = bands[i];
      const auto x0 = static_cast<std::uint32_t>(b.area.x), x1 = static_cast<std::uint32_t>(b.area.x + b.area.width);
      const auto y0 = static_cast<std::uint32_t>(b.y0), y1 = static_cast<std::uint32_t>(b.y1);
      if (b.way == Way::camera) {
        camera_.draw(pictures.camera, x0, x1, y0, y1, out, stride);
        return;
      }
      if (b.way == Way::shaded) {
        for (std::int32_t y = b.y0; y < b.y1; ++y) {
          shader.shade(y, b.area.x, b.area.x + b.area.width, b.area.layers, out + y * stride + std::size_t{x0} * 4);
        }
        return;
      }
      screen_.draw(pictures.screen, x0, x1, y0, y1, out, stride);
      const bool more = (b.area.layers & ~kScreenAlone) != 0;
      if (!more) return;
      const std::size_t row_floats = std::size_t(b.area.width) * cpu::FrameShader::kUnderFloats;
      for (std::int32_t y = b.y0; y < b.y1; ++y) {
        float* values = b.under != nullptr ? b.under + std::size_t(y - b.y0) * row_floats : nullptr;
        if (values != nullptr && b.fresh) shader.under(y, b.area.x, b.area.x + b.area.width, b.area.layers, values);
        shader.shade(y, b.area.x, b.area.x + b.area.width, b.area.layers, out + y * stride + std::size_t{x0} * 4,
                     {.screen_in_out = true, .under = values});
      }
  });
  // The edges of this frame are those the next one may find.
  edges_.under = std::move(under);
  frames_.remember(*target, std::move(plan));
  return true;
}

bool CpuCompositor::mix(const Picture& picture, const compositor::MixUniforms& uniforms, const Picture& a,
                        const Picture& b) {
  const auto* target = dynamic_cast<const CpuPicture*>(&picture);
  const auto* pa = dynamic_cast<const CpuPicture*>(&a);
  const auto* pb = dynamic_cast<const CpuPicture*>(&b);
  if (target == nullptr || !target->target_ || pa == nullptr || pb == nullptr) return false;
  frames_.forget(*target);
  target->renew();
  const cpu::Texels ta = texels_of(pa), tb = texels_of(pb);
  std::uint8_t* out = target->pixels_.data();
  const auto width = static_cast<std::int32_t>(target->width());
  const std::size_t stride = std::size_t{target->width()} * 4;
  const auto height = static_cast<std::int32_t>(target->height());
  share_out(arena_, static_cast<std::size_t>(height), std::int64_t{width} * height, [&](std::size_t y) {
    cpu::mix_row(uniforms, ta, tb, static_cast<std::int32_t>(y), 0, width, out + y * stride);
  });
  return true;
}

bool CpuCompositor::read(const Picture& picture, std::uint8_t* bgra) {
  const auto* target = dynamic_cast<const CpuPicture*>(&picture);
  if (target == nullptr || !target->target_ || bgra == nullptr) return false;
  std::memcpy(bgra, target->pixels_.data(), target->pixels_.size());
  return true;
}

}  // namespace pivra::media
