#include "json/writer.h"

#include <cmath>

#include <fmt/format.h>

#include "json/number_format.h"

namespace pivra::json {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::open(char c) {
  out_ += c;
  first_stack_ += first_ ? '1' : '0';
  first_ = true;
  has_value_ = false;
  ++depth_;
}

void Writer::close(char c) {
  --depth_;
  if (pretty_ && has_value_) {
    out_ += '\n';
    indent();
  }
  out_ += c;
  first_ = first_stack_.back() == '1';
  first_stack_.pop_back();
  has_value_ = true;
}

void Writer::separator() {
  if (pretty_) {
    out_ += first_ ? "\n" : ",\n";
    indent();
  } else if (!first_) {
    out_ += ',';
  }
  first_ = false;
}

void Writer::key(std::string_view k) {
  separator();
  append_json_string(out_, k);
  out_ += pretty_ ? ": " : ":";
}

void Writer::element() { separator(); }

void Writer::u64(std::uint64_t v) {
  char buf[kNumberBufferSize];
  value(std::string_view(buf, static_cast<std::size_t>(format_u64(v, buf) - buf)));
}

void Writer::i64(std::int64_t v) {
  char buf[kNumberBufferSize];
  value(std::string_view(buf, static_cast<std::size_t>(format_i64(v, buf) - buf)));
}

// No reader takes back a float that is not finite (a null where a number
// belongs is refused, and a literal past the range too), so writing one would
// leave a file that no longer opens: the document fails instead, and the
// file it would have replaced keeps what it holds.
void Writer::not_finite(double v) {
  set_error(Error{fmt::format("cannot write {} as a JSON number", std::isnan(v) ? "NaN" : v > 0 ? "infinity" : "-infinity")});
}

void Writer::f64(double v) {
  if (!std::isfinite(v)) return not_finite(v);
  char buf[kNumberBufferSize];
  value(std::string_view(buf, static_cast<std::size_t>(format_f64(v, buf) - buf)));
}

void Writer::f32(float v) {
  if (!std::isfinite(v)) return not_finite(v);
  char buf[kNumberBufferSize];
  value(std::string_view(buf, static_cast<std::size_t>(format_f32(v, buf) - buf)));
}

void Writer::string(std::string_view s) {
  append_json_string(out_, s);
  has_value_ = true;
}

std::expected<std::string, Error> Writer::take() {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(out_);
}

}  // namespace pivra::json
