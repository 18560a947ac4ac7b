#include "json/reader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <locale.h>
#include <system_error>

#include "base/utf8.h"
#include "json/value.h"

namespace pivra::json {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingChars = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using base::append_utf8;

// Index of the first '"', '\\' or control byte at or after `i`, or `n`.
std::size_t find_string_special(const char* s, std::size_t i, std::size_t n) {
  // Eight bytes at a time: a byte is special when it is < 0x20, '"' or '\\'.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t slash = w ^ (kOnes * '\\');
    std::uint64_t t = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) |
                      ((w - kOnes * 0x20) & ~w);
    if (t & kHigh) break;
    i += 8;
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return n;
}

// strtod in the C locale, for the literals from_chars reports out of range
// (it gives no value then; strtod gives the subnormal or the infinity).
double strtod_c(std::string_view literal) {
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  std::string copy(literal);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace

std::string Number::describe() const {
  switch (kind) {
    case Kind::unsigned_int: return found::integer(u);
    case Kind::negative_int: return found::integer(i);
    case Kind::floating: return found::floating(f);
  }
  return {};
}

Error SliceReader::error_at(std::size_t index, std::string message) const {
  return json::error_at(std::string_view(data_, size_), index, std::move(message));
}

Error SliceReader::fix(Error e) const {
  if (e.positioned) return e;
  return error(std::move(e.text));
}

Status SliceReader::ident(std::string_view rest) {
  for (char want : rest) {
    if (pos_ >= size_) return std::unexpected(error(std::string(kEofValue)));
    if (data_[pos_++] != want) return std::unexpected(error("expected ident"));
  }
  return {};
}

Error SliceReader::peek_invalid_type(std::string_view expected) {
  int c = pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : 0;
  std::string what;
  switch (c) {
    case 'n':
      ++pos_;
      if (auto s = ident("ull"); !s) return s.error();
      what = found::null();
      break;
    case 't':
      ++pos_;
      if (auto s = ident("rue"); !s) return s.error();
      what = found::boolean(true);
      break;
    case 'f':
      ++pos_;
      if (auto s = ident("alse"); !s) return s.error();
      what = found::boolean(false);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      bool positive = c != '-';
      if (!positive) ++pos_;
      auto n = parse_number(positive);
      if (!n) return n.error();
      what = n->describe();
      break;
    }
    case '"': {
      ++pos_;
      auto s = read_str();
      if (!s) return s.error();
      what = found::string(*s);
      break;
    }
    case '[': what = found::sequence(); break;
    case '{': what = found::map(); break;
    default: return peek_error(std::string(kExpectedValue));
  }
  return error(message::invalid_type(what, expected));
}

std::expected<Number, Error> SliceReader::number(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c == '-') {
    ++pos_;
    return parse_number(false);
  }
  if (is_digit(c)) return parse_number(true);
  return std::unexpected(peek_invalid_type(expected));
}

// Checks the fraction and exponent of a literal that started at `start`.
Status SliceReader::scan_number_tail(std::size_t start, bool& is_float) {
  (void)start;
  is_float = false;
  if (pos_ < size_ && data_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= size_) return std::unexpected(peek_error(std::string(kEofValue)));
    if (!is_digit(data_[pos_])) return std::unexpected(peek_error(std::string(kInvalidNumber)));
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
  }
  if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
    if (pos_ >= size_) return std::unexpected(error(std::string(kEofValue)));
    if (!is_digit(data_[pos_])) {
      ++pos_;
      return std::unexpected(error(std::string(kInvalidNumber)));
    }
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
  }
  return {};
}

std::expected<Number, Error> SliceReader::parse_number(bool positive) {
  std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= size_) return std::unexpected(error(std::string(kEofValue)));
  char c = data_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    if (pos_ < size_ && is_digit(data_[pos_]))
      return std::unexpected(peek_error(std::string(kInvalidNumber)));
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    while (pos_ < size_ && is_digit(data_[pos_])) {
      auto d = static_cast<std::uint64_t>(data_[pos_] - '0');
      if (!overflow && (significand > (UINT64_MAX - d) / 10)) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++pos_;
    }
  } else {
    return std::unexpected(error(std::string(kInvalidNumber)));
  }
  bool is_float = false;
  if (auto s = scan_number_tail(start, is_float); !s) return std::unexpected(s.error());

  Number n;
  if (!is_float && !overflow) {
    if (positive) {
      n.kind = Number::Kind::unsigned_int;
      n.u = significand;
      return n;
    }
    // -0 and magnitudes beyond i64 are floats, as for any literal that no
    // signed 64-bit integer holds.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      n.kind = Number::Kind::negative_int;
      n.i = significand == (std::uint64_t{1} << 63) ? INT64_MIN
                                                     : -static_cast<std::int64_t>(significand);
      return n;
    }
  }
  n.kind = Number::Kind::floating;
  std::string_view literal(data_ + start, pos_ - start);
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n.f);
  if (ec == std::errc::result_out_of_range) n.f = strtod_c(literal);
  if (!std::isfinite(n.f)) return std::unexpected(error("number out of range"));
  return n;
}

Status SliceReader::read_escape() {
  if (pos_ >= size_) return std::unexpected(error(std::string(kEofString)));
  char c = data_[pos_++];
  switch (c) {
    case '"': scratch_ += '"'; return {};
    case '\\': scratch_ += '\\'; return {};
    case '/': scratch_ += '/'; return {};
    case 'b': scratch_ += '\b'; return {};
    case 'f': scratch_ += '\f'; return {};
    case 'n': scratch_ += '\n'; return {};
    case 'r': scratch_ += '\r'; return {};
    case 't': scratch_ += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error("invalid escape"));
  }
  auto hex4 = [&](std::uint32_t& out) -> Status {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= size_) return std::unexpected(error(std::string(kEofString)));
      int h = hex_value(data_[pos_++]);
      if (h < 0) return std::unexpected(error("invalid escape"));
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    return {};
  };
  std::uint32_t cp;
  if (auto s = hex4(cp); !s) return s;
  if (cp >= 0xDC00 && cp <= 0xDFFF)
    return std::unexpected(error("lone trailing surrogate in hex escape"));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 2 > size_ || data_[pos_] != '\\' || data_[pos_ + 1] != 'u')
      return std::unexpected(error("lone leading surrogate in hex escape"));
    pos_ += 2;
    std::uint32_t lo;
    if (auto s = hex4(lo); !s) return s;
    if (lo < 0xDC00 || lo > 0xDFFF)
      return std::unexpected(error("lone leading surrogate in hex escape"));
    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
  }
  append_utf8(scratch_, cp);
  return {};
}

std::expected<std::string_view, Error> SliceReader::read_str() {
  std::size_t start = pos_;
  std::size_t i = find_string_special(data_, pos_, size_);
  std::string_view result;
  if (i < size_ && data_[i] == '"') {
    result = std::string_view(data_ + start, i - start);
    pos_ = i + 1;
  } else {
    scratch_.clear();
    for (;;) {
      if (i >= size_) {
        pos_ = size_;
        return std::unexpected(error(std::string(kEofString)));
      }
      scratch_.append(data_ + start, i - start);
      char c = data_[i];
      pos_ = i + 1;
      if (c == '"') break;
      if (c == '\\') {
        if (auto s = read_escape(); !s) return std::unexpected(s.error());
      } else {
        return std::unexpected(
            error("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      start = pos_;
      i = find_string_special(data_, pos_, size_);
    }
    result = scratch_;
  }
  if (check_strings_ && !base::is_valid_utf8(result))
    return std::unexpected(error("invalid unicode code point"));
  return result;
}

Status SliceReader::skip_str() {
  for (;;) {
    std::size_t i = find_string_special(data_, pos_, size_);
    if (i >= size_) {
      pos_ = size_;
      return std::unexpected(error(std::string(kEofString)));
    }
    pos_ = i + 1;
    char c = data_[i];
    if (c == '"') return {};
    if (c != '\\')
      return std::unexpected(
          error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (pos_ >= size_) return std::unexpected(error(std::string(kEofString)));
    char e = data_[pos_++];
    if (e == 'u') {
      for (int k = 0; k < 4; ++k) {
        if (pos_ >= size_) return std::unexpected(error(std::string(kEofString)));
        if (hex_value(data_[pos_++]) < 0) return std::unexpected(error("invalid escape"));
      }
    } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
      return std::unexpected(error("invalid escape"));
    }
  }
}

Status SliceReader::skip_number() {
  std::size_t start = pos_;
  if (data_[pos_] == '-') ++pos_;
  if (pos_ >= size_) return std::unexpected(error(std::string(kEofValue)));
  char c = data_[pos_++];
  if (c == '0') {
    if (pos_ < size_ && is_digit(data_[pos_]))
      return std::unexpected(peek_error(std::string(kInvalidNumber)));
  } else if (c >= '1' && c <= '9') {
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
  } else {
    return std::unexpected(error(std::string(kInvalidNumber)));
  }
  bool is_float;
  return scan_number_tail(start, is_float);
}

Status SliceReader::enter() {
  if (depth_ >= kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  ++depth_;
  first_[depth_] = true;
  ++pos_;
  return {};
}

Status SliceReader::boolean(bool& out, std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c == 't' || c == 'f') {
    ++pos_;
    out = c == 't';
    return ident(out ? "rue" : "alse");
  }
  return std::unexpected(peek_invalid_type(expected));
}

std::expected<std::string_view, Error> SliceReader::string(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c != '"') return std::unexpected(peek_invalid_type(expected));
  ++pos_;
  return read_str();
}

std::expected<bool, Error> SliceReader::take_null() {
  if (peek_ws() != 'n') return false;
  ++pos_;
  if (auto s = ident("ull"); !s) return std::unexpected(s.error());
  return true;
}

Status SliceReader::unit(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c == 'n') {
    ++pos_;
    return ident("ull");
  }
  return std::unexpected(peek_invalid_type(expected));
}

Status SliceReader::begin_seq(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c != '[') return std::unexpected(peek_invalid_type(expected));
  return enter();
}

std::expected<bool, Error> SliceReader::next_element() {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofList)));
  if (c == ']') return false;
  if (first_[depth_]) {
    first_[depth_] = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++pos_;
  c = peek_ws();
  if (c == ']') return std::unexpected(peek_error(std::string(kTrailingComma)));
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  return true;
}

Status SliceReader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    leave();
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') return std::unexpected(peek_error(std::string(kTrailingComma)));
    return std::unexpected(peek_error(std::string(kTrailingChars)));
  }
  if (c < 0) return std::unexpected(peek_error(std::string(kEofList)));
  return std::unexpected(peek_error(std::string(kTrailingChars)));
}

Error SliceReader::seq_failed(Error e) {
  if (e.positioned) return e;
  (void)end_seq();
  return fix(std::move(e));
}

Status SliceReader::begin_map(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c != '{') return std::unexpected(peek_invalid_type(expected));
  return enter();
}

std::expected<bool, Error> SliceReader::next_key(std::string_view& key) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first_[depth_]) {
    ++pos_;
    c = peek_ws();
  } else if (c < 0) {
    return std::unexpected(peek_error(std::string(kEofObject)));
  } else if (first_[depth_]) {
    first_[depth_] = false;
  } else {
    return std::unexpected(peek_error("expected `,` or `}`"));
  }
  if (c == '"') {
    ++pos_;
    auto s = read_str();
    if (!s) return std::unexpected(s.error());
    key = *s;
    return true;
  }
  if (c == '}') return std::unexpected(peek_error(std::string(kTrailingComma)));
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  return std::unexpected(peek_error("key must be a string"));
}

Status SliceReader::value_start() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c < 0) return std::unexpected(peek_error(std::string(kEofObject)));
  return std::unexpected(peek_error("expected `:`"));
}

Status SliceReader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    leave();
    return {};
  }
  if (c == ',') return std::unexpected(peek_error(std::string(kTrailingComma)));
  if (c < 0) return std::unexpected(peek_error(std::string(kEofObject)));
  return std::unexpected(peek_error(std::string(kTrailingChars)));
}

Error SliceReader::map_failed(Error e) {
  if (e.positioned) return e;
  (void)end_map();
  return fix(std::move(e));
}

std::expected<Shape, Error> SliceReader::begin_record(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c != '[' && c != '{') return std::unexpected(peek_invalid_type(expected));
  if (auto s = enter(); !s) return std::unexpected(s.error());
  return c == '{' ? Shape::object : Shape::array;
}

std::expected<EnumHead, Error> SliceReader::begin_enum() {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  if (c == '"') {
    ++pos_;
    auto s = read_str();
    if (!s) return std::unexpected(s.error());
    return EnumHead{*s, false};
  }
  if (c != '{') return std::unexpected(peek_error(std::string(kExpectedValue)));
  if (auto s = enter(); !s) return std::unexpected(s.error());
  auto name = string("variant identifier");
  if (!name) return std::unexpected(name.error());
  return EnumHead{*name, true};
}

Status SliceReader::enum_unit() {
  if (auto s = value_start(); !s) return s;
  if (auto s = unit("unit"); !s) return s;
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    leave();
    return {};
  }
  if (c < 0) return std::unexpected(error(std::string(kEofObject)));
  return std::unexpected(error(std::string(kExpectedValue)));
}

Status SliceReader::skip_value() {
  // Open containers, innermost last; skipped values never count towards the
  // nesting limit and never recurse.
  std::string open;
  for (;;) {
    int c = peek_ws();
    if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
    bool opened = false;
    switch (c) {
      case 'n': ++pos_; if (auto s = ident("ull"); !s) return s; break;
      case 't': ++pos_; if (auto s = ident("rue"); !s) return s; break;
      case 'f': ++pos_; if (auto s = ident("alse"); !s) return s; break;
      case '"': ++pos_; if (auto s = skip_str(); !s) return s; break;
      case '[':
      case '{':
        open += static_cast<char>(c);
        ++pos_;
        opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (auto s = skip_number(); !s) return s;
          break;
        }
        return std::unexpected(peek_error(std::string(kExpectedValue)));
    }
    // After a value (or an opening bracket): close what ends here, or move
    // to the next element or member.
    bool accept_comma = !opened;
    for (;;) {
      if (open.empty()) return {};
      char frame = open.back();
      int d = peek_ws();
      if (d < 0)
        return std::unexpected(
            peek_error(std::string(frame == '[' ? kEofList : kEofObject)));
      if ((frame == '[' && d == ']') || (frame == '{' && d == '}')) {
        ++pos_;
        open.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        if (d != ',')
          return std::unexpected(
              peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        ++pos_;
      }
      break;
    }
    if (open.back() == '{') {
      int d = peek_ws();
      if (d < 0) return std::unexpected(peek_error(std::string(kEofObject)));
      if (d != '"') return std::unexpected(peek_error("key must be a string"));
      ++pos_;
      if (auto s = skip_str(); !s) return s;
      if (auto s = value_start(); !s) return s;
    }
  }
}

Status SliceReader::parse_value(Value& out) {
  int c = peek_ws();
  if (c < 0) return std::unexpected(peek_error(std::string(kEofValue)));
  // Where an error about the value would be told: past a scalar, at the
  // bracket of a container (see Value::source_at).
  const std::size_t start = pos_;
  switch (c) {
    case 'n':
      ++pos_;
      out = Value();
      if (auto s = ident("ull"); !s) return s;
      out.set_source_at(pos_);
      return {};
    case 't':
    case 'f': {
      bool b;
      if (auto s = boolean(b, ""); !s) return s;
      out = Value(b);
      out.set_source_at(pos_);
      return {};
    }
    case '"': {
      ++pos_;
      auto s = read_str();
      if (!s) return std::unexpected(s.error());
      out = Value(std::string(*s));
      out.set_source_at(pos_);
      return {};
    }
    case '[': {
      if (auto s = enter(); !s) return s;
      Value::Array items;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        items.emplace_back();
        if (auto s = parse_value(items.back()); !s) return s;
      }
      if (auto s = end_seq(); !s) return s;
      out = Value(std::move(items));
      out.set_source_at(start);
      return {};
    }
    case '{': {
      if (auto s = enter(); !s) return s;
      Value::Object members;
      for (;;) {
        std::string_view key;
        auto more = next_key(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::string owned(key);
        if (auto s = value_start(); !s) return s;
        Value v;
        if (auto s = parse_value(v); !s) return s;
        members.insert_or_assign(std::move(owned), std::move(v));
      }
      if (auto s = end_map(); !s) return s;
      out = Value(std::move(members));
      out.set_source_at(start);
      return {};
    }
    default:
      if (c == '-' || is_digit(c)) {
        if (c == '-') ++pos_;
        auto n = parse_number(c != '-');
        if (!n) return std::unexpected(n.error());
        out = Value(*n);
        out.set_source_at(pos_);
        return {};
      }
      return std::unexpected(peek_error(std::string(kExpectedValue)));
  }
}

std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  SliceReader in(text.substr(at), false);
  if (!in.skip_value()) return text.size();
  return at + in.consumed();
}

Status SliceReader::finish() {
  if (peek_ws() >= 0) return std::unexpected(peek_error(std::string(kTrailingChars)));
  return {};
}

}  // namespace pivra::json
