#pragma once
// For tests of records: a copy of a record with just one field changed, for
// every field of its table, so that a test over the table covers a field
// added later without being told.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/record.h"

namespace pivra::json::testing {

// Gives `v` another value of its type. A record changes its first field.
template <class M>
void change(M& v) {
  if constexpr (std::is_same_v<M, bool>) {
    v = !v;
  } else if constexpr (std::is_integral_v<M>) {
    v = static_cast<M>(v + 1);
  } else if constexpr (std::is_floating_point_v<M>) {
    v = v + 1;
  } else if constexpr (std::is_same_v<M, std::string>) {
    v += "x";
  } else if constexpr (std::is_same_v<M, std::filesystem::path>) {
    v /= "x";
  } else if constexpr (detail::IsOptional<M>::value) {
    if (v) v.reset();
    else v.emplace();
  } else if constexpr (requires { v.first; v.second; }) {
    change(v.first);
  } else if constexpr (requires { v.push_back(std::declval<typename M::value_type>()); }) {
    v.emplace_back();
  } else if constexpr (requires { v.try_emplace(std::string()); }) {
    v.try_emplace(std::string("changed") + std::to_string(v.size()));
  } else if constexpr (IsEnum<M>) {
    const auto& variants = pivra_json_enum(std::type_identity<M>{}).variants;
    std::size_t i = 0;
    while (i < variants.size() && variants[i].value != v) ++i;
    v = variants[(i + 1) % variants.size()].value;
  } else if constexpr (IsRecord<M>) {
    change(v.*(std::get<0>(record_table<M>().fields).member));
  } else {
    static_assert(detail::kDependentFalse<M>, "no way to change a value of this type");
  }
}

// Calls check(key, changed) for every field of T's table, where `changed`
// is `base` with only that field changed.
template <class T, class Check>
  requires IsRecord<T>
void for_each_changed_field(const T& base, Check&& check) {
  for_each_field<T>([&](const auto& f) {
    T changed = base;
    change(changed.*(f.member));
    check(std::string_view(f.key), changed);
  });
}

}  // namespace pivra::json::testing
