#include "net/http.h"

#include <array>
#include <memory>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/diag.h"
#include "net/net_native.h"

namespace pivra::http {

namespace {

std::mutex g_proxy_mutex;
std::optional<std::string> g_proxy;
std::string g_proxy_bypass(kLocalHosts);

// Quotes and line breaks would end the name early in the part's header.
std::string form_quote(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// The module that runs the transfers, loaded with the first request.
std::expected<const NetNative*, std::string> transfers() { return native::get<NetNative>(kNetModule); }

}  // namespace

void set_proxy(std::optional<std::string> uri) {
  std::lock_guard lock(g_proxy_mutex);
  g_proxy = std::move(uri);
}

std::optional<std::string> current_proxy() {
  std::lock_guard lock(g_proxy_mutex);
  return g_proxy;
}

void set_proxy_bypass(std::string hosts) {
  std::lock_guard lock(g_proxy_mutex);
  g_proxy_bypass = std::move(hosts);
}

std::string redact_credentials(std::string_view uri) {
  auto scheme_end = uri.find("://");
  std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t end = uri.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = uri.size();
  auto at = uri.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(uri);
  return fmt::format("{}{}", uri.substr(0, start), uri.substr(start + at + 1));
}

std::expected<ProxySpec, std::string> parse_proxy(std::string_view uri) {
  const auto native = transfers();
  if (!native) return std::unexpected(native.error());
  return (*native)->parse_proxy(uri);
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& h : headers)
    if (base::ascii_iequals(h.name, name)) return h.value;
  return std::nullopt;
}

BodySink CappedBody::capped(std::size_t max_bytes) {
  return BodySink{{},
                  [this, max_bytes](std::string_view piece) {
                    if (body.size() + piece.size() > max_bytes) {
                      too_large = true;
                      return false;
                    }
                    body += piece;
                    return true;
                  },
                  {}};
}

std::string HttpError::message() const {
  if (kind == Kind::status) return fmt::format("HTTP status {}", status);
  return detail;
}

Agent agent(std::optional<std::chrono::milliseconds> timeout, bool error_statuses_are_errors,
            std::optional<std::string_view> proxy) {
  Agent a;
  a.timeout_ = timeout;
  a.error_statuses_are_errors_ = error_statuses_are_errors;
  // A proxy that is set but does not parse stops every request: going out
  // directly instead would send what the user meant to keep behind it.
  auto take = [&a](std::string_view uri) {
    auto spec = parse_proxy(uri);
    if (spec) {
      a.proxy_ = std::move(*spec);
      return;
    }
    const std::string shown = redact_credentials(uri);
    diag::log(fmt::format("http: invalid proxy {}: {}; its requests fail", shown, spec.error()));
    a.proxy_error_ = fmt::format("the proxy {} is not valid: {}", shown, spec.error());
  };
  {
    std::lock_guard lock(g_proxy_mutex);
    a.proxy_bypass_ = g_proxy_bypass;
  }
  if (proxy && !base::trim_space(*proxy).empty()) take(base::trim_space(*proxy));
  else if (auto uri = current_proxy(); uri && !uri->empty()) take(*uri);
  return a;
}

Result<Response> Agent::get(std::string url) const {
  Request r;
  r.url = std::move(url);
  return send(r);
}

Result<Response> Agent::post(std::string url, std::string body, std::string_view content_type) const {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::string(content_type)});
  return send(r);
}

Result<Response> Agent::send(const Request& request) const { return perform(request, nullptr); }

Result<Response> Agent::stream(const Request& request, const BodySink& sink) const {
  return perform(request, &sink);
}

Form multipart_form(std::span<const FormPart> parts) {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::string boundary;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      boundary = fmt::format("----pivra-form-{:016x}{:016x}", random(), random());
    }
    bool clash = false;
    for (const FormPart& p : parts) clash = clash || p.value.find(boundary) != std::string::npos;
    if (!clash) break;
  }
  Form form;
  form.content_type = "multipart/form-data; boundary=" + boundary;
  for (const FormPart& p : parts) {
    form.body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"", boundary, form_quote(p.name));
    if (p.file_name) {
      form.body += fmt::format("; filename=\"{}\"\r\nContent-Type: {}", form_quote(*p.file_name),
                               p.content_type.empty() ? "application/octet-stream" : p.content_type);
    }
    form.body += "\r\n\r\n";
    form.body += p.value;
    form.body += "\r\n";
  }
  form.body += fmt::format("--{}--\r\n", boundary);
  return form;
}

Result<Response> Agent::perform(const Request& request, const BodySink* sink) const {
  if (proxy_error_) return std::unexpected(HttpError{HttpError::Kind::transport, 0, *proxy_error_, {}});
  const auto native = transfers();
  if (!native) return std::unexpected(HttpError{HttpError::Kind::transport, 0, native.error(), {}});
  return (*native)->transfer(request, sink, TransferOptions{proxy_, timeout_, error_statuses_are_errors_, proxy_bypass_});
}

}  // namespace pivra::http
