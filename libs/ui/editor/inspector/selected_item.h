#pragma once
// The selected item of one of the edit's lists, when the index names one:
// to read, or to change (the list copied first where an undo step or a save
// shares it, so only after the undo step is taken).

#include <cstddef>
#include <optional>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::editor {

template <class List>
const typename List::value_type* pick(const List& list, std::optional<std::size_t> index) {
  return index && *index < list.size() ? &list[*index] : nullptr;
}

template <class List>
  requires requires(List& l) { l.edit(std::size_t{0}); }
typename List::value_type* pick_to_change(List& list, std::optional<std::size_t> index) {
  return index && *index < list.size() ? &list.edit(*index) : nullptr;
}
template <class T>
T* pick_to_change(std::vector<T>& list, std::optional<std::size_t> index) {
  return index && *index < list.size() ? &list[*index] : nullptr;
}

}  // namespace pivra::editor
