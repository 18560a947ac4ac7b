#pragma once
// The PipeWire client, run in the PipeWire module (pipewire_native.h); the
// rest of the application calls pipewire_stream.h.

#include "capture/wayland/pipewire_stream.h"

namespace pivra::capture::pipewire {

CaptureResult<std::unique_ptr<Stream>> open_pipewire_stream(base::UniqueFd remote, std::uint32_t node,
                                                           StreamCallbacks callbacks);

}  // namespace pivra::capture::pipewire
