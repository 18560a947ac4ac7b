#pragma once
// The caller-owned error buffer of every native call.

#include <cstdint>
#include <string_view>

namespace pivra::media {

// Copies at most len - 1 bytes of `message` and a terminating NUL; does nothing
// for a null buffer or len <= 0.
void write_error(char* buffer, std::int32_t len, std::string_view message);

}  // namespace pivra::media
