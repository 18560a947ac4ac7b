#pragma once
// Labelled notes on the timeline, of a kind that says what the stretch is for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_list.h"

#include "json/record.h"

namespace pivra::marker {

enum class MarkerKind : std::uint8_t { a_roll, b_roll, overlay, text, zoom, layout, cut, note };
PIVRA_ENUM(MarkerKind, "MarkerKind", variant(MarkerKind::a_roll, "a_roll"),
           variant(MarkerKind::b_roll, "b_roll"), variant(MarkerKind::overlay, "overlay"),
           variant(MarkerKind::text, "text"), variant(MarkerKind::zoom, "zoom"),
           variant(MarkerKind::layout, "layout"), variant(MarkerKind::cut, "cut"),
           variant(MarkerKind::note, "note"));

// Exact names only: "Cut" is no kind.
std::optional<MarkerKind> marker_kind_from_name(std::string_view name);

struct Marker {
  std::uint64_t id = 0;
  MarkerKind kind = MarkerKind::note;
  std::string label;
  std::string note;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  static Marker make(std::uint64_t id, MarkerKind kind, std::uint64_t start_ms,
                     std::uint64_t end_ms);
  // An empty range grows to 200 ms; the label is trimmed.
  [[nodiscard]] Marker clamped() const;
  bool operator==(const Marker&) const = default;
};

PIVRA_RECORD(Marker, "Marker", field("id", &Marker::id, required),
             field("kind", &Marker::kind, defaulted), field("label", &Marker::label, defaulted),
             field("note", &Marker::note, defaulted),
             field("start_ms", &Marker::start_ms, required),
             field("end_ms", &Marker::end_ms, required));

void sort_markers(std::vector<Marker>& markers);
void sort_markers(base::SharedList<Marker>& markers);  // copied only when out of order
void normalize_markers(std::vector<Marker>& markers);

}  // namespace pivra::marker
