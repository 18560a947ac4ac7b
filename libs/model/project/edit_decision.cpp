#include "model/project/edit_decision.h"

#include <algorithm>

#include "base/saturating.h"
#include "model/project/clip_ops.h"

namespace pivra::project {

namespace {

using base::sub_sat;

// Shifts the range of every item back by `a` and drops those left empty.
template <class List>
void rebase_list(List& list, std::uint64_t a) {
  using T = typename List::value_type;
  list.edit_all([a](std::vector<T>& items) {
    for (auto& item : items) {
      item.start_ms = sub_sat(item.start_ms, a);
      item.end_ms = sub_sat(item.end_ms, a);
    }
    std::erase_if(items, [](const T& item) { return item.start_ms >= item.end_ms; });
  });
}

}  // namespace

bool EditDecision::operator==(const EditDecision& other) const {
  return json::fields_equal(*this, other);
}

bool EditDecision::content_eq(const EditDecision& other) const {
  return json::fields_equal(*this, other, &EditDecision::edit_schema_version, &EditDecision::view);
}

namespace {
// Counted as a copy holds them (the lists and texts of an edit that grew in
// place may hold some room more): the heap a text holds beyond the short
// ones kept in place, a list's items.
std::size_t text_bytes(const std::string& s) { return s.size() > std::string().capacity() ? s.size() + 1 : 0; }
template <class T>
std::size_t list_bytes(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}
}  // namespace

std::vector<EditDecision::ListMemory> EditDecision::list_memory() const {
  std::vector<ListMemory> out;
  const auto add = [&](const auto& list, std::size_t beyond = 0) {
    if (!list.empty()) out.push_back({list.storage(), list_bytes(list.items()) + beyond});
  };
  // A chunked list's chunks each on their own: a copy that changed one
  // holds that one alone.
  const auto add_chunks = [&](const auto& list) {
    using T = typename std::decay_t<decltype(list)>::value_type;
    list.for_each_storage([&](const void* chunk, std::size_t n) { out.push_back({chunk, n * sizeof(T)}); });
  };
  // An overlay layer's content (its texts and path points) is shared by
  // every copy of its list and counted with none: a changed list copies the
  // segments alone.
  std::size_t marker_texts = 0, keystroke_texts = 0;
  for (const marker::Marker& m : markers) marker_texts += text_bytes(m.label) + text_bytes(m.note);
  for (const KeystrokeOverlay& k : keystrokes) keystroke_texts += text_bytes(k.text);
  add(clips);
  add(zooms);
  add_chunks(overlays);
  add(brolls);
  add(camera_layouts);
  add(transform3d);
  add(markers, marker_texts);
  add(transitions);
  add(keystrokes, keystroke_texts);
  return out;
}

std::size_t EditDecision::own_memory_bytes() const {
  std::size_t n = sizeof(EditDecision) + list_bytes(semantics);
  for (const SemanticRegion& r : semantics) n += text_bytes(r.kind) + text_bytes(r.source);
  // Plugins' values, rare and small: a tree node and the key each.
  for (const auto& [key, value] : plugin_metadata) n += 96 + text_bytes(key);
  return n;
}

std::size_t EditDecision::memory_bytes() const {
  std::size_t n = own_memory_bytes();
  for (const ListMemory& l : list_memory()) n += l.bytes;
  return n;
}

bool EditDecision::rebase_to_media_epoch(std::uint64_t a) {
  if (a == 0 || view.media_epoch_ms != 0) return false;
  for (auto& clip : clips.edit()) {
    clip.start_ms = sub_sat(clip.start_ms, a);
    clip.end_ms = std::max(sub_sat(clip.end_ms, a), base::add_sat(clip.start_ms, 1));
  }
  rebase_list(zooms, a);
  rebase_list(overlays, a);
  rebase_list(brolls, a);
  rebase_list(camera_layouts, a);
  rebase_list(transform3d, a);
  rebase_list(markers, a);
  rebase_list(keystrokes, a);
  // Regions on the media clock move with the media; edit-clock times stay.
  std::erase_if(semantics, [&](SemanticRegion& r) {
    bool was_open = r.t_start.ms < r.t_end.ms;
    for (TimeMs* t : {&r.t_start, &r.t_end})
      if (t->clock == TimeClock::source) t->ms = sub_sat(t->ms, a);
    return was_open && r.t_start.ms >= r.t_end.ms && r.t_start.clock == TimeClock::source &&
           r.t_end.clock == TimeClock::source;
  });
  if (trim) trim = std::pair{sub_sat(trim->first, a), sub_sat(trim->second, a)};
  view.playhead_ms = sub_sat(view.playhead_ms, a);
  view.media_epoch_ms = a;
  return true;
}

std::expected<EditDecision, json::Error> read_edit_decision(std::string_view text) {
  return json::from_str<EditDecision>(text);
}

std::expected<std::string, json::Error> write_edit_decision(const EditDecision& edit,
                                                            json::Layout layout) {
  return json::to_string(edit, layout);
}

std::expected<History, json::Error> read_history(std::string_view text) {
  return json::from_str<History>(text);
}

std::expected<std::string, json::Error> write_history(const History& history) {
  return json::to_string_compact(history);
}

json::Value TimeMs::to_raw_value() const {
  json::Object o;
  o.insert_or_assign("ms", json::Value::unsigned_int(ms));
  o.insert_or_assign("clock", json::Value(std::string(clock == TimeClock::edit ? "edit" : "source")));
  return json::Value(std::move(o));
}

}  // namespace pivra::project
