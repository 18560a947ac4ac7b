#pragma once
// The JSON writer with its layouts: pretty (two-space indentation, one
// member or element per line, ": " after keys, no final line break) for every
// file, compact (no white space) for the undo snapshots of history.json, and
// lean: compact, with every member a reader would fill in by itself left out
// (a defaulted field holding its default, an optional one holding nothing),
// for documents that compact would make larger than their readers take.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/error.h"

namespace pivra::json {

enum class Layout { pretty, compact, lean };

// Appends `s` as a JSON string: quotes, backslash escapes for '"', '\\', \b \t
// \n \f \r, \u00xx for other control bytes, every other byte unchanged.
void append_json_string(std::string& out, std::string_view s);

class Writer {
 public:
  explicit Writer(Layout layout) : pretty_(layout == Layout::pretty), lean_(layout == Layout::lean) {
    out_.reserve(128);
  }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Starts a member of the open object: separator, indentation, key and ": ".
  void key(std::string_view k);
  // Starts an element of the open array.
  void element();

  void null() { value("null"); }
  void boolean(bool b) { value(b ? "true" : "false"); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  // A value that is not finite fails the document (see set_error).
  void f64(double v);
  void f32(float v);  // formatted at 32-bit width
  void string(std::string_view s);

  // The first error ends the document: later writes are ignored and take()
  // returns it (a path that is not UTF-8, a float that is not finite).
  void set_error(Error e) {
    if (!error_) error_ = std::move(e);
  }
  bool failed() const { return error_.has_value(); }
  bool pretty() const { return pretty_; }
  bool lean() const { return lean_; }

  // Lean layout: the value a record being written would hold where its
  // reader leaves a member out (the enclosing default's member, set by the
  // record writer just before it writes a record-valued field); taken once.
  void set_record_default(const void* base) { record_default_ = base; }
  const void* take_record_default() { return std::exchange(record_default_, nullptr); }

  std::expected<std::string, Error> take();

 private:
  void open(char c);
  void close(char c);
  void value(std::string_view text) {
    out_ += text;
    has_value_ = true;
  }
  void separator();
  void not_finite(double v);
  void indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }

  std::string out_;
  bool pretty_;
  bool lean_;
  const void* record_default_ = nullptr;
  bool has_value_ = false;  // the open container received a member or element
  bool first_ = true;       // the next member or element is the container's first
  unsigned depth_ = 0;
  // "first" flags of the enclosing containers, one bit per level.
  std::string first_stack_;
  std::optional<Error> error_;
};

}  // namespace pivra::json
