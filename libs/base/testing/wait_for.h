#pragma once
// Waits for the condition a test checks, polling it, up to a generous bound:
// a test that waits for a fixed time instead fails on a loaded machine.

#include <chrono>
#include <thread>

namespace pivra::testing {

// True as soon as `done()` is; false when it is still not after `bound`.
template <class Done>
bool wait_for(Done&& done, std::chrono::milliseconds bound = std::chrono::seconds(30),
              std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace pivra::testing
