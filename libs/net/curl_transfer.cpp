// The transfers themselves, on libcurl. They run in the network module
// (cobrune-net.so, net_native.h), loaded with the first request.

#include "net/curl_transfer.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/ascii.h"

namespace pivra::http {

namespace {

constexpr std::array<std::string_view, 6> kProxySchemes{"http",   "https",  "socks4",
                                                        "socks4a", "socks5", "socks5h"};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  CurlText out;
  if (curl_url_get(url, part, &out.text, flags) != CURLUE_OK || !out.text) return std::nullopt;
  return std::string(out.text);
}

// Where the body of a transfer goes: kept in the response, or handed to a sink.
struct BodyTarget {
  CURL* easy = nullptr;
  Response* response = nullptr;
  const BodySink* sink = nullptr;
  bool error_statuses_are_errors = true;
  bool head_seen = false;
  // Set when the transfer stopped on an error status before its body.
  std::optional<long> error_status;

  bool deliver_head() {
    head_seen = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response->status);
    if (error_statuses_are_errors && response->status >= 400) {
      error_status = response->status;
      return false;
    }
    return !sink->head || sink->head(*response);
  }
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto& target = *static_cast<BodyTarget*>(out);
  const std::size_t n = size * count;
  if (!target.sink) {
    target.response->body.append(data, n);
    return n;
  }
  if (!target.head_seen && !target.deliver_head()) return 0;
  if (target.sink->piece && !target.sink->piece(std::string_view(data, n))) return 0;
  return n;
}

int check_stop(void* out, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& target = *static_cast<BodyTarget*>(out);
  return target.sink && target.sink->stop && target.sink->stop() ? 1 : 0;
}

std::size_t take_header(char* data, std::size_t size, std::size_t count, void* out) {
  auto& headers = *static_cast<std::vector<Header>*>(out);
  std::string_view line(data, size * count);
  // A new status line starts the headers of the next response (redirects, 100 Continue).
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  headers.push_back({std::string(base::trim_space(line.substr(0, colon))),
                     std::string(base::trim_space(line.substr(colon + 1)))});
  return size * count;
}

}  // namespace

std::expected<ProxySpec, std::string> curl_parse_proxy(std::string_view uri) {
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected("out of memory");
  const std::string text(uri);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));
  ProxySpec spec;
  spec.scheme = base::ascii_lower(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
  bool known = false;
  for (std::string_view s : kProxySchemes) known = known || s == spec.scheme;
  if (!known) return std::unexpected(fmt::format("unsupported proxy scheme `{}`", spec.scheme));
  spec.host = url_part(url.get(), CURLUPART_HOST).value_or("");
  if (spec.host.empty()) return std::unexpected("no proxy host");
  const auto path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  if ((path != "/" && !path.empty()) || url_part(url.get(), CURLUPART_QUERY))
    return std::unexpected("a proxy address has no path or query");
  auto port = url_part(url.get(), CURLUPART_PORT);
  spec.port = port ? static_cast<std::uint16_t>(std::stoul(*port))
                   : (spec.scheme.starts_with("socks") ? 1080 : 8080);
  spec.username = url_part(url.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
  spec.password = url_part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
  return spec;
}

Result<Response> curl_transfer(const Request& request, const BodySink* sink, const TransferOptions& options) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpError{HttpError::Kind::transport, 0, "out of memory", {}});
  CURL* h = easy.get();
  std::array<char, CURL_ERROR_SIZE> error{};
  Response response;

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
  if (request.stall_limit) {
    // Less than one byte a second for that long ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Cobrune");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

  std::string proxy_address;
  if (options.proxy) {
    proxy_address = fmt::format("{}://{}:{}", options.proxy->scheme, options.proxy->host, options.proxy->port);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_address.c_str());
    // Never the environment's no_proxy: the application's own list.
    curl_easy_setopt(h, CURLOPT_NOPROXY, options.proxy_bypass.c_str());
    if (!options.proxy->username.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, options.proxy->username.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, options.proxy->password.c_str());
    }
  } else {
    // Directly, whatever http_proxy and friends in the environment say.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  }
  if (options.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const Header& header : request.headers) {
    const std::string line = fmt::format("{}: {}", header.name, header.value);
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return std::unexpected(HttpError{HttpError::Kind::transport, 0, "out of memory", {}});
    (void)headers.release();
    headers.reset(grown);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  BodyTarget target;
  target.easy = h;
  target.response = &response;
  target.sink = sink;
  target.error_statuses_are_errors = options.error_statuses_are_errors;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &take_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  if (sink) {
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_stop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &target);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode rc = curl_easy_perform(h);
  if (target.error_status)
    return std::unexpected(HttpError{HttpError::Kind::status, *target.error_status, {}, {}});
  if (rc == CURLE_WRITE_ERROR || rc == CURLE_ABORTED_BY_CALLBACK)
    return std::unexpected(HttpError{HttpError::Kind::transport, 0, "stopped by the receiver", {}});
  if (rc != CURLE_OK) {
    std::string detail = error[0] ? std::string(error.data()) : std::string(curl_easy_strerror(rc));
    return std::unexpected(HttpError{HttpError::Kind::transport, 0, std::move(detail), {}});
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  // A reply without a body never reached the sink's head.
  if (sink && !target.head_seen && !target.deliver_head()) {
    if (target.error_status)
      return std::unexpected(HttpError{HttpError::Kind::status, *target.error_status, {}, {}});
    return std::unexpected(HttpError{HttpError::Kind::transport, 0, "stopped by the receiver", {}});
  }
  if (options.error_statuses_are_errors && response.status >= 400)
    return std::unexpected(
        HttpError{HttpError::Kind::status, response.status, {}, std::move(response.body)});
  return response;
}

}  // namespace pivra::http
