#pragma once
// The one-pass pull reader over JSON text or bytes. Codecs (record.h) ask it
// for the value they expect; every error it returns carries the line and the
// column where reading stopped. Columns count bytes from the start of the line
// and name the last byte consumed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/error.h"

namespace pivra::json {

// How the reader sorted a number literal.
struct Number {
  enum class Kind : std::uint8_t { unsigned_int, negative_int, floating };
  Kind kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  std::string describe() const;  // FOUND: "integer `5`", "floating point `5.0`"
  // Any kind as a double (large integers rounded to the nearest double).
  double as_f64() const {
    switch (kind) {
      case Kind::unsigned_int: return static_cast<double>(u);
      case Kind::negative_int: return static_cast<double>(i);
      case Kind::floating: return f;
    }
    return f;
  }
  bool operator==(const Number& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
      case Kind::unsigned_int: return u == o.u;
      case Kind::negative_int: return i == o.i;
      case Kind::floating: return f == o.f;
    }
    return false;
  }
};

enum class Shape : std::uint8_t { object, array };

struct EnumHead {
  std::string_view name;
  bool map_form = false;  // {"name": null} rather than "name"
};

class Value;

// Arrays and objects a document may nest; the top value is the first level.
inline constexpr int kMaxDepth = 127;

class SliceReader {
 public:
  static constexpr bool kPositioned = true;

  // `check_strings`: validate the UTF-8 of decoded strings (JSON bytes). Text
  // input is validated whole before it reaches the reader.
  SliceReader(std::string_view input, bool check_strings)
      : data_(input.data()), size_(input.size()), check_strings_(check_strings) {}

  std::expected<Number, Error> number(std::string_view expected);
  Status boolean(bool& out, std::string_view expected);
  // The view lives until the next string is read.
  std::expected<std::string_view, Error> string(std::string_view expected);
  // For optional values: consumes a null and says whether there was one.
  std::expected<bool, Error> take_null();
  Status unit(std::string_view expected);

  Status begin_seq(std::string_view expected);
  std::expected<bool, Error> next_element();
  Status end_seq();
  // Completes an error raised while reading a list: positions it after the
  // rest of the closing that the reader would have consumed.
  Error seq_failed(Error e);

  Status begin_map(std::string_view expected);
  // The key of the next member, or false at the closing brace. The ':' is
  // read by value_start(), so that a duplicate key is reported at the key.
  std::expected<bool, Error> next_key(std::string_view& key);
  Status value_start();
  Status end_map();
  Error map_failed(Error e);

  // A record: an object of keys or an array of values.
  std::expected<Shape, Error> begin_record(std::string_view expected);
  // The array form ended at this many elements (for the "fewer elements" rule).
  Status end_record_seq(std::size_t /*fields*/) { return end_seq(); }

  std::expected<EnumHead, Error> begin_enum();
  // After the variant's name in the map form: the null and the closing brace.
  Status enum_unit();

  // Skips one well-formed value of any depth without recursing.
  Status skip_value();
  // Parses one value into a tree.
  Status parse_value(Value& out);
  // The bytes read so far.
  std::size_t consumed() const { return pos_; }

  // The end-of-document check: only white space may follow.
  Status finish();

  // Gives an error that has no position the reader's current one.
  Error fix(Error e) const;

 private:
  int peek_ws() {
    while (pos_ < size_) {
      char c = data_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  Error error_at(std::size_t index, std::string message) const;
  Error error(std::string message) const { return error_at(pos_, std::move(message)); }
  Error peek_error(std::string message) const {
    return error_at(pos_ < size_ ? pos_ + 1 : size_, std::move(message));
  }
  Error peek_invalid_type(std::string_view expected);
  Status ident(std::string_view rest);
  std::expected<Number, Error> parse_number(bool positive);
  Status scan_number_tail(std::size_t start, bool& is_float);
  std::expected<std::string_view, Error> read_str();
  Status read_escape();
  Status skip_str();
  Status skip_number();
  Status enter();
  void leave() { --depth_; }

  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool check_strings_;
  int depth_ = 0;
  // "first element" flags, one per open container.
  bool first_[kMaxDepth + 2] = {};
  std::string scratch_;
};

// The index just past the value that starts at byte `at` of `text`, a value
// the text was parsed with (the closing bracket of an array or object); the
// end of the text where none reads there.
std::size_t value_end(std::string_view text, std::size_t at);

}  // namespace pivra::json
