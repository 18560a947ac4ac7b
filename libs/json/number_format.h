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

// Room enough for format_f64_plain: the 309 digits of the largest double,
// a sign and ".0".
inline constexpr std::size_t kPlainNumberBufferSize = 320;

// The value in an error text: a whole value in plain digits with ".0",
// however large (1e300 is a 1 and 300 zeros), any other as format_f64.
char* format_f64_plain(double v, char* out);

}  // namespace pivra::json
