// cobrune-pipewire.so: the PipeWire client of the Wayland capture, loaded by
// capture/wayland/pipewire_native.cpp with the first stream. It links its
// libraries into itself with their symbols kept inside; only the entries
// below are exported.

#include "base/native_module.h"
#include "capture/wayland/pipewire_native.h"

namespace {

constexpr pivra::capture::pipewire::PipeWireNative kPipeWire{
    .open_stream = &pivra::capture::pipewire::open_pipewire_stream,
};

}  // namespace

// The module's own copy of the diagnostic log hands its lines to the process's.
PIVRA_MODULE_ENTRY void pivra_pipewire_module_attach_v1(const pivra::native::Host* host) {
  pivra::native::forward_log_to_host(host);
}

PIVRA_MODULE_ENTRY const void* pivra_pipewire_native_v2() { return &kPipeWire; }
