#include "store/session_error.h"

#include <fmt/format.h>

#include "base/byte_size.h"

namespace pivra::store {

std::string SessionError::message() const {
  switch (kind) {
    case Kind::InsufficientDisk:
      return fmt::format("not enough disk space: need {}, {} available", base::format_bytes(first),
                         base::format_bytes(second));
    case Kind::NonMonotonic:
      return fmt::format(
          "event timestamp went backwards: last {}ms, current {}ms (event stream must be "
          "monotonic)",
          first, second);
    case Kind::Serialize: return fmt::format("serialization failed: {}", source);
    case Kind::Database: return fmt::format("event database error: {}", source);
    case Kind::Io: return fmt::format("I/O error: {}", source);
  }
  return source;
}

}  // namespace pivra::store
