#pragma once
// A size in bytes as people read it, in binary units: "1023 B", "1.5 KB",
// "300.0 MB", "2.0 GB".

#include <cstdint>
#include <string>

namespace pivra::base {

std::string format_bytes(std::uint64_t n);

}  // namespace pivra::base
