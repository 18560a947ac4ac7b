#pragma once
// Records, enumerations and values as JSON. A record is described once by a
// field table; the same table drives the reader of every input form (text,
// bytes, parsed value), both of its shapes (object of keys, array of values),
// and the pretty and compact writers:
//
//   struct CanvasSize { std::uint32_t width = 0; std::uint32_t height = 0; };
//   PIVRA_RECORD(CanvasSize, "CanvasSize",
//       field("width", &CanvasSize::width, required),
//       field("height", &CanvasSize::height, required));
//
//   enum class TransitionKind { crossfade, fade_in, fade_out };
//   PIVRA_ENUM(TransitionKind, "TransitionKind",
//       variant(TransitionKind::crossfade, "crossfade"),
//       variant(TransitionKind::fade_in, "fade_in").alias("fadeIn"), ...);
//
//   auto size = json::from_str<CanvasSize>(text);       // edit.json, session.json
//   auto size = json::from_slice<CanvasSize>(bytes);    // presets, packages
//   auto size = json::from_value<CanvasSize>(value, text);  // settings.json
//   auto text = json::to_string_pretty(size);           // files
//   auto text = json::to_string_compact(size);          // undo snapshots
//
// Absent keys: `required` fails with "missing field", `defaulted` keeps the
// record's default (or the field's `default_to`), `optional` (std::optional
// members) becomes absent. In the array form a missing element takes the
// default of a `defaulted` field and fails with "invalid length" otherwise.
//
// Hooks, found by argument-dependent lookup in the record's namespace:
//   void pivra_json_after_read(T&);            // sanitise after every read
//   MyCodec pivra_json_codec(std::type_identity<T>);  // a whole custom codec:
//       struct MyCodec { template <class In> static Status read(In&, T&);
//                        static void write(Writer&, const T&); };
// A field can also use its own codec: field(...).via<MyCodec>().

#include <array>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/chunked_list.h"
#include "base/shared_list.h"
#include "base/utf8.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace pivra::json {

template <class T>
struct Codec;

namespace detail {
template <class>
inline constexpr bool kDependentFalse = false;
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
concept HasCustomCodec = requires { pivra_json_codec(std::type_identity<T>{}); };
template <class T>
concept IsRecord = requires { pivra_json_record(std::type_identity<T>{}); };
template <class T>
concept IsEnum = requires { pivra_json_enum(std::type_identity<T>{}); };

// ---------------------------------------------------------------- integers

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else static_assert(detail::kDependentFalse<I>, "unsupported integer type");
}

// A number past the range of its member: the error, or, from a reader that
// saturates numbers (ValueReader::saturate_numbers), `nearest` with the error
// told aside.
template <class X, class In>
Status out_of_range(In& in, X& out, X nearest, Error e) {
  if constexpr (requires { in.saturates(); }) {
    if (in.saturates()) {
      out = nearest;
      in.note_saturated(in.fix(std::move(e)));
      return {};
    }
  }
  return std::unexpected(in.fix(std::move(e)));
}

template <class I, class In>
Status read_integer(In& in, I& out, std::string_view expected) {
  auto n = in.number(expected);
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::unsigned_int:
      if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        out = static_cast<I>(n->u);
        return {};
      }
      return out_of_range(in, out, std::numeric_limits<I>::max(),
                          Error{message::invalid_value(found::integer(n->u), expected)});
    case Number::Kind::negative_int:
      if constexpr (std::is_signed_v<I>) {
        if (n->i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          out = static_cast<I>(n->i);
          return {};
        }
      }
      return out_of_range(in, out, std::numeric_limits<I>::min(),
                          Error{message::invalid_value(found::integer(n->i), expected)});
    case Number::Kind::floating:
      break;
  }
  return std::unexpected(in.fix(Error{message::invalid_type(found::floating(n->f), expected)}));
}

template <class I>
  requires std::integral<I> && (!std::same_as<I, bool>)
struct Codec<I> {
  static constexpr std::string_view expected = integer_name<I>();
  template <class In>
  static Status read(In& in, I& out) {
    return read_integer(in, out, expected);
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) w.i64(v);
    else w.u64(v);
  }
};

// A u64 that the documents call "usize".
struct UsizeCodec {
  template <class In>
  static Status read(In& in, std::uint64_t& out) {
    return read_integer(in, out, "usize");
  }
  static void write(Writer& w, std::uint64_t v) { w.u64(v); }
};

// ------------------------------------------------------------------ floats

template <class F, class In>
Status read_float(In& in, F& out, std::string_view expected) {
  auto n = in.number(expected);
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case Number::Kind::unsigned_int: out = static_cast<F>(n->u); break;
    case Number::Kind::negative_int: out = static_cast<F>(n->i); break;
    case Number::Kind::floating:
      if constexpr (std::is_same_v<F, float>) {
        // Halfway above the largest float would round to infinity, which no
        // writer can put back: refused as a literal past the f64 range is.
        constexpr double kOverflow = 0x1p128 - 0x1p103;
        if (n->f >= kOverflow || n->f <= -kOverflow)
          return out_of_range(in, out, n->f > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest(),
                              Error{"number out of range"});
        out = static_cast<float>(n->f);
      } else {
        out = n->f;
      }
      break;
  }
  return {};
}

template <>
struct Codec<double> {
  static constexpr std::string_view expected = "f64";
  template <class In>
  static Status read(In& in, double& out) {
    return read_float(in, out, expected);
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<float> {
  static constexpr std::string_view expected = "f32";
  template <class In>
  static Status read(In& in, float& out) {
    return read_float(in, out, expected);
  }
  static void write(Writer& w, float v) { w.f32(v); }
};

// ---------------------------------------------------- booleans and strings

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  template <class In>
  static Status read(In& in, bool& out) {
    return in.boolean(out, expected);
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  template <class In>
  static Status read(In& in, std::string& out) {
    auto s = in.string(expected);
    if (!s) return std::unexpected(std::move(s.error()));
    out.assign(s->data(), s->size());
    return {};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

inline constexpr std::string_view kInvalidPathMessage = "path contains invalid UTF-8 characters";

template <>
struct Codec<std::filesystem::path> {
  static constexpr std::string_view expected = "path string";
  template <class In>
  static Status read(In& in, std::filesystem::path& out) {
    auto s = in.string(expected);
    if (!s) return std::unexpected(std::move(s.error()));
    out = std::filesystem::path(std::string(*s));
    return {};
  }
  static void write(Writer& w, const std::filesystem::path& v);
};

// ------------------------------------------------------------------ values

void write_value(Writer& w, const Value& v);

template <>
struct Codec<Value> {
  template <class In>
  static Status read(In& in, Value& out) {
    return in.parse_value(out);
  }
  static void write(Writer& w, const Value& v) { write_value(w, v); }
};

// ------------------------------------------------------------- containers

template <class X>
struct Codec<std::optional<X>> {
  template <class In>
  static Status read(In& in, std::optional<X>& out) {
    auto null = in.take_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
      out.reset();
      return {};
    }
    out.emplace();
    return Codec<X>::read(in, *out);
  }
  static void write(Writer& w, const std::optional<X>& v) {
    // A float that is not finite has no number to be written as; here it can
    // be written as absent, which reads back (a null where the float is not
    // optional would not, and fails the document in the writer).
    if constexpr (std::is_floating_point_v<X>) {
      if (v && !std::isfinite(*v)) return w.null();
    }
    if (v) Codec<X>::write(w, *v);
    else w.null();
  }
};

template <class X>
struct Codec<std::vector<X>> {
  static constexpr std::string_view expected = "a sequence";
  template <class In>
  static Status read(In& in, std::vector<X>& out) {
    if (auto s = in.begin_seq(expected); !s) return s;
    for (;;) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      out.emplace_back();
      if (auto s = Codec<X>::read(in, out.back()); !s)
        return std::unexpected(in.seq_failed(std::move(s.error())));
    }
    return in.end_seq();
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& x : v) {
      w.element();
      Codec<X>::write(w, x);
    }
    w.end_array();
  }
};

// A list whose copies share their storage reads and writes as the vector it holds.
template <class X>
struct Codec<base::SharedList<X>> {
  static constexpr std::string_view expected = Codec<std::vector<X>>::expected;
  template <class In>
  static Status read(In& in, base::SharedList<X>& out) {
    return Codec<std::vector<X>>::read(in, out.edit());
  }
  static void write(Writer& w, const base::SharedList<X>& v) { Codec<std::vector<X>>::write(w, v.items()); }
};
// A list in shared chunks reads and writes as the vector of its items.
template <class X, std::size_t N>
struct Codec<base::ChunkedList<X, N>> {
  static constexpr std::string_view expected = Codec<std::vector<X>>::expected;
  template <class In>
  static Status read(In& in, base::ChunkedList<X, N>& out) {
    std::vector<X> items;
    auto s = Codec<std::vector<X>>::read(in, items);
    out = std::move(items);
    return s;
  }
  static void write(Writer& w, const base::ChunkedList<X, N>& v) {
    w.begin_array();
    for (const auto& x : v) {
      w.element();
      Codec<X>::write(w, x);
    }
    w.end_array();
  }
};

// A list that holds at most N elements, for the long lists of a document
// (the clips of an edit): a longer one is refused on reading, after the
// rest of it is skipped so that the message tells its length, and a writer
// that meets one fails the document rather than write what no reader takes.
//   field("clips", &EditDecision::clips, defaulted).via<json::ListAtMost<100000>>()
template <std::size_t N>
struct ListAtMost {
  static std::string too_long(std::size_t n) {
    return message::invalid_length(n, "a list of at most " + std::to_string(N) + " elements");
  }
  template <class In, class X>
  static Status read(In& in, std::vector<X>& out) {
    if (auto s = in.begin_seq(Codec<std::vector<X>>::expected); !s) return s;
    for (std::size_t n = 0;; ++n) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (n > N) return std::unexpected(in.fix(Error{too_long(n)}));
        break;
      }
      if (n >= N) {
        if (n == N) out = {};  // what was read goes at once: the list is refused
        if (auto s = in.skip_value(); !s) return std::unexpected(in.seq_failed(std::move(s.error())));
        continue;
      }
      out.emplace_back();
      if (auto s = Codec<X>::read(in, out.back()); !s)
        return std::unexpected(in.seq_failed(std::move(s.error())));
    }
    return in.end_seq();
  }
  template <class In, class X>
  static Status read(In& in, base::SharedList<X>& out) {
    return read(in, out.edit());
  }
  template <class X>
  static void write(Writer& w, const base::SharedList<X>& v) {
    write(w, v.items());
  }
  template <class In, class X, std::size_t M>
  static Status read(In& in, base::ChunkedList<X, M>& out) {
    std::vector<X> items;
    auto s = read(in, items);
    out = std::move(items);
    return s;
  }
  template <class X, std::size_t M>
  static void write(Writer& w, const base::ChunkedList<X, M>& v) {
    if (v.size() > N)
      return w.set_error(Error{"cannot write a list of " + std::to_string(v.size()) + " elements: at most " +
                               std::to_string(N) + " read back"});
    Codec<base::ChunkedList<X, M>>::write(w, v);
  }
  template <class X>
  static void write(Writer& w, const std::vector<X>& v) {
    if (v.size() > N)
      return w.set_error(Error{"cannot write a list of " + std::to_string(v.size()) + " elements: at most " +
                               std::to_string(N) + " read back"});
    Codec<std::vector<X>>::write(w, v);
  }
};

namespace detail {
inline constexpr std::string_view kTupleNames[] = {"a tuple of size 0", "a tuple of size 1",
                                                   "a tuple of size 2", "a tuple of size 3",
                                                   "a tuple of size 4"};

// Reads the elements of a fixed-size array; `each(i)` reads element i.
template <class In, class Each>
Status read_tuple(In& in, std::size_t n, Each&& each) {
  std::string_view expected = kTupleNames[n];
  if (auto s = in.begin_seq(expected); !s) return s;
  for (std::size_t i = 0; i < n; ++i) {
    auto more = in.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(in.seq_failed(Error{message::invalid_length(i, expected)}));
    if (auto s = each(i); !s) return std::unexpected(in.seq_failed(std::move(s.error())));
  }
  return in.end_seq();
}
}  // namespace detail

template <class X, std::size_t N>
  requires(N <= 4)
struct Codec<std::array<X, N>> {
  template <class In>
  static Status read(In& in, std::array<X, N>& out) {
    return detail::read_tuple(in, N, [&](std::size_t i) { return Codec<X>::read(in, out[i]); });
  }
  static void write(Writer& w, const std::array<X, N>& v) {
    w.begin_array();
    for (const auto& x : v) {
      w.element();
      Codec<X>::write(w, x);
    }
    w.end_array();
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  template <class In>
  static Status read(In& in, std::pair<A, B>& out) {
    return detail::read_tuple(in, 2, [&](std::size_t i) {
      return i == 0 ? Codec<A>::read(in, out.first) : Codec<B>::read(in, out.second);
    });
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    w.element();
    Codec<A>::write(w, v.first);
    w.element();
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

// A map of keys to values; written in key byte order. A repeated key keeps
// its last value.
template <class V>
struct Codec<std::map<std::string, V>> {
  static constexpr std::string_view expected = "a map";
  template <class In>
  static Status read(In& in, std::map<std::string, V>& out) {
    if (auto s = in.begin_map(expected); !s) return s;
    for (;;) {
      std::string_view key;
      auto more = in.next_key(key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      std::string owned(key);
      if (auto s = in.value_start(); !s) return s;
      V v{};
      if (auto s = Codec<V>::read(in, v); !s)
        return std::unexpected(in.map_failed(std::move(s.error())));
      out.insert_or_assign(std::move(owned), std::move(v));
    }
    return in.end_map();
  }
  static void write(Writer& w, const std::map<std::string, V>& v) {
    w.begin_object();
    for (const auto& [k, x] : v) {
      w.key(k);
      Codec<V>::write(w, x);
    }
    w.end_object();
  }
};

// ------------------------------------------------------------ enumerations

template <class E>
struct Variant {
  E value;
  std::string_view name;
  std::array<std::string_view, 4> aliases{};
  std::uint8_t alias_count = 0;

  // Another name accepted on reading; only `name` is written.
  constexpr Variant alias(std::string_view a) const {
    Variant v = *this;
    v.aliases[v.alias_count++] = a;
    return v;
  }
};

template <class E, std::size_t N>
struct EnumTable {
  std::string_view name;
  std::array<Variant<E>, N> variants;
  std::array<std::string_view, N> names;

  const Variant<E>* find(std::string_view s) const {
    for (const auto& v : variants) {
      if (v.name == s) return &v;
      for (std::uint8_t k = 0; k < v.alias_count; ++k)
        if (v.aliases[k] == s) return &v;
    }
    return nullptr;
  }
  std::string_view name_of(E e) const {
    for (const auto& v : variants)
      if (v.value == e) return v.name;
    return variants[0].name;
  }
};

template <class E, class... V>
EnumTable<E, sizeof...(V)> make_enum(std::string_view name, V... variants) {
  EnumTable<E, sizeof...(V)> t{name, {variants...}, {}};
  for (std::size_t i = 0; i < t.variants.size(); ++i) t.names[i] = t.variants[i].name;
  return t;
}

template <class E, class In>
Status read_enum(const auto& table, In& in, E& out) {
  auto head = in.begin_enum();
  if (!head) return std::unexpected(std::move(head.error()));
  const Variant<E>* v = table.find(head->name);
  if (!v)
    return std::unexpected(in.fix(Error{
        message::unknown_variant(head->name, table.names.data(), table.names.size())}));
  out = v->value;
  if (head->map_form) return in.enum_unit();
  return {};
}

// ----------------------------------------------------------------- records

enum class Absent : std::uint8_t { required, defaulted, optional };

template <class T, class M, class C = Codec<M>>
struct Field {
  using Record = T;
  using Member = M;
  using MemberCodec = C;

  std::string_view key;
  M T::*member;
  Absent absent;
  std::array<std::string_view, 4> aliases{};
  std::uint8_t alias_count = 0;
  bool (*skip)(const M&) = nullptr;   // leaves the key out of the written record
  void (*fill_default)(M&) = nullptr;  // the value of an absent key, when not the record's

  // Another key accepted on reading; the writers write `key`.
  constexpr Field alias(std::string_view a) const {
    Field f = *this;
    f.aliases[f.alias_count++] = a;
    return f;
  }
  constexpr Field skip_if(bool (*pred)(const M&)) const {
    Field f = *this;
    f.skip = pred;
    return f;
  }
  constexpr Field skip_if_none() const
    requires detail::IsOptional<M>::value
  {
    return skip_if([](const M& m) { return !m.has_value(); });
  }
  constexpr Field skip_if_empty() const {
    return skip_if([](const M& m) { return m.empty(); });
  }
  constexpr Field skip_if_false() const
    requires std::same_as<M, bool>
  {
    return skip_if([](const bool& m) { return !m; });
  }
  constexpr Field default_to(void (*fn)(M&)) const {
    Field f = *this;
    f.fill_default = fn;
    return f;
  }
  template <class C2>
  constexpr Field<T, M, C2> via() const {
    return {key, member, absent, aliases, alias_count, skip, fill_default};
  }
};

// The name in the expected-text of a record: "struct Name" or, for a variant
// of an enumeration that carries fields, "struct variant Enum::Variant".
struct RecordName {
  std::string_view name;
  std::string_view prefix = "struct ";
  constexpr RecordName(const char* n) : name(n) {}        // NOLINT: implicit on purpose
  constexpr RecordName(std::string_view n) : name(n) {}  // NOLINT
  constexpr RecordName(std::string_view n, std::string_view p) : name(n), prefix(p) {}
};
inline RecordName struct_variant(std::string_view name) { return {name, "struct variant "}; }

template <class T, class... F>
struct RecordTable {
  static constexpr std::size_t kFields = sizeof...(F);
  std::tuple<F...> fields;
  std::string expected;         // "struct CanvasSize"
  std::string length_expected;  // "struct CanvasSize with 2 elements"
  struct Key {
    std::string_view text;
    std::size_t field;
  };
  std::vector<Key> keys;

  int find(std::string_view k) const {
    for (const Key& key : keys)
      if (key.text.size() == k.size() && key.text == k) return static_cast<int>(key.field);
    return -1;
  }
};

template <class T, class... F>
RecordTable<T, F...> make_record(RecordName name, F... fields) {
  static_assert((std::is_same_v<typename F::Record, T> && ...) ||
                    (std::is_base_of_v<typename F::Record, T> && ...),
                "every field must be a member of the record");
  RecordTable<T, F...> t{std::tuple<F...>(fields...), {}, {}, {}};
  t.expected = std::string(name.prefix) + std::string(name.name);
  t.length_expected = t.expected + " with " + std::to_string(sizeof...(F)) +
                      (sizeof...(F) == 1 ? " element" : " elements");
  std::size_t index = 0;
  [[maybe_unused]] auto add = [&](const auto& f) {
    t.keys.push_back({f.key, index});
    for (std::uint8_t k = 0; k < f.alias_count; ++k) t.keys.push_back({f.aliases[k], index});
    ++index;
  };
  (add(fields), ...);
  return t;
}

namespace detail {

template <class F, class T, class In>
Status read_field(const F& f, In& in, T& out) {
  return F::MemberCodec::read(in, out.*(f.member));
}

// One function per field, called through a table: a switch over inlined
// field readers makes one huge function per record that compilers optimise
// slowly, for no gain at run time.
template <std::size_t I, class Table, class T, class In>
Status read_field_i(const Table& t, In& in, T& out) {
  return read_field(std::get<I>(t.fields), in, out);
}

template <class Table, class T, class In, std::size_t... I>
Status read_field_at(const Table& t, std::size_t idx, In& in, T& out, std::index_sequence<I...>) {
  if constexpr (sizeof...(I) == 0) {
    return {};
  } else {
    using Fn = Status (*)(const Table&, In&, T&);
    static constexpr Fn kReaders[] = {&read_field_i<I, Table, T, In>...};
    return kReaders[idx](t, in, out);
  }
}

// An absent key: its default, absence, or the "missing field" error.
template <class F, class T>
bool settle_absent(const F& f, T& out, bool array_form, Status& error) {
  auto& m = out.*(f.member);
  switch (f.absent) {
    case Absent::defaulted:
      if (f.fill_default) f.fill_default(m);
      return true;
    case Absent::optional:
      if (!array_form) {
        if constexpr (IsOptional<typename F::Member>::value) m.reset();
        return true;
      }
      break;
    case Absent::required:
      if (!array_form) {
        error = fail(message::missing_field(f.key));
        return false;
      }
      break;
  }
  error = fail("");  // the array form fills in the length message
  return false;
}

template <class Table, class T, std::size_t... I>
Status settle_all_absent(const Table& t, const std::bitset<Table::kFields>& seen, T& out,
                         std::index_sequence<I...>) {
  Status error;
  (void)((seen[I] || settle_absent(std::get<I>(t.fields), out, false, error)) && ...);
  return error;
}

template <class Table, class T, std::size_t... I>
bool settle_array_absent_at(const Table& t, std::size_t idx, T& out, std::index_sequence<I...>) {
  bool ok = false;
  Status ignored;
  (void)((I == idx ? (ok = settle_absent(std::get<I>(t.fields), out, true, ignored), true)
                   : false) ||
         ...);
  return ok;
}

}  // namespace detail

template <class T, class Table, class In>
Status read_record(const Table& t, In& in, T& out) {
  constexpr std::size_t N = Table::kFields;
  using Indices = std::make_index_sequence<N>;
  auto shape = in.begin_record(t.expected);
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (*shape == Shape::object) {
    std::bitset<N> seen;
    for (;;) {
      std::string_view key;
      auto more = in.next_key(key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      int idx = t.find(key);
      if (idx < 0) {
        if (auto s = in.value_start(); !s) return s;
        if (auto s = in.skip_value(); !s) return s;
        continue;
      }
      auto i = static_cast<std::size_t>(idx);
      if (seen[i]) {
        std::string_view main_key =
            [&] {
              std::string_view k;
              std::size_t n = 0;
              std::apply([&](const auto&... f) { ((n++ == i ? (void)(k = f.key) : (void)0), ...); },
                         t.fields);
              return k;
            }();
        return std::unexpected(in.map_failed(Error{message::duplicate_field(main_key)}));
      }
      seen.set(i);
      if (auto s = in.value_start(); !s) return s;
      if (auto s = detail::read_field_at(t, i, in, out, Indices{}); !s)
        return std::unexpected(in.map_failed(std::move(s.error())));
    }
    if (auto s = detail::settle_all_absent(t, seen, out, Indices{}); !s)
      return std::unexpected(in.map_failed(std::move(s.error())));
    if (auto s = in.end_map(); !s) return s;
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more) {
        if (auto s = detail::read_field_at(t, i, in, out, Indices{}); !s)
          return std::unexpected(in.seq_failed(std::move(s.error())));
      } else if (!detail::settle_array_absent_at(t, i, out, Indices{})) {
        return std::unexpected(in.seq_failed(Error{message::invalid_length(i, t.length_expected)}));
      }
    }
    if (auto s = in.end_record_seq(N); !s) return s;
  }
  if constexpr (requires { pivra_json_after_read(out); }) pivra_json_after_read(out);
  return {};
}

namespace detail {

// Lean layout: whether the reader would give member m this very value with
// its key left out. `base` is the record as a reader starts it: a fresh T for
// a document, a list element or an optional, the enclosing default's member
// for a record-valued field (whose read starts from what that member held).
// Values compared whole by ==: the standard containers and pairs declare it
// for any element type, so the element types are looked at too.
template <class M>
constexpr bool kComparesWhole = std::equality_comparable<M>;
template <class X>
constexpr bool kComparesWhole<std::optional<X>> = kComparesWhole<X>;
template <class A, class B>
constexpr bool kComparesWhole<std::pair<A, B>> = kComparesWhole<A> && kComparesWhole<B>;
template <class X, std::size_t N>
constexpr bool kComparesWhole<std::array<X, N>> = kComparesWhole<X>;
template <class X, class A>
constexpr bool kComparesWhole<std::vector<X, A>> = kComparesWhole<X>;
template <class X>
constexpr bool kComparesWhole<base::SharedList<X>> = kComparesWhole<X>;
template <class X, std::size_t N>
constexpr bool kComparesWhole<base::ChunkedList<X, N>> = kComparesWhole<X>;
template <class K, class V, class C, class A>
constexpr bool kComparesWhole<std::map<K, V, C, A>> = kComparesWhole<K> && kComparesWhole<V>;
// Lists and maps are left out only when empty, as their defaults are.
template <class M>
concept IsList = !std::same_as<M, std::string> && requires(const M& m) {
  m.begin();
  m.empty();
};

template <class M>
bool same_as_default(const M& m, const M& d) {
  if constexpr (IsList<M>)
    return m.empty() && d.empty();
  else if constexpr (kComparesWhole<M>)
    return m == d;
  else
    return false;
}

template <class F, class T>
bool reader_gives(const F& f, const T& base, const typename F::Member& m) {
  using M = typename F::Member;
  if (f.absent == Absent::optional) {
    if constexpr (IsOptional<M>::value) return !m.has_value();
    return false;
  }
  if (f.absent != Absent::defaulted) return false;
  if (!f.fill_default) return same_as_default(m, base.*(f.member));
  if constexpr (std::copy_constructible<M>) {
    M filled = base.*(f.member);
    f.fill_default(filled);
    return same_as_default(m, filled);
  }
  return false;
}

template <class T>
const T& fresh_record() {
  static const T fresh{};
  return fresh;
}

}  // namespace detail

template <class T, class Table>
void write_record(const Table& t, Writer& w, const T& v) {
  const T* base = nullptr;
  if constexpr (std::default_initializable<T>) {
    if (w.lean()) {
      const void* given = w.take_record_default();
      base = given ? static_cast<const T*>(given) : &detail::fresh_record<T>();
    }
  }
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          using M = typename F::Member;
          const auto& m = v.*(field.member);
          if (field.skip && field.skip(m)) return;
          if (base) {
            if (detail::reader_gives(field, *base, m)) return;
            // A record-valued field is read into the member as the default
            // left it: its own members are left out against that.
            if constexpr (IsRecord<M> && !HasCustomCodec<M> && std::is_same_v<typename F::MemberCodec, Codec<M>>)
              w.set_record_default(&(base->*(field.member)));
          }
          w.key(field.key);
          F::MemberCodec::write(w, m);
        };
        (one(f), ...);
      },
      t.fields);
  w.end_object();
}

// -------------------------------------------- records, enums, custom codecs

template <class T>
struct Codec {
  template <class In>
  static Status read(In& in, T& out) {
    if constexpr (HasCustomCodec<T>)
      return decltype(pivra_json_codec(std::type_identity<T>{}))::read(in, out);
    else if constexpr (IsRecord<T>)
      return read_record(pivra_json_record(std::type_identity<T>{}), in, out);
    else if constexpr (IsEnum<T>)
      return read_enum<T>(pivra_json_enum(std::type_identity<T>{}), in, out);
    else
      static_assert(detail::kDependentFalse<T>, "no JSON codec for this type");
  }
  static void write(Writer& w, const T& v) {
    if constexpr (HasCustomCodec<T>)
      decltype(pivra_json_codec(std::type_identity<T>{}))::write(w, v);
    else if constexpr (IsRecord<T>)
      write_record(pivra_json_record(std::type_identity<T>{}), w, v);
    else if constexpr (IsEnum<T>)
      w.string(pivra_json_enum(std::type_identity<T>{}).name_of(v));
    else
      static_assert(detail::kDependentFalse<T>, "no JSON codec for this type");
  }
};

// The expected-text of a record, for hand-written hooks that report errors.
template <class T>
  requires IsRecord<T>
const std::string& record_expected() {
  return pivra_json_record(std::type_identity<T>{}).expected;
}

// The field table of record T.
template <class T>
  requires IsRecord<T>
const auto& record_table() {
  return pivra_json_record(std::type_identity<T>{});
}

// Calls fn(field) for every field of T's table, in table order.
template <class T, class Fn>
  requires IsRecord<T>
void for_each_field(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, record_table<T>().fields);
}

// Equality of records by their field tables: every member in the table
// compares with its own operator==, except the members passed as `skipped`.
// A member added to the table is compared without another list to keep; a
// member outside the table (run-time state) is not compared.
template <class T, class... Skipped>
  requires IsRecord<T>
bool fields_equal(const T& a, const T& b, Skipped... skipped) {
  bool equal = true;
  for_each_field<T>([&](const auto& f) {
    if (!equal) return;
    bool skip = false;
    [[maybe_unused]] auto match = [&](auto s) {
      if constexpr (std::is_same_v<decltype(s), decltype(f.member)>) skip = skip || s == f.member;
    };
    (match(skipped), ...);
    if (!skip) equal = a.*(f.member) == b.*(f.member);
  });
  return equal;
}

// Building blocks of the tables (brought into scope by PIVRA_RECORD and PIVRA_ENUM).
namespace table {
inline constexpr Absent required = Absent::required;
inline constexpr Absent defaulted = Absent::defaulted;
inline constexpr Absent optional = Absent::optional;

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Absent absent) {
  return Field<T, M>{key, member, absent};
}
template <class E>
constexpr Variant<E> variant(E value, std::string_view name) {
  return Variant<E>{value, name};
}
using json::struct_variant;
}  // namespace table

// ------------------------------------------------------------ entry points

Error invalid_utf8_error(std::string_view text, std::size_t at);

template <class T, class In>
Status read(In& in, T& out) {
  return Codec<T>::read(in, out);
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

namespace detail {
template <class T>
std::expected<T, Error> read_document(std::string_view input, bool check_strings) {
  SliceReader in(input, check_strings);
  T out{};
  if (auto s = Codec<T>::read(in, out); !s) return std::unexpected(std::move(s.error()));
  if (auto s = in.finish(); !s) return std::unexpected(std::move(s.error()));
  return out;
}
}  // namespace detail

// JSON text: the whole input must be UTF-8.
template <class T>
std::expected<T, Error> from_str(std::string_view text) {
  if (std::size_t bad = base::first_invalid_utf8(text); bad != std::string_view::npos)
    return std::unexpected(invalid_utf8_error(text, bad));
  return detail::read_document<T>(text, false);
}

// JSON bytes: the UTF-8 of each decoded string is checked.
template <class T>
std::expected<T, Error> from_slice(std::string_view bytes) {
  return detail::read_document<T>(bytes, true);
}

// A parsed value; given the text it was parsed from, its errors carry the
// line and column as a reader of that text would give them.
template <class T>
std::expected<T, Error> from_value(const Value& value, std::string_view source = {}) {
  ValueReader in(value, source);
  T out{};
  if (auto s = Codec<T>::read(in, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// A parsed document read member by member: a member that does not read (a
// wrong type, an unknown name, a number out of range, a record within it
// that misses a field) is taken out of `tree`, so that it reads as absent
// and takes its default, and every other member keeps what it holds. Fails,
// with the first error, only where taking members out does not help (the
// root itself is of the wrong kind), or past `at_most` of them.
template <class T>
struct Salvaged {
  T value;
  std::vector<Error> dropped;  // in the order they were met
};
template <class T>
std::expected<Salvaged<T>, Error> from_value_salvaging(Value& tree, std::string_view source = {},
                                                       std::size_t at_most = 256) {
  Salvaged<T> out{};
  for (;;) {
    ValueReader in(tree, source);
    out.value = T{};
    auto s = Codec<T>::read(in, out.value);
    if (s) return out;
    if (out.dropped.size() >= at_most || !erase_value(tree, in.failed_at(), s.error().key))
      return std::unexpected(out.dropped.empty() ? std::move(s.error()) : std::move(out.dropped.front()));
    out.dropped.push_back(std::move(s.error()));
  }
}

template <class T>
std::expected<std::string, Error> to_string(const T& v, Layout layout) {
  Writer w(layout);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
std::expected<std::string, Error> to_string_pretty(const T& v) {
  return to_string(v, Layout::pretty);
}

template <class T>
std::expected<std::string, Error> to_string_compact(const T& v) {
  return to_string(v, Layout::compact);
}

}  // namespace pivra::json

// Declares the field table of record T, named NAME in its error texts. Use at
// namespace scope in T's namespace, after T. The table is a function template
// that only T matches, so it is instantiated where a source reads or writes a
// T, not in every source that includes T's header (the model's tables cost an
// editor source half its compile when each was an inline function).
#define PIVRA_RECORD(T, NAME, ...)                                      \
  template <class PivraSelf>                                            \
    requires std::is_same_v<PivraSelf, T>                               \
  [[maybe_unused]] inline const auto& pivra_json_record(std::type_identity<PivraSelf>) { \
    static const auto table = [] {                                      \
      using namespace ::pivra::json::table;                             \
      return ::pivra::json::make_record<PivraSelf>(NAME __VA_OPT__(, ) __VA_ARGS__);  \
    }();                                                                \
    return table;                                                       \
  }

// Declares the names of enumeration E, in declaration order.
#define PIVRA_ENUM(E, NAME, ...)                                        \
  template <class PivraSelf>                                            \
    requires std::is_same_v<PivraSelf, E>                               \
  [[maybe_unused]] inline const auto& pivra_json_enum(std::type_identity<PivraSelf>) { \
    static const auto table = [] {                                      \
      using namespace ::pivra::json::table;                             \
      return ::pivra::json::make_enum<PivraSelf>(NAME __VA_OPT__(, ) __VA_ARGS__);    \
    }();                                                                \
    return table;                                                       \
  }
