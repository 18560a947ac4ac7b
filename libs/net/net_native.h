#pragma once
// The network module's table (base/native_module.h): libcurl, with the
// TLS, Kerberos, directory and SSH clients behind it, is loaded with the
// first request, not when the application starts.

#include "base/native_module.h"
#include "net/curl_transfer.h"

namespace pivra::http {

struct NetNative {
  static constexpr const char* kEntry = "pivra_net_native_v1";
  decltype(&curl_transfer) transfer;
  decltype(&curl_parse_proxy) parse_proxy;
};

inline constexpr native::ModuleFile kNetModule{"cobrune-net.so", "the network module", "pivra_net_module_attach_v1"};

}  // namespace pivra::http
