#pragma once
// The scheduling of threads that keep real time beside the work that feeds
// on them: a take's screen grabs against its encoder's threads and against
// whatever else the machine runs.

#include <chrono>

namespace pivra::base {

// The calling thread asks for short turns on the processor: woken, it runs
// at once ahead of threads whose longer turn is under way, its share of the
// processor and its nice value unchanged. False where the kernel takes no
// such request.
bool ask_short_turns(std::chrono::microseconds turn);

// The turn the calling thread has (the kernel's default slice when it asked
// for none); zero where the kernel does not say.
std::chrono::microseconds current_thread_turn();

}  // namespace pivra::base
