#pragma once
// The error of an operation its caller can cancel: the text users see, and
// whether the operation stopped because it was asked to. Callers tell a
// cancellation apart by `cancelled`, never by reading the text.

#include <string>

namespace pivra::base {

struct CancellableError {
  std::string text;
  bool cancelled = false;

  static CancellableError cancellation() { return {"cancelled", true}; }
  const std::string& message() const { return text; }
};

}  // namespace pivra::base
