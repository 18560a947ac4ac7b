#include "media/export/cpu_compositor.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

#include "media/export/cpu_shading.h"
#include "media/export/layer_plan.h"

namespace pivra::media {
namespace {

// Rectangles whose pixels show the card's screen and nothing else: inside
// an opaque, flat card (the other bits change nothing there).
constexpr std::uint32_t kScreenAlone = layer::video | layer::motion_blur | layer::joined | layer::plane;
// Inside an opaque, unkeyed camera picture, clear of its edge, the picture is all there is.
constexpr std::uint32_t kCameraAlone = layer::camera | layer::key | layer::joined | layer::plane;

bool screen_alone(std::uint32_t layers) { return (layers & layer::video) != 0 && (layers & ~kScreenAlone) == 0; }
bool camera_alone(std::uint32_t layers) { return (layers & layer::camera) != 0 && (layers & ~kCameraAlone) == 0; }

// About this many pixels a task: enough to outweigh handing it out.
constexpr std::int64_t kPixelsPerBand = 16384;

cpu::Texels texels_of(const CpuPicture* picture) {
  if (picture == nullptr || !*picture) return cpu::Texels::black();
  return {picture->pixels().data(), picture->width(), picture->height(), picture->width() * 4};
}

// Rows y0 .. y1 - 1 of one rectangle of the plan.
struct Band {
  LayerRegion area;
  std::int32_t y0 = 0;
  std::int32_t y1 = 0;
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

  FrameMemory::Plan plan = frames_.plan(*target, uniforms, inputs);
  if (plan.unchanged) return true;
  frames_.forget(*target);
  target->renew();

  const std::uint32_t width = target->width(), height = target->height();
  bool screen_needed = false, camera_needed = false;
  std::vector<Band> bands;
  for (const LayerRegion& area : plan.regions) {
    screen_needed |= screen_alone(area.layers);
    camera_needed |= camera_alone(area.layers);
    const std::int32_t rows = static_cast<std::int32_t>(std::max<std::int64_t>(1, kPixelsPerBand / std::max(area.width, 1)));
    for (std::int32_t y = area.y; y < area.y + area.height; y += rows) {
      bands.push_back({area, y, std::min(y + rows, area.y + area.height)});
    }
  }
  if (screen_needed) {
    const cpu::Blur blur = cpu::blur_of(uniforms, true);
    prepare_reads(screen_, static_cast<std::uint32_t>(blur.reads), width, height, pictures.screen,
                  [&](std::uint32_t k, cpu::Point p) {
                    const cpu::Point uv = cpu::screen_point(uniforms, p, false);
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
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      const Band& b = bands[i];
      const auto x0 = static_cast<std::uint32_t>(b.area.x), x1 = static_cast<std::uint32_t>(b.area.x + b.area.width);
      if (screen_alone(b.area.layers)) {
        screen_.draw(pictures.screen, x0, x1, static_cast<std::uint32_t>(b.y0), static_cast<std::uint32_t>(b.y1), out,
                     stride);
      } else if (camera_alone(b.area.layers)) {
        camera_.draw(pictures.camera, x0, x1, static_cast<std::uint32_t>(b.y0), static_cast<std::uint32_t>(b.y1), out,
                     stride);
      } else {
        for (std::int32_t y = b.y0; y < b.y1; ++y) {
          shader.shade(y, b.area.x, b.area.x + b.area.width, b.area.layers, out + y * stride + std::size_t{x0} * 4);
        }
      }
    }
  });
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
  const std::int32_t rows = static_cast<std::int32_t>(std::max<std::int64_t>(1, kPixelsPerBand / std::max(width, 1)));
  tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, static_cast<std::int32_t>(target->height()), rows),
                    [&](const tbb::blocked_range<std::int32_t>& r) {
                      for (std::int32_t y = r.begin(); y != r.end(); ++y) {
                        cpu::mix_row(uniforms, ta, tb, y, 0, width, out + y * stride);
                      }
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
