#include "json/value.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <functional>

namespace pivra::json {

Object::Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

std::size_t Object::size() const { return members_.size(); }
Object::const_iterator Object::begin() const { return members_.begin(); }
Object::const_iterator Object::end() const { return members_.end(); }
Object::iterator Object::begin() { return members_.begin(); }
Object::iterator Object::end() { return members_.end(); }
bool Object::operator==(const Object& o) const { return members_ == o.members_; }

namespace {
// Up to this many members a scan is quicker than hashing.
constexpr std::size_t kIndexFrom = 8;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }
}  // namespace

std::size_t Object::position(std::string_view key) const {
  if (index_.empty()) {
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (members_[i].key == key) return i;
    return members_.size();
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
    std::size_t held = index_[slot];
    if (held == 0) return members_.size();
    if (members_[held - 1].key == key) return held - 1;
  }
}

void Object::add_to_index(std::size_t member) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = hash_key(members_[member].key) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = member + 1;
}

void Object::rebuild_index() {
  index_.clear();
  if (members_.size() <= kIndexFrom) return;
  std::size_t slots = 16;
  while (slots < 2 * members_.size()) slots *= 2;
  index_.assign(slots, 0);
  for (std::size_t i = 0; i < members_.size(); ++i) add_to_index(i);
}

const Value* Object::find(std::string_view key) const {
  std::size_t i = position(key);
  return i < members_.size() ? &members_[i].value : nullptr;
}

Value* Object::find(std::string_view key) {
  std::size_t i = position(key);
  return i < members_.size() ? &members_[i].value : nullptr;
}

Value& Object::insert_or_assign(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return *v;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
  if (index_.size() < 2 * members_.size()) rebuild_index();
  else add_to_index(members_.size() - 1);
  return members_.back().value;
}

bool Object::erase(std::string_view key) {
  std::size_t i = position(key);
  if (i == members_.size()) return false;
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
  rebuild_index();
  return true;
}

Value Value::unsigned_int(std::uint64_t v) {
  Number n;
  n.kind = Number::Kind::unsigned_int;
  n.u = v;
  return Value(n);
}

Value Value::signed_int(std::int64_t v) {
  if (v >= 0) return unsigned_int(static_cast<std::uint64_t>(v));
  Number n;
  n.kind = Number::Kind::negative_int;
  n.i = v;
  return Value(n);
}

Value Value::floating(double v) {
  Number n;
  n.kind = Number::Kind::floating;
  n.f = v;
  return Value(n);
}

const Value* Value::get(std::string_view key) const {
  const Object* o = as_object();
  return o ? o->find(key) : nullptr;
}

std::string Value::describe() const {
  switch (kind()) {
    case Kind::null: return found::null();
    case Kind::boolean: return found::boolean(*as_bool());
    case Kind::number: return as_number()->describe();
    case Kind::string: return found::string(*as_string());
    case Kind::array: return found::sequence();
    case Kind::object: return found::map();
  }
  return {};
}

bool Value::operator==(const Value& other) const { return data_ == other.data_; }

namespace {
std::expected<Value, Error> parse_document(std::string_view input, bool check_strings) {
  SliceReader reader(input, check_strings);
  Value v;
  if (auto s = reader.parse_value(v); !s) return std::unexpected(s.error());
  if (auto s = reader.finish(); !s) return std::unexpected(s.error());
  return v;
}
}  // namespace

Error invalid_utf8_error(std::string_view text, std::size_t at);

std::expected<Value, Error> parse_str(std::string_view text) {
  if (std::size_t bad = base::first_invalid_utf8(text); bad != std::string_view::npos)
    return std::unexpected(invalid_utf8_error(text, bad));
  return parse_document(text, false);
}

std::expected<Value, Error> parse_slice(std::string_view bytes) {
  return parse_document(bytes, true);
}

// --- ValueReader ---

Error ValueReader::locate(Error e, const Value* at, std::size_t depth, bool past_end) const {
  if (e.positioned || !e.key.empty()) return e;
  if (!failed_) failed_ = at;
  e.key = path(depth);
  if (const auto index = at ? at->source_at() : std::nullopt; index && !source_.empty() && *index <= source_.size()) {
    Error placed = error_at(source_, past_end ? value_end(source_, *index) : *index, std::move(e.text));
    placed.key = std::move(e.key);
    return placed;
  }
  return e;
}

Error ValueReader::container_failed(Error e) const {
  if (frames_.empty()) return fix(std::move(e));
  const Frame& f = frames_.back();
  if (f.done || f.index == 0) return locate(std::move(e), f.container, frames_.size() - 1, true);
  const Value* member = nullptr;
  if (const Value::Array* items = f.container->as_array()) member = &(*items)[f.index - 1];
  else member = &(f.container->as_object()->begin() + static_cast<std::ptrdiff_t>(f.index - 1))->value;
  return locate(std::move(e), member, frames_.size());
}

std::string ValueReader::path(std::size_t depth) const {
  std::string out;
  for (std::size_t k = 0; k < depth && k < frames_.size(); ++k) {
    const Frame& f = frames_[k];
    if (f.index == 0) break;
    if (const Object* o = f.container->as_object()) {
      if (!out.empty()) out += '.';
      out += (o->begin() + static_cast<std::ptrdiff_t>(f.index - 1))->key;
    } else {
      out += fmt::format("[{}]", f.index - 1);
    }
  }
  return out;
}

std::unexpected<Error> ValueReader::invalid_type(std::string_view expected) const {
  return std::unexpected(fix(Error{message::invalid_type(cur_->describe(), expected)}));
}

std::expected<Number, Error> ValueReader::number(std::string_view expected) {
  if (const Number* n = cur_->as_number()) return *n;
  return invalid_type(expected);
}

Status ValueReader::boolean(bool& out, std::string_view expected) {
  const bool* b = cur_->as_bool();
  if (!b) return invalid_type(expected);
  out = *b;
  return {};
}

std::expected<std::string_view, Error> ValueReader::string(std::string_view expected) {
  const std::string* s = cur_->as_string();
  if (!s) return invalid_type(expected);
  return std::string_view(*s);
}

std::expected<bool, Error> ValueReader::take_null() { return cur_->is_null(); }

Status ValueReader::unit(std::string_view expected) {
  if (cur_->is_null()) return {};
  return invalid_type(expected);
}

Status ValueReader::begin_seq(std::string_view expected) {
  if (!cur_->as_array()) return invalid_type(expected);
  frames_.push_back({cur_, 0});
  return {};
}

std::expected<bool, Error> ValueReader::next_element() {
  Frame& f = frames_.back();
  const auto& items = *f.container->as_array();
  if (f.index >= items.size()) {
    f.done = true;
    return false;
  }
  cur_ = &items[f.index++];
  return true;
}

Status ValueReader::end_seq() {
  const Frame& f = frames_.back();
  std::size_t len = f.container->as_array() ? f.container->as_array()->size()
                                            : f.container->as_object()->size();
  if (f.index < len) {
    Error e = locate(Error{message::invalid_length(len, "fewer elements in array")}, f.container, frames_.size() - 1, true);
    frames_.pop_back();
    return std::unexpected(std::move(e));
  }
  frames_.pop_back();
  return {};
}

Status ValueReader::begin_map(std::string_view expected) {
  if (!cur_->as_object()) return invalid_type(expected);
  frames_.push_back({cur_, 0});
  return {};
}

std::expected<bool, Error> ValueReader::next_key(std::string_view& key) {
  Frame& f = frames_.back();
  const Object& o = *f.container->as_object();
  if (f.index >= o.size()) {
    f.done = true;
    return false;
  }
  const Member& m = *(o.begin() + static_cast<std::ptrdiff_t>(f.index++));
  key = m.key;
  cur_ = &m.value;
  return true;
}

Status ValueReader::end_map() {
  frames_.pop_back();
  return {};
}

std::expected<Shape, Error> ValueReader::begin_record(std::string_view expected) {
  if (cur_->as_object()) {
    frames_.push_back({cur_, 0});
    return Shape::object;
  }
  if (cur_->as_array()) {
    frames_.push_back({cur_, 0});
    return Shape::array;
  }
  return invalid_type(expected);
}

std::expected<EnumHead, Error> ValueReader::begin_enum() {
  if (const std::string* s = cur_->as_string()) return EnumHead{*s, false};
  if (const Object* o = cur_->as_object()) {
    if (o->size() != 1)
      return std::unexpected(fix(Error{message::invalid_value(found::map(), "map with a single key")}));
    const Member& m = *o->begin();
    cur_ = &m.value;
    return EnumHead{m.key, true};
  }
  return invalid_type("string or map");
}

Status ValueReader::enum_unit() { return unit("unit"); }

namespace {
// Finds `target` below `v`, whose path is `at`; erases it from its holder.
bool erase_below(Value& v, const Value* target, std::string& at, std::string_view key) {
  const std::size_t len = at.size();
  if (Value::Array* items = v.as_array()) {
    for (std::size_t i = 0; i < items->size(); ++i) {
      at += fmt::format("[{}]", i);
      if (&(*items)[i] == target) {
        if (at != key) return false;
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
      if (erase_below((*items)[i], target, at, key)) return true;
      at.resize(len);
    }
  } else if (Object* o = v.as_object()) {
    for (Member& m : *o) {
      if (!at.empty()) at += '.';
      at += m.key;
      if (&m.value == target) {
        if (at != key) return false;
        std::string name = m.key;
        return o->erase(name);
      }
      if (erase_below(m.value, target, at, key)) return true;
      at.resize(len);
    }
  }
  return false;
}
}  // namespace

bool erase_value(Value& root, const Value* target, std::string_view key) {
  if (!target || target == &root) return false;
  std::string at;
  return erase_below(root, target, at, key);
}

}  // namespace pivra::json
