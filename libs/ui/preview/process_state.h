#pragma once
// What the kernel says of a child the preview runs (a decoding process, a
// sound's mix): one stopped by a signal writes nothing until it is
// continued, and is replaced rather than waited for.

#include <sys/types.h>

namespace pivra::preview {

// Whether process `pid` is stopped (SIGSTOP, a debugger, the desktop
// freezing it); false once it is gone.
bool process_stopped(pid_t pid);

}  // namespace pivra::preview
