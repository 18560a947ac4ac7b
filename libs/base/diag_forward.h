#pragma once
// For a module loaded into the process (the media module): it links a copy
// of the diagnostic log of its own (diag.h). Once `sink` is set, that copy
// hands each line, and whether it was a warning, to the process's log
// instead of keeping it.

#include <string_view>

namespace pivra::diag {

using Sink = void (*)(std::string_view line, bool warning);
void forward_to(Sink sink);

}  // namespace pivra::diag
