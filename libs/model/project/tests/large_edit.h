#pragma once
// Large edits for tests, made on the spot rather than stored: edit.json texts
// with as many clips, zooms, markers and overlays as a test asks for (past the read caps
// too, which no writer of the app produces), and bundles that hold them.
//
//   auto text = project::testing::large_edit_json({.clips = 100000, .markers = 100000});
//   project::testing::write_bundle(folder, text);  // session.json beside it
//   auto opened = project::Project::open(folder);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace pivra::project::testing {

struct LargeEditCounts {
  std::size_t clips = 0;
  std::size_t zooms = 0;
  std::size_t markers = 0;
  // Arrows, written with their times alone as a hand-made file may be: the
  // reader fills in the rest (about a kilobyte of defaults when written).
  std::size_t overlays = 0;
  // Each item lasts this long, one after the other.
  std::uint64_t item_ms = 1000;
};

// A compact edit.json of the current schema with the lists of `counts`: item
// n of each list has the id n + 1, a marker the label "Marker <n>". Builds
// 10^6 items in well under a second.
inline std::string large_edit_json(const LargeEditCounts& counts) {
  std::string out = R"({"edit_schema_version":1)";
  out.reserve(64 + (counts.clips + counts.zooms + counts.markers + counts.overlays) * 96);
  auto list = [&](std::string_view key, std::size_t n, auto&& item) {
    if (n == 0) return;
    fmt::format_to(std::back_inserter(out), R"(,"{}":[)", key);
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) out += ',';
      const std::uint64_t start = i * counts.item_ms;
      item(i, start, start + counts.item_ms);
    }
    out += ']';
  };
  list("clips", counts.clips, [&](std::size_t i, std::uint64_t a, std::uint64_t b) {
    fmt::format_to(std::back_inserter(out), R"({{"id":{},"start_ms":{},"end_ms":{}}})", i + 1, a, b);
  });
  list("zooms", counts.zooms, [&](std::size_t i, std::uint64_t a, std::uint64_t b) {
    fmt::format_to(std::back_inserter(out),
                   R"({{"id":{},"start_ms":{},"end_ms":{},"feather_in_ms":100,"feather_out_ms":100,)"
                   R"("center":[0.25,0.75],"scale":2.0,"manual":true,"enabled":true}})",
                   i + 1, a, b);
  });
  list("markers", counts.markers, [&](std::size_t i, std::uint64_t a, std::uint64_t b) {
    fmt::format_to(std::back_inserter(out), R"({{"id":{},"label":"Marker {}","start_ms":{},"end_ms":{}}})",
                   i + 1, i, a, b);
  });
  list("overlays", counts.overlays, [&](std::size_t i, std::uint64_t a, std::uint64_t b) {
    fmt::format_to(std::back_inserter(out), R"({{"id":{},"start_ms":{},"end_ms":{},"mode":"arrow"}})", i + 1, a, b);
  });
  out += '}';
  return out;
}

// A minimal session.json for a 1280x720 screen recording.
inline constexpr std::string_view kLargeEditManifest =
    R"({"format_version":4,"canvas":{"width":1280,"height":720},)"
    R"("capture_rect":{"x":0,"y":0,"width":1280,"height":720},"tracks":[]})";

// Makes `bundle` with session.json and `edit_json` as edit.json.
inline void write_bundle(const std::filesystem::path& bundle, std::string_view edit_json) {
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle / "session.json", std::ios::binary) << kLargeEditManifest;
  std::ofstream(bundle / "edit.json", std::ios::binary) << edit_json;
}

}  // namespace pivra::project::testing
