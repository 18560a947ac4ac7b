#pragma once
// Exact-name lookup of an enumeration from its JSON table, for the command
// layer: the stored names, case-sensitive, no aliases.

#include <optional>
#include <string_view>
#include <type_traits>

#include "json/record.h"

namespace pivra::project {

template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& v : pivra_json_enum(std::type_identity<E>{}).variants)
    if (v.name == name) return v.value;
  return std::nullopt;
}

template <class E>
std::string_view enum_name(E value) {
  return pivra_json_enum(std::type_identity<E>{}).name_of(value);
}

}  // namespace pivra::project
