#pragma once
// The PipeWire module's table (base/native_module.h): libpipewire is loaded
// with the first stream of a Wayland desktop, not when the application starts.

#include "base/native_module.h"
#include "capture/wayland/pipewire_client.h"

namespace pivra::capture::pipewire {

struct PipeWireNative {
  static constexpr const char* kEntry = "pivra_pipewire_native_v1";
  decltype(&open_pipewire_stream) open_stream;
};

inline constexpr const char* kPipeWireModuleFile = "cobrune-pipewire.so";
inline constexpr const char* kPipeWireAttachEntry = "pivra_pipewire_module_attach_v1";

// The module as the loader knows it.
const native::Spec& pipewire_module();

}  // namespace pivra::capture::pipewire
