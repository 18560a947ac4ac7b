#pragma once
// A value and the count of the times it was replaced. What is worked out
// from it is kept with the count it was made at, and made again once the
// count moves: keyed on the value's address and size instead, it would
// outlive a replacement of the same size that reused the buffer.

#include <cstdint>
#include <utility>

namespace pivra::base {

template <class T>
class Versioned {
 public:
  Versioned() = default;
  explicit Versioned(T value) : value_(std::move(value)) {}
  Versioned& operator=(T value) {
    value_ = std::move(value);
    ++version_;
    return *this;
  }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  // 0 for the value it was made with, one more at each replacement.
  std::uint64_t version() const { return version_; }

 private:
  T value_{};
  std::uint64_t version_ = 0;
};

}  // namespace pivra::base
