#pragma once
// Process-wide switches that say which of the application's own windows
// screen capture may see. Written with release and read with acquire
// ordering by whatever applies them to the windows.

#include <atomic>

namespace pivra::state::capture_switches {

inline std::atomic<bool> recording_running{false};
// The application's windows may appear in the recording.
inline std::atomic<bool> own_windows_in_recording{false};
// The application's windows may appear in screenshots.
inline std::atomic<bool> own_windows_in_screenshots{false};

}  // namespace pivra::state::capture_switches
