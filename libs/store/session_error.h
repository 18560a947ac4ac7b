#pragma once
// The error of the recording store: opening a recording folder, the events
// database and the manifest.

#include <cstdint>
#include <string>

namespace pivra::store {

struct SessionError {
  enum class Kind : std::uint8_t { InsufficientDisk, NonMonotonic, Serialize, Database, Io };

  Kind kind = Kind::Io;
  // InsufficientDisk: need and available bytes; NonMonotonic: last and current ms.
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  // Serialize, Database, Io: the source error's own text.
  std::string source;

  static SessionError insufficient_disk(std::uint64_t need, std::uint64_t available) {
    return {Kind::InsufficientDisk, need, available, {}};
  }
  static SessionError non_monotonic(std::uint64_t last, std::uint64_t current) {
    return {Kind::NonMonotonic, last, current, {}};
  }
  static SessionError serialize(std::string message) {
    return {Kind::Serialize, 0, 0, std::move(message)};
  }
  static SessionError database(std::string message) {
    return {Kind::Database, 0, 0, std::move(message)};
  }
  static SessionError io(std::string message) { return {Kind::Io, 0, 0, std::move(message)}; }

  // The display text.
  std::string message() const;
};

}  // namespace pivra::store
