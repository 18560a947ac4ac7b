#pragma once
// The parsed-value tree (null, boolean, number, string, array, object) and
// its walker. Objects keep their members in document order; a repeated key
// keeps its last value at the place of its first occurrence. Lookups by key
// take constant time, so parsing an object is linear in its members.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/error.h"
#include "json/reader.h"

namespace pivra::json {

class Value;

struct Member;

class Object {
 public:
  // Keys are not to be changed through an iterator: the index follows them.
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces the value of an existing key in place, else appends.
  Value& insert_or_assign(std::string key, Value value);
  bool erase(std::string_view key);

  bool operator==(const Object&) const;

 private:
  std::size_t position(std::string_view key) const;  // size() when absent
  void add_to_index(std::size_t member);
  void rebuild_index();

  std::vector<Member> members_;
  // Beside the ordered members once there are more than a few: a table of
  // open addressing that holds each member's position + 1 (0: empty slot),
  // its size a power of two at least twice the members.
  std::vector<std::size_t> index_;
};

class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
  using Array = std::vector<Value>;
  using Object = json::Object;

  Value() = default;
  explicit Value(bool b) : data_(b) {}
  explicit Value(Number n) : data_(n) {}
  explicit Value(std::string s) : data_(std::move(s)) {}
  explicit Value(Array a) : data_(std::move(a)) {}
  explicit Value(Object o) : data_(std::move(o)) {}
  static Value unsigned_int(std::uint64_t v);
  static Value signed_int(std::int64_t v);  // negative values become negative integers
  static Value floating(double v);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const Number* as_number() const { return std::get_if<Number>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // Member lookup on an object; nullptr for other kinds and absent keys.
  const Value* get(std::string_view key) const;

  // FOUND of the "invalid type" messages.
  std::string describe() const;

  // Where in the text it was parsed from a reader stops on this value (the
  // byte index an error about its type names: past a scalar, at the opening
  // bracket of a container; an error about a container's members, such as a
  // missing field, is told past its closing bracket); none for a value made
  // in memory. Not compared.
  std::optional<std::size_t> source_at() const {
    return at_ ? std::optional<std::size_t>(at_ - 1) : std::nullopt;
  }
  void set_source_at(std::size_t index) { at_ = index + 1; }

  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
  std::size_t at_ = 0;  // source_at() + 1; 0 for none
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

// Parses a whole document (text: checked to be UTF-8 first; bytes: strings
// checked as they are decoded).
std::expected<Value, Error> parse_str(std::string_view text);
std::expected<Value, Error> parse_slice(std::string_view bytes);

// Walks a parsed value with the reader interface of SliceReader, so records
// read from a tree follow the same rules. Its errors name the member they are
// about (Error::key); given the text the value was parsed from, they also
// carry the line and column a reader of that text would give.
class ValueReader {
 public:
  static constexpr bool kPositioned = false;

  explicit ValueReader(const Value& root, std::string_view source = {}) : cur_(&root), source_(source) {}

  // Numbers past the range of the member they are read into: taken as the
  // nearest value the member holds and told in `saturated()`, not failed.
  void saturate_numbers() { saturate_ = true; }
  bool saturates() const { return saturate_; }
  void note_saturated(Error e) { saturated_.push_back(std::move(e)); }
  std::vector<Error>& saturated() { return saturated_; }
  // The value the first error was about (a member, an element, or for a
  // missing field the record itself); nullptr before any error.
  const Value* failed_at() const { return failed_; }

  std::expected<Number, Error> number(std::string_view expected);
  Status boolean(bool& out, std::string_view expected);
  std::expected<std::string_view, Error> string(std::string_view expected);
  std::expected<bool, Error> take_null();
  Status unit(std::string_view expected);

  Status begin_seq(std::string_view expected);
  std::expected<bool, Error> next_element();
  Status end_seq();

  Status begin_map(std::string_view expected);
  std::expected<bool, Error> next_key(std::string_view& key);
  Status value_start() { return {}; }
  Status end_map();

  std::expected<Shape, Error> begin_record(std::string_view expected);
  Status end_record_seq(std::size_t fields) { (void)fields; return end_seq(); }

  std::expected<EnumHead, Error> begin_enum();
  Status enum_unit();

  Status skip_value() { return {}; }
  Status parse_value(Value& out) {
    out = *cur_;
    return {};
  }
  Status finish() { return {}; }
  // An error about the value just read: its member and place.
  Error fix(Error e) const { return locate(std::move(e), cur_, frames_.size()); }
  Error seq_failed(Error e) const { return container_failed(std::move(e)); }
  Error map_failed(Error e) const { return container_failed(std::move(e)); }

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
    bool done = false;  // every member or element was handed out
  };
  std::unexpected<Error> invalid_type(std::string_view expected) const;
  // Names `at` (reached through the first `depth` frames) in an error that
  // names nothing yet: at its start, or past its end for an error about
  // what a container holds.
  Error locate(Error e, const Value* at, std::size_t depth, bool past_end = false) const;
  // An error of the container being read: of the member at hand, or, past
  // the last one (a missing field), of the container itself, told past its
  // closing bracket.
  Error container_failed(Error e) const;
  std::string path(std::size_t depth) const;

  const Value* cur_;
  std::string_view source_;
  std::vector<Frame> frames_;
  bool saturate_ = false;
  std::vector<Error> saturated_;
  mutable const Value* failed_ = nullptr;
};

// Takes the value `target` (found by its address in the tree) out of the
// array or object that holds it, when `key` is its path as ValueReader names
// it; false, with nothing changed, otherwise (the root, or another path).
bool erase_value(Value& root, const Value* target, std::string_view key);

}  // namespace pivra::json
