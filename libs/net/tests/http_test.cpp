// The agent against local peers: an origin reached directly, through a SOCKS5
// proxy and through an HTTP proxy (with and without credentials); the status
// rule, the time limit, invalid proxies logged without their credentials, and
// agents that keep the proxy they were built with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/testing/logged.h"
#include "net/http.h"
#include "net/testing/local_peers.h"

namespace {

using namespace std::chrono_literals;
namespace http = pivra::http;
using pivra::net::testing::HttpProxy;
using pivra::net::testing::HttpServer;
using pivra::net::testing::ScriptedServer;
using pivra::net::testing::Socks5Proxy;

std::string port_text(std::uint16_t port) { return std::to_string(port); }

// The test's peers are all on this machine: its proxies carry them too.
class HttpAgent : public ::testing::Test {
 protected:
  void SetUp() override { http::set_proxy_bypass(""); }
  void TearDown() override {
    http::set_proxy(std::nullopt);
    http::set_proxy_bypass(std::string(http::kLocalHosts));
  }
  HttpServer origin_;
};

// This machine's own servers (a local model's endpoint) are reached
// directly whatever proxy is set: a proxy elsewhere cannot reach them, and
// the key a request carries never passes through it.
TEST_F(HttpAgent, ThisMachinesOwnServersNeverGoThroughTheProxy) {
  http::set_proxy_bypass(std::string(http::kLocalHosts));
  Socks5Proxy socks;
  HttpProxy web;
  const std::string port = port_text(origin_.port());
  const std::string proxies[] = {"socks5://127.0.0.1:" + port_text(socks.port()),
                                 "http://127.0.0.1:" + port_text(web.port())};
  const std::string urls[] = {"http://127.0.0.1:" + port + "/hello", "http://localhost:" + port + "/hello"};
  for (const std::string& proxy : proxies) {
    http::set_proxy(proxy);
    for (const std::string& url : urls) {
      SCOPED_TRACE(proxy + " " + url);
      http::Request r;
      r.url = url;
      r.headers = {{"Authorization", "Bearer sk-local"}};
      auto reply = http::agent(5s).send(r);
      ASSERT_TRUE(reply) << reply.error().message();
      EXPECT_EQ(reply->header("x-peer"), "origin");
    }
  }
  EXPECT_EQ(socks.tunnels() + web.forwarded(), 0) << "nothing went through a proxy";
}

TEST_F(HttpAgent, ReachesTheOriginDirectlyAndThroughEachKindOfProxy) {
  Socks5Proxy socks;
  Socks5Proxy socks_auth(std::pair<std::string, std::string>{"ann", "p@ss:wörd/1"});
  HttpProxy web;
  // "ann:p@ss:wörd/1" in Basic form.
  HttpProxy web_auth("Basic YW5uOnBAc3M6d8O2cmQvMQ==");
  struct Case {
    const char* name;
    std::optional<std::string> proxy;
    std::function<int()> proxied;  // connections the proxy carried
  };
  const Case cases[] = {
      {"direct", std::nullopt, [&] { return socks.tunnels() + web.forwarded(); }},
      {"socks5", "socks5://127.0.0.1:" + port_text(socks.port()), [&] { return socks.tunnels(); }},
      {"socks5 with a password", "socks5://ann:p%40ss%3Aw%C3%B6rd%2F1@127.0.0.1:" + port_text(socks_auth.port()),
       [&] { return socks_auth.tunnels(); }},
      {"http", "http://127.0.0.1:" + port_text(web.port()), [&] { return web.forwarded(); }},
      {"http with a password", "http://ann:p%40ss%3Aw%C3%B6rd%2F1@127.0.0.1:" + port_text(web_auth.port()),
       [&] { return web_auth.forwarded(); }},
  };
  for (const Case& c : cases) {
    http::set_proxy(c.proxy);
    const int before = c.proxied();
    auto reply = http::agent(5s).get(origin_.url("/hello"));
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message();
    EXPECT_EQ(reply->status, 200) << c.name;
    EXPECT_EQ(reply->body, "hello from origin") << c.name;
    EXPECT_EQ(reply->header("x-peer"), "origin") << c.name;
    EXPECT_EQ(c.proxied() - before, c.proxy ? 1 : 0) << c.name;
  }
}

TEST_F(HttpAgent, AWrongProxyPasswordFailsTheRequest) {
  Socks5Proxy socks(std::pair<std::string, std::string>{"ann", "right"});
  http::set_proxy("socks5://ann:wrong@127.0.0.1:" + port_text(socks.port()));
  auto reply = http::agent(5s).get(origin_.url("/hello"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, http::HttpError::Kind::transport);
  EXPECT_TRUE(origin_.requests().empty());
}

TEST_F(HttpAgent, ErrorStatusesAreErrorsOnlyWhenAsked) {
  auto as_error = http::agent(5s, true).get(origin_.url("/fail"));
  ASSERT_FALSE(as_error);
  EXPECT_EQ(as_error.error().kind, http::HttpError::Kind::status);
  EXPECT_EQ(as_error.error().status, 500);
  EXPECT_EQ(as_error.error().body, "boom");
  EXPECT_EQ(as_error.error().message(), "HTTP status 500");

  auto as_response = http::agent(5s, false).get(origin_.url("/fail"));
  ASSERT_TRUE(as_response);
  EXPECT_EQ(as_response->status, 500);
  EXPECT_EQ(as_response->body, "boom");
}

TEST_F(HttpAgent, PostsItsBodyWithItsType) {
  auto reply = http::agent(5s).post(origin_.url("/hello"), R"({"a":1})", "application/json");
  ASSERT_TRUE(reply) << reply.error().message();
  const auto requests = origin_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].line.starts_with("POST /hello ")) << requests[0].line;
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
}

TEST_F(HttpAgent, RedirectsAreFollowedUnlessTheRequestSaysNot) {
  http::Request request;
  request.method = "POST";
  request.url = origin_.url("/moved");
  request.body = "record";
  auto followed = http::agent(5s).send(request);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "hello from origin");
  ASSERT_EQ(origin_.requests().size(), 2u);

  request.follow_redirects = false;
  auto kept = http::agent(5s).send(request);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->status, 307);
  EXPECT_EQ(kept->header("location"), "/hello");
  EXPECT_EQ(origin_.requests().size(), 3u);  // nothing went to the new address
}

TEST_F(HttpAgent, TheTimeLimitEndsASlowRequest) {
  const auto started = std::chrono::steady_clock::now();
  auto reply = http::agent(200ms).get(origin_.url("/slow"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, http::HttpError::Kind::transport);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the reply comes after 3 s";
}

// Set but invalid: nothing goes out, directly or otherwise, and the error
// says why without the credentials.
TEST_F(HttpAgent, AnInvalidProxyFailsEveryRequestWithoutItsCredentials) {
  struct Case {
    std::string uri;
    std::string error;
  };
  const Case cases[] = {
      {"socks5://ann:s3cret@bad host:1080", "the proxy socks5://bad host:1080 is not valid: "},
      {"ftp://ann:s3cret@127.0.0.1:21", "the proxy ftp://127.0.0.1:21 is not valid: unsupported proxy scheme `ftp`"},
      {"http://ann:s3cret@", "the proxy http:// is not valid: "},
      {"socks5://ann:s3cret@127.0.0.1:1080/path",
       "the proxy socks5://127.0.0.1:1080/path is not valid: a proxy address has no path or query"},
      {"http://ann:s3cret@[proxy.example.com:3128]:8080", "the proxy http://[proxy.example.com:3128]:8080 is not valid: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto before = origin_.requests().size();
    for (bool own : {false, true}) {  // the slot's, and an agent's own
      http::set_proxy(own ? std::nullopt : std::optional<std::string>(c.uri));
      auto a = own ? http::agent(5s, true, c.uri) : http::agent(5s);
      EXPECT_FALSE(a.proxy());
      const auto messages = pivra::testing::logged_messages();
      ASSERT_FALSE(messages.empty());
      EXPECT_TRUE(messages.back().starts_with("http: invalid proxy ")) << messages.back();
      EXPECT_EQ(messages.back().find("s3cret"), std::string::npos) << messages.back();
      EXPECT_EQ(messages.back().find("ann"), std::string::npos) << messages.back();
      auto reply = a.get(origin_.url("/hello"));
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().kind, http::HttpError::Kind::transport);
      EXPECT_TRUE(reply.error().message().starts_with(c.error)) << reply.error().message();
      EXPECT_EQ(reply.error().message().find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(origin_.requests().size(), before) << "nothing went out directly";
  }
}

TEST_F(HttpAgent, NoProxyConnectsDirectlyWhateverTheEnvironmentSays) {
  // A proxy that refuses everything: the agent must not take it from the environment.
  Socks5Proxy refusing(std::pair<std::string, std::string>{"x", "y"});
  const std::string dead = "socks5://127.0.0.1:" + port_text(refusing.port());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(name, dead.c_str(), 1);
  ::setenv("no_proxy", "", 1);
  auto reply = http::agent(5s).get(origin_.url("/hello"));
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
    ::unsetenv(name);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(refusing.tunnels(), 0);
}

TEST_F(HttpAgent, AnAgentKeepsTheProxyItWasBuiltWith) {
  Socks5Proxy socks;
  http::set_proxy("socks5://127.0.0.1:" + port_text(socks.port()));
  const auto before = http::agent(5s);
  http::set_proxy(std::nullopt);
  const auto after = http::agent(5s);
  ASSERT_TRUE(before.get(origin_.url("/hello")));
  ASSERT_TRUE(after.get(origin_.url("/hello")));
  EXPECT_EQ(socks.tunnels(), 1);
}

TEST_F(HttpAgent, AnAgentsOwnProxyTakesThePlaceOfTheSlotsUnlessItIsBlank) {
  Socks5Proxy slot, own;
  http::set_proxy("socks5://127.0.0.1:" + port_text(slot.port()));
  const std::string own_uri = "socks5://127.0.0.1:" + port_text(own.port());
  const struct {
    std::optional<std::string> proxy;
    int via_slot, via_own;  // tunnels after the request
  } cases[] = {
      {own_uri, 0, 1},
      {"  " + own_uri + " ", 0, 2},
      {"   ", 1, 2},
      {std::nullopt, 2, 2},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> proxy;
    if (c.proxy) proxy = *c.proxy;
    auto reply = http::agent(5s, true, proxy).get(origin_.url("/hello"));
    ASSERT_TRUE(reply) << c.proxy.value_or("none") << ": " << reply.error().message();
    EXPECT_EQ(slot.tunnels(), c.via_slot) << c.proxy.value_or("none");
    EXPECT_EQ(own.tunnels(), c.via_own) << c.proxy.value_or("none");
  }
}

TEST_F(HttpAgent, AnHttpsOnlyRequestRefusesHttpAndRedirectsToIt) {
  for (const char* path : {"/hello", "/moved"}) {
    http::Request request;
    request.url = origin_.url(path);
    request.https_only = true;
    auto reply = http::agent(5s).send(request);
    ASSERT_FALSE(reply) << path;
    EXPECT_EQ(reply.error().kind, http::HttpError::Kind::transport);
  }
  EXPECT_TRUE(origin_.requests().empty()) << "nothing was sent in plain text";
}

TEST(HttpStream, HandsTheBodyOverInPiecesAfterTheHead) {
  const std::string big(300000, 'b');
  ScriptedServer server([&](const pivra::net::testing::HttpRequest& request, int fd) {
    const std::string path = ScriptedServer::path_of(request);
    if (path == "/close-delimited") {
      // No Content-Length: the body ends when the server closes.
      pivra::net::testing::send_all(fd, "HTTP/1.1 200 OK\r\nX-Peer: origin\r\nConnection: close\r\n\r\n" + big);
    } else if (path == "/empty") {
      ScriptedServer::reply(fd, 204, "");
    } else {
      ScriptedServer::reply(fd, 403, "no");
    }
  });
  struct Case {
    const char* path;
    bool errors;  // statuses of 400 and above as errors
    bool ok;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"/close-delimited", true, true, 200, big},
      {"/empty", true, true, 204, ""},
      {"/denied", true, false, 403, ""},  // the sink never sees the error's head or body
      {"/denied", false, true, 403, "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body;
    std::size_t largest_piece = 0;
    std::optional<long> head_status;
    http::BodySink sink{
        [&](const http::Response& head) {
          head_status = head.status;
          return body.empty();
        },
        [&](std::string_view piece) {
          EXPECT_TRUE(head_status);
          largest_piece = std::max(largest_piece, piece.size());
          body += piece;
          return true;
        },
        {}};
    auto reply = http::agent(5s, c.errors).stream({"GET", server.url(c.path), {}, {}}, sink);
    ASSERT_EQ(reply.has_value(), c.ok);
    if (reply) {
      EXPECT_EQ(reply->status, c.status);
      EXPECT_EQ(head_status, c.status);
      EXPECT_TRUE(reply->body.empty());
    } else {
      EXPECT_EQ(reply.error().kind, http::HttpError::Kind::status);
      EXPECT_EQ(reply.error().status, c.status);
      EXPECT_FALSE(head_status);
    }
    EXPECT_EQ(body, c.body);
    EXPECT_LE(largest_piece, 65536u);
  }

  // A sink that answers false stops the transfer.
  std::size_t pieces = 0;
  auto stopped = http::agent(5s).stream(
      {"GET", server.url("/close-delimited"), {}, {}},
      {{}, [&](std::string_view) { return ++pieces < 2; }, {}});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "stopped by the receiver");
  EXPECT_EQ(pieces, 2u);
}

TEST(HttpStream, StopEndsAWaitWithoutData) {
  ScriptedServer server([](const pivra::net::testing::HttpRequest&, int fd) {
    pivra::net::testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
    std::this_thread::sleep_for(3s);
  });
  const auto started = std::chrono::steady_clock::now();
  auto reply = http::agent(10s).stream(
      {"GET", server.url("/stall"), {}, {}},
      {{}, [](std::string_view) { return true; },
       [&] { return std::chrono::steady_clock::now() - started > 300ms; }});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "stopped by the receiver");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

TEST(HttpForm, MultipartBodyKeepsThePartsInOrder) {
  const http::FormPart parts[] = {
      {"model_id", "scribe_v1", std::nullopt, ""},
      {"we\"ird\r\nname", "x", std::nullopt, ""},
      {"file", std::string("RIFF\0\x01", 6), "a \"b\".wav", "audio/wav"},
  };
  const http::Form form = http::multipart_form(parts);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(form.content_type.starts_with(prefix));
  const std::string b = form.content_type.substr(prefix.size());
  EXPECT_EQ(form.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v1\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"we%22ird%0D%0Aname\"\r\n\r\nx\r\n" +
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a %22b%22.wav\"\r\n" +
                           "Content-Type: audio/wav\r\n\r\n" + std::string("RIFF\0\x01", 6) + "\r\n--" + b + "--\r\n");
  EXPECT_NE(http::multipart_form(parts).content_type, form.content_type);

  HttpServer origin;
  auto reply = http::agent(5s).post(origin.url("/hello"), form.body, form.content_type);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(origin.requests().at(0).body, form.body);
}

TEST(HttpProxyUri, PartsAndRedaction) {
  auto spec = http::parse_proxy("socks5://ann:p%40ss@[::1]:1081");
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->scheme, "socks5");
  EXPECT_EQ(spec->host, "[::1]");
  EXPECT_EQ(spec->port, 1081);
  EXPECT_EQ(spec->username, "ann");
  EXPECT_EQ(spec->password, "p@ss");
  struct Case {
    const char* uri;
    const char* redacted;
  };
  for (const Case c : {Case{"socks5://ann:pw@host:1080", "socks5://host:1080"},
                       Case{"http://a@b:pw@host:8080/x@y", "http://host:8080/x@y"},
                       Case{"http://host:8080", "http://host:8080"},
                       Case{"user:pw@host", "host"}})
    EXPECT_EQ(http::redact_credentials(c.uri), c.redacted) << c.uri;
}

}  // namespace
