#include "json/error.h"

#include <fmt/format.h>

#include "json/number_format.h"
#include "json/writer.h"

namespace pivra::json {

std::string Error::message() const {
  std::string out = key.empty() ? text : fmt::format("`{}`: {}", key, text);
  if (positioned) out += fmt::format(" at line {} column {}", line, column);
  return out;
}

Error error_at(std::string_view input, std::size_t index, std::string message) {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (input[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  return Error{std::move(message), line, index - start_of_line, true};
}

namespace found {
std::string integer(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string integer(std::int64_t v) { return fmt::format("integer `{}`", v); }
std::string floating(double v) {
  char buf[kPlainNumberBufferSize];
  char* end = format_f64_plain(v, buf);
  return fmt::format("floating point `{}`", std::string_view(buf, end - buf));
}
std::string string(std::string_view s) {
  std::string out = "string ";
  append_json_string(out, s);
  return out;
}
}  // namespace found

namespace message {
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
std::string expected_variants(const std::string_view* names, std::size_t n) {
  switch (n) {
    case 0:
      return "there are no variants";
    case 1:
      return fmt::format("`{}`", names[0]);
    case 2:
      return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
      }
      return out;
    }
  }
}
std::string unknown_variant(std::string_view value, const std::string_view* names,
                            std::size_t n) {
  if (n == 0) return fmt::format("unknown variant `{}`, there are no variants", value);
  return fmt::format("unknown variant `{}`, expected {}", value, expected_variants(names, n));
}
}  // namespace message

}  // namespace pivra::json
