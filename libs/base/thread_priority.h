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

// The threads and processes the calling thread starts from now on begin at
// the ordinary policy and nice value, not at its own (SCHED_RESET_ON_FORK):
// a thread raised ahead of others does not hand that on to the work it
// starts (an export, a converter). False where the kernel takes no such flag.
bool start_others_ordinary();

// The turn the calling thread has (the kernel's default slice when it asked
// for none); zero where the kernel does not say.
std::chrono::microseconds current_thread_turn();

}  // namespace pivra::base
