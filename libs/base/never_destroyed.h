#pragma once
// A value made on first use whose destructor never runs, for a process-wide
// object that threads may still use as the process exits (a detached thread
// in a pause or waiting on it): a plain static is destroyed under them.

#include <utility>

namespace pivra::base {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~NeverDestroyed() {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  T& get() { return value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace pivra::base
