#pragma once
// Non-finite floats in records. The writers store them as null, which the
// readers refuse for plain float keys, so one NaN would make a whole project
// unreadable; records pass through here after every read and every clamp and
// such a value falls back to its key's default.

#include <array>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "json/record.h"

namespace pivra::project {

namespace detail {
template <class M>
struct IsVector : std::false_type {};
template <class X>
struct IsVector<std::vector<X>> : std::true_type {};

template <class M>
bool is_non_finite(const M& m) {
  if constexpr (std::is_floating_point_v<M>) {
    return !std::isfinite(m);
  } else if constexpr (requires { m.has_value(); }) {
    return m.has_value() && is_non_finite(*m);
  } else if constexpr (requires { std::tuple_size<M>::value; m[0]; }) {
    for (const auto& x : m)
      if (is_non_finite(x)) return true;
    return false;
  } else {
    return false;
  }
}
}  // namespace detail

// A float that is not finite becomes `fallback`.
template <class F>
F finite_or(F v, F fallback) {
  return std::isfinite(v) ? v : fallback;
}

// Resets every float member of record T (plain, optional, fixed array) that
// is not finite to the value its key takes when absent. Points of a list
// whose coordinates are not finite go to 0.
template <class T>
void reset_non_finite(T& rec) {
  const auto& table = pivra_json_record(std::type_identity<T>{});
  std::optional<T> defaults;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          auto& m = rec.*(field.member);
          using M = std::remove_cvref_t<decltype(m)>;
          if constexpr (detail::IsVector<M>::value) {
            using X = typename M::value_type;
            if constexpr (requires(X x) { std::tuple_size<X>::value; x[0] = 0.0f; })
              for (auto& x : m)
                for (auto& c : x)
                  if (!std::isfinite(c)) c = 0;
          } else if (detail::is_non_finite<M>(m)) {
            if (!defaults) defaults.emplace();
            M def = (*defaults).*(field.member);
            if (field.fill_default) field.fill_default(def);
            m = def;
          }
        };
        (one(f), ...);
      },
      table.fields);
}

// Every record of a namespace that brings this in (`using
// project::pivra_json_after_read;`) is cleaned after each read.
template <class T>
  requires json::IsRecord<T>
void pivra_json_after_read(T& rec) {
  reset_non_finite(rec);
}

}  // namespace pivra::project
