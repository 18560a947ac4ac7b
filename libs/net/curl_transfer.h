#pragma once
// The transfers on libcurl, run in the network module (net_native.h); the
// rest of the application calls http.h.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"

namespace pivra::http {

// What an agent gives each of its transfers.
struct TransferOptions {
  std::optional<ProxySpec> proxy;
  std::optional<std::chrono::milliseconds> timeout;
  bool error_statuses_are_errors = true;
  std::string proxy_bypass;  // libcurl's NOPROXY list
};

// One request, its reply kept in the response or handed to `sink`.
Result<Response> curl_transfer(const Request& request, const BodySink* sink, const TransferOptions& options);

// A proxy URI taken apart by libcurl's URL parser.
std::expected<ProxySpec, std::string> curl_parse_proxy(std::string_view uri);

}  // namespace pivra::http
