#pragma once
// For a line that says the same again and again (the heartbeat), beside the
// diagnostic log's own lines (diag.h).

#include <string_view>

namespace pivra::diag {

// While the ring's newest line is one of the same `kind`, the line takes its
// place with the count of the run and when the run began, "+612.002s
// heartbeat #120 phase=Idle (116 in a row since +37.001s)", so that a quiet
// process keeps its last real events in the ring. A run ends at any other
// line; a line of another kind starts a run of its own. A repeat that took the
// newest line's place is not counted again in `counted_breadcrumbs().logged`.
// Verbose output has every line as it is.
void log_repeat(std::string_view kind, std::string_view line);

}  // namespace pivra::diag
