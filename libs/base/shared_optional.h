#pragma once
// An optional value whose copies share one storage until one of them is
// changed: a part of an item that most copies of it never change (an
// overlay's text and path details), so that copying a long list of such
// items (10^5 overlays, for an undo step and the save at each edit) moves a
// pointer for each, not the part itself.
//
// Reads like std::optional. Reading through a const one never copies; the
// non-const `*`, `->` and `edit()` first copy the value when another copy
// shares it, so a change never reaches another copy. A reference they gave
// is good until the optional is next copied.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace pivra::base {

template <class T>
class SharedOptional {
 public:
  using value_type = T;

  SharedOptional() = default;
  SharedOptional(std::nullopt_t) {}                                  // NOLINT: as std::optional
  SharedOptional(T value) : value_(std::make_shared<T>(std::move(value))) {}  // NOLINT: as std::optional
  SharedOptional& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  SharedOptional& operator=(T value) {
    value_ = std::make_shared<T>(std::move(value));
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  T& operator*() { return edit(); }
  T* operator->() { return &edit(); }

  // The value to change, copied first when another copy shares it (made
  // with its defaults when there is none).
  T& edit() {
    if (!value_) {
      value_ = std::make_shared<T>();
    } else if (value_.use_count() > 1) {
      value_ = std::make_shared<T>(*value_);
    } else {
      // The last other holder let go on another thread (the writers'):
      // what it read comes before what is written here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *value_;
  }
  template <class... A>
  T& emplace(A&&... args) {
    value_ = std::make_shared<T>(std::forward<A>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  // Whether both hold the very same storage (two empty ones count as sharing).
  bool shares_storage_with(const SharedOptional& other) const { return value_ == other.value_; }

  friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
    if (a.value_ == b.value_) return true;
    return a.value_ && b.value_ && *a.value_ == *b.value_;
  }
  friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.value_; }

 private:
  std::shared_ptr<T> value_;  // null when empty
};

}  // namespace pivra::base
