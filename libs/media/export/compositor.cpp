#include "media/export/compositor.h"

#include <atomic>

#include "media/export/cpu_compositor.h"
#include "media/export/gl_compositor.h"

namespace pivra::media {

void Picture::renew() const {
  static std::atomic<std::uint64_t> counter{0};
  content_ = ++counter;
}

bool composes_on_cpu(CompositorKind kind) {
  if (kind != CompositorKind::automatic) return kind == CompositorKind::cpu;
  // Without GL at all the CPU draws the same frames.
  const auto on_cpu = gl_shades_on_cpu();
  return !on_cpu || *on_cpu;
}

std::expected<std::unique_ptr<Compositor>, std::string> open_compositor(CompositorKind kind) {
  if (composes_on_cpu(kind)) return std::make_unique<CpuCompositor>();
  auto gl = GlCompositor::create();
  if (!gl) return std::unexpected(gl.error());
  return std::unique_ptr<Compositor>(std::move(*gl));
}

}  // namespace pivra::media
