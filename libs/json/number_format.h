#pragma once
// Number texts of the writers: integers without allocation, floats in the
// shortest form that reads back to the same value at the float's own width.

#include <cstddef>
#include <cstdint>

namespace pivra::json {

// Room enough for any number these functions write.
inline constexpr std::size_t kNumberBufferSize = 40;

// Write into `out` and return the end. Non-finite values are the caller's
// business (the writers write null).
char* format_u64(std::uint64_t v, char* out);
char* format_i64(std::int64_t v, char* out);
char* format_f64(double v, char* out);
char* format_f32(float v, char* out);

}  // namespace pivra::json
