#include "json/record.h"

#include "base/utf8.h"

namespace pivra::json {

void Codec<std::filesystem::path>::write(Writer& w, const std::filesystem::path& v) {
  const std::string& s = v.native();
  if (!base::is_valid_utf8(s)) {
    w.set_error(Error{std::string(kInvalidPathMessage)});
    return;
  }
  w.string(s);
}

void write_value(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: w.null(); return;
    case Value::Kind::boolean: w.boolean(*v.as_bool()); return;
    case Value::Kind::number: {
      const Number& n = *v.as_number();
      switch (n.kind) {
        case Number::Kind::unsigned_int: w.u64(n.u); return;
        case Number::Kind::negative_int: w.i64(n.i); return;
        case Number::Kind::floating: w.f64(n.f); return;
      }
      return;
    }
    case Value::Kind::string: w.string(*v.as_string()); return;
    case Value::Kind::array:
      w.begin_array();
      for (const Value& x : *v.as_array()) {
        w.element();
        write_value(w, x);
      }
      w.end_array();
      return;
    case Value::Kind::object:
      w.begin_object();
      for (const Member& m : *v.as_object()) {
        w.key(m.key);
        write_value(w, m.value);
      }
      w.end_object();
      return;
  }
}

Error invalid_utf8_error(std::string_view text, std::size_t at) {
  // The offending byte counts as read, as in the reader's own errors.
  return error_at(text, at + 1, "invalid UTF-8 in JSON text");
}

}  // namespace pivra::json
