#pragma once
// Addresses of the maker's web service (translation, background removal).

#include <string>
#include <string_view>

namespace pivra::config {

// The base address: the service's HTTPS origin and "/api/v1", no "/" at the end.
std::string_view api_base();
// The base address, or the base address, "/" and the path without its
// leading slashes.
std::string api_url(std::string_view path);
// The same over another base address (a local service in tests).
std::string api_url(std::string_view base, std::string_view path);

}  // namespace pivra::config
