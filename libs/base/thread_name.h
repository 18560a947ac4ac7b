#pragma once
// Threads the application names carry the "pivra-" prefix; Linux keeps at most
// 15 bytes of a thread name, so longer names are cut there.

#include <string>
#include <string_view>

namespace pivra::base {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name as the kernel will hold it: cut to 15 bytes, never inside a UTF-8 sequence.
std::string linux_thread_name(std::string_view name);

// Names the calling thread.
void set_current_thread_name(std::string_view name);

// The calling thread's name as the kernel reports it.
std::string current_thread_name();

}  // namespace pivra::base
