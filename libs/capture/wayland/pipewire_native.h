#pragma once
// The PipeWire module's table (base/native_module.h): libpipewire is loaded
// with the first stream of a Wayland desktop, not when the application starts.

#include "base/native_module.h"
#include "capture/wayland/pipewire_client.h"

namespace pivra::capture::pipewire {

struct PipeWireNative {
  static constexpr const char* kEntry = "pivra_pipewire_native_v2";
  decltype(&open_pipewire_stream) open_stream;
};

inline constexpr native::ModuleFile kPipeWireModule{"cobrune-pipewire.so", "the PipeWire module", "pivra_pipewire_module_attach_v1"};

}  // namespace pivra::capture::pipewire
