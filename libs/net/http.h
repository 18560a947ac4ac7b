#pragma once
// Outgoing HTTP(S) requests of the whole application, on libcurl. A
// process-wide slot holds the proxy that the settings name; every service
// client (AI chat, cloud transcription and model downloads, translation,
// background removal, photo search, crash upload, updates) builds an agent
// when it starts a request or a job, so a changed proxy takes effect with the
// next agent. TLS certificates and host names are always verified.
//
// A proxy URI may carry a user name and password: it is never logged as it
// stands, only through `redact_credentials`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::http {

// Replaces the proxy of the agents built from now on ("http://host:port",
// "socks5://user:password@host:port"); none connects directly.
void set_proxy(std::optional<std::string> uri);
std::optional<std::string> current_proxy();

// The hosts no proxy carries, in libcurl's NOPROXY form: by default this
// machine's own (a local model's endpoint, a loopback server), which a proxy
// on another host cannot reach and must not be handed the keys sent to
// them. Taken by the agents built from now on; the proxy's own tests pass "".
inline constexpr std::string_view kLocalHosts = "localhost,127.0.0.0/8,::1";
void set_proxy_bypass(std::string hosts);

// A proxy URI taken apart; user and password are percent-decoded.
struct ProxySpec {
  std::string scheme;  // http, https, socks4, socks4a, socks5 or socks5h
  std::string host;    // IPv6 addresses in brackets
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};
// Fails with a short text that never holds the credentials.
std::expected<ProxySpec, std::string> parse_proxy(std::string_view uri);

// The URI with any "user:password@" before the host left out.
std::string redact_credentials(std::string_view uri);

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Off: a redirect comes back as the 3xx response itself, so a body meant
  // for an https address never follows a redirect anywhere else.
  bool follow_redirects = true;
  // Only https, for the request and every redirect it follows (downloads of
  // code and of what vouches for it).
  bool https_only = false;
  // A file of PEM certificates trusted instead of the system's; empty: the
  // system's. Only tests with their own server set it.
  std::string ca_file{};
  // A reply that sends no data for this long fails; none: no such limit.
  std::optional<std::chrono::seconds> stall_limit{};
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the last response when redirects were followed
  std::string body;
  // The first header of that name (ASCII case ignored), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind : std::uint8_t { transport, status };
  Kind kind = Kind::transport;
  long status = 0;       // Kind::status: the reply's status
  std::string detail;    // Kind::transport: the client's error text
  std::string body;      // Kind::status: the reply's body
  std::string message() const;
};

template <class T>
using Result = std::expected<T, HttpError>;

// Takes a reply body piece by piece (pieces of at most 64 KiB) instead of
// keeping it whole: downloads of hundreds of megabytes, replies with a size
// limit. Any callback that answers false stops the transfer, which then
// fails with the transport error "stopped by the receiver".
struct BodySink {
  // Once, before the first piece: the status and headers of the final reply.
  // A reply of status 400 and above reaches it only when statuses are not
  // errors for the agent.
  std::function<bool(const Response& head)> head;
  std::function<bool(std::string_view piece)> piece;
  // Polled while the transfer waits for data (about once a second at
  // least); true stops it.
  std::function<bool()> stop;
};

// A reply body kept whole while it stays within a size limit: the sink of
// `capped` stops the transfer at the first piece past `max_bytes` and marks
// the body too large (the transfer then fails as stopped by the receiver).
struct CappedBody {
  std::string body;
  bool too_large = false;
  BodySink capped(std::size_t max_bytes);
};

// One part of a multipart/form-data body: a text field, or a file when it
// has a file name.
struct FormPart {
  std::string name;
  std::string value;  // the text, or the file's bytes
  std::optional<std::string> file_name;
  std::string content_type;  // of a file part
};

struct Form {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};

// The parts in their order, with a boundary that occurs in none of them.
// Quotes and line breaks in names are percent-encoded.
Form multipart_form(std::span<const FormPart> parts);

// An agent keeps the proxy, time-out and status rule it was built with.
class Agent {
 public:
  Result<Response> send(const Request& request) const;
  Result<Response> get(std::string url) const;
  Result<Response> post(std::string url, std::string body, std::string_view content_type) const;
  // The reply body goes to the sink; the response returned has none.
  Result<Response> stream(const Request& request, const BodySink& sink) const;

  const std::optional<ProxySpec>& proxy() const { return proxy_; }

 private:
  friend Agent agent(std::optional<std::chrono::milliseconds>, bool, std::optional<std::string_view>);
  Result<Response> perform(const Request& request, const BodySink* sink) const;
  std::optional<ProxySpec> proxy_;
  std::string proxy_bypass_;                // the hosts reached directly all the same
  std::optional<std::string> proxy_error_;  // set but invalid: every request fails with it
  std::optional<std::chrono::milliseconds> timeout_;
  bool error_statuses_are_errors_ = true;
};

// A new agent with the slot's proxy, the overall time limit of each request
// (the client's default without one), and whether replies of status 400 and
// above come back as errors (true) or as responses (false). A `proxy` given
// and not blank replaces the slot's for this agent. A proxy that does not
// parse is logged without its credentials, and every request of the agent
// fails with the transport error "the proxy <address> is not valid: <why>"
// (never going out directly instead).
Agent agent(std::optional<std::chrono::milliseconds> timeout, bool error_statuses_are_errors = true,
            std::optional<std::string_view> proxy = std::nullopt);

}  // namespace pivra::http
