#include "model/url_scheme/config.h"

namespace pivra::config {

#ifndef PIVRA_SERVICE_ORIGIN
#define PIVRA_SERVICE_ORIGIN "https://api.cobrune.app"
#endif

std::string_view api_base() { return PIVRA_SERVICE_ORIGIN "/api/v1"; }

std::string api_url(std::string_view path) { return api_url(api_base(), path); }

std::string api_url(std::string_view base, std::string_view path) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!path.empty() && blank(path.front())) path.remove_prefix(1);
  while (!path.empty() && blank(path.back())) path.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string url(base);
  if (path.empty()) return url;
  url += '/';
  url += path;
  return url;
}

}  // namespace pivra::config
