// The export evaluates the scene for every frame: without an effect list and
// without overlays under the playhead that must not touch the heap. Counts
// the allocations of this binary's threads through a replaced operator new.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "render/scene.h"

namespace {
thread_local std::size_t g_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pivra::scene {
namespace {

TEST(SceneAllocations, EvaluatingFramesAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  // Its own operator new hands out what the replaced delete then frees.
  GTEST_SKIP() << "AddressSanitizer allocates through an operator new of its own";
#endif
  EditDecision edit;
  for (std::uint64_t i = 0; i < 20; ++i) {
    edit.zooms.push_back({i + 1, i * 3000, i * 3000 + 2000, 400, 300, {0.3, 0.6}, 2.0, i % 3 == 0, true});
  }
  edit.clips = {{1, 0, 30000, 1, 1, project::PipCorner::top_left, std::nullopt, false}};
  edit.bg.shadow = 0.5f;
  edit.bg.padding = 0.1f;
  edit.bg.frame = project::DeviceFrame::mac_window;
  edit.auto_zoom_style.blur_cursor = edit.auto_zoom_style.blur_screen = true;
  edit.auto_zoom_style.blur_zoom = true;
  edit.camera_layouts = {{1, 10000, 20000, camera_layout::CameraStage::split}};
  edit.transform3d = {transform3d::Transform3dSegment::make(1, 5000, 15000,
                                                            transform3d::Transform3dAction::orbit)};
  edit.overlays = {overlay::OverlaySegment::new_with_mode(1, 50000, 60000, overlay::OverlayMode::box)};
  std::vector<NormalizedSample> path, clicks;
  for (std::uint64_t t = 0; t < 60000; t += 16) path.push_back({t, 0.5f, 0.5f});
  for (std::uint64_t t = 0; t < 60000; t += 700) clicks.push_back({t, 0.4f, 0.4f});

  SceneFrame f{.capture_rect = {0, 0, 1920, 1080},
               .cursor_path = path,
               .clicks = clicks,
               .source_width = 1920,
               .source_height = 1080,
               .edit = edit,
               .output_width = 1920,
               .output_height = 1080,
               .camera_available = true,
               .camera_enabled = true};
  for (bool automatic : {true, false}) {
    edit.auto_zoom = automatic;
    const std::size_t before = g_allocations;
    std::int32_t seen = 0;
    for (std::uint64_t t = 0; t < 40000; t += 17) {
      f.t_ms = t;
      seen += evaluate(f).has_video;
    }
    EXPECT_EQ(g_allocations - before, 0u) << "automatic zoom " << automatic;
    EXPECT_GT(seen, 0);
  }
  // Overlays under the playhead take their list: the counter does see heap use.
  f.t_ms = 55000;
  const std::size_t before = g_allocations;
  EXPECT_EQ(evaluate(f).overlay_count, 1);
  EXPECT_GT(g_allocations, before);
}

// With the index built once, frames under overlays allocate nothing either,
// and they carry the overlays the scan finds.
TEST(SceneAllocations, IndexedOverlaysAllocateNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer allocates through an operator new of its own";
#endif
  EditDecision edit;
  edit.clips = {{1, 0, 30000, 1, 1, project::PipCorner::top_left, std::nullopt, false}};
  for (std::uint64_t i = 0; i < 40; ++i) {
    auto mode = i % 2 == 0 ? overlay::OverlayMode::box : overlay::OverlayMode::blur;
    auto s = overlay::OverlaySegment::new_with_mode(i + 1, i * 500, i * 500 + 3000, mode);
    s.z = static_cast<std::int32_t>(i % 3);
    edit.overlays.push_back(s);
  }
  const overlay::OverlayIndex index(edit.overlays);
  SceneFrame scanned{.capture_rect = {0, 0, 1920, 1080},
                     .source_width = 1920,
                     .source_height = 1080,
                     .edit = edit,
                     .output_width = 1920,
                     .output_height = 1080};
  SceneFrame indexed = scanned;
  indexed.overlay_index = &index;
  std::size_t indexed_allocations = 0;
  for (std::uint64_t t = 0; t < 25000; t += 37) {
    scanned.t_ms = indexed.t_ms = t;
    const Uniforms want = evaluate(scanned);
    const std::size_t before = g_allocations;
    const Uniforms got = evaluate(indexed);
    indexed_allocations += g_allocations - before;
    ASSERT_EQ(got.overlay_count, want.overlay_count) << t;
    for (std::int32_t k = 0; k < got.overlay_count; ++k) {
      EXPECT_EQ(std::memcmp(&got.overlays[k], &want.overlays[k], sizeof got.overlays[k]), 0) << t << " " << k;
    }
  }
  EXPECT_EQ(indexed_allocations, 0u);
}

}  // namespace
}  // namespace pivra::scene
