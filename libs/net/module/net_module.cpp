// cobrune-net.so: the HTTP transfers on libcurl, loaded by net/http.cpp with
// the first request. It links its libraries into itself with their symbols
// kept inside; only the entries below are exported.

#include "base/native_module.h"
#include "net/net_native.h"

namespace {

constexpr pivra::http::NetNative kNet{
    .transfer = &pivra::http::curl_transfer,
    .parse_proxy = &pivra::http::curl_parse_proxy,
};

}  // namespace

// The module's own copy of the diagnostic log hands its lines to the process's.
PIVRA_MODULE_ENTRY void pivra_net_module_attach_v1(const pivra::native::Host* host) {
  pivra::native::forward_log_to_host(host);
}

PIVRA_MODULE_ENTRY const void* pivra_net_native_v1() { return &kNet; }
