// A PipeWire stream of a portal session, opened in the PipeWire module. A
// module that cannot be loaded fails the open with its reason.

#include "capture/wayland/pipewire_native.h"

namespace pivra::capture::pipewire {

CaptureResult<std::unique_ptr<Stream>> Stream::open(base::UniqueFd remote, std::uint32_t node,
                                                    StreamCallbacks callbacks) {
  const auto native = native::get<PipeWireNative>(kPipeWireModule);
  if (!native) return std::unexpected(CaptureError::other(native.error()));
  return (*native)->open_stream(std::move(remote), node, std::move(callbacks));
}

}  // namespace pivra::capture::pipewire
