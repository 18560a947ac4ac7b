#pragma once
// libsodium made ready once per process before its first use.

#include <sodium.h>

namespace pivra::update {

inline bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace pivra::update
