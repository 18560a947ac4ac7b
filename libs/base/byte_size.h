#pragma once
// A size in bytes as people read it, in decimal units as the desktop's file
// manager counts them: "999 B", "1.5 KB" (1,500 bytes), "300.0 MB"
// (300,000,000), "2.0 GB".

#include <cstdint>
#include <string>

namespace pivra::base {

std::string format_bytes(std::uint64_t n);

}  // namespace pivra::base
