// The settings' proxy reaches the agents: through a local SOCKS5 and HTTP
// proxy with a password that needs percent-encoding, directly when off or
// blank, and a bad host is logged without the credentials.

#include <gtest/gtest.h>

#include "base/testing/logged.h"
#include "net/http.h"
#include "net/testing/local_peers.h"
#include "ui/services/http_proxy.h"

namespace {

using namespace std::chrono_literals;
using pivra::settings::AdvancedSettings;
using pivra::settings::ProxyKind;
using pivra::settings::ProxySettings;
namespace http = pivra::http;
namespace peers = pivra::net::testing;

AdvancedSettings with_proxy(ProxyKind kind, std::string host, std::uint16_t port, std::string user = {},
                            std::string password = {}) {
  AdvancedSettings a;
  a.proxy = ProxySettings{kind, std::move(host), port, std::move(user), std::move(password)};
  return a;
}

// The test's peers are all on this machine: its proxies carry them too.
class AppliedProxy : public ::testing::Test {
 protected:
  void SetUp() override { http::set_proxy_bypass(""); }
  void TearDown() override {
    http::apply_proxy(AdvancedSettings{});
    http::set_proxy_bypass(std::string(http::kLocalHosts));
  }
  peers::HttpServer origin_;
};

TEST_F(AppliedProxy, TheSettingsProxyCarriesTheNextAgentsRequests) {
  const std::string password = "p@ss:w\xC3\xB6rd/1 %";
  peers::Socks5Proxy socks(std::pair<std::string, std::string>{"ann", password});
  // Basic "ann:" + password.
  peers::HttpProxy web("Basic YW5uOnBAc3M6d8O2cmQvMSAl");
  struct Case {
    const char* name;
    AdvancedSettings settings;
    std::function<int()> carried;
    int expected;
  };
  const Case cases[] = {
      {"socks5", with_proxy(ProxyKind::socks5, " 127.0.0.1 ", socks.port(), "ann", password),
       [&] { return socks.tunnels(); }, 1},
      {"http", with_proxy(ProxyKind::http, "127.0.0.1", web.port(), " ann ", password),
       [&] { return web.forwarded(); }, 1},
      {"off", with_proxy(ProxyKind::off, "127.0.0.1", socks.port()),
       [&] { return socks.tunnels() + web.forwarded(); }, 0},
      {"blank host", with_proxy(ProxyKind::socks5, "   ", socks.port()),
       [&] { return socks.tunnels() + web.forwarded(); }, 0},
  };
  // The network module logs its load once, with the first request: loaded before the count.
  ASSERT_TRUE(http::parse_proxy("http://127.0.0.1:1"));
  for (const Case& c : cases) {
    const std::size_t logged = pivra::testing::logged_messages().size();
    http::apply_proxy(c.settings);
    const int before = c.carried();
    auto reply = http::agent(5s).get(origin_.url("/hello"));
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message();
    EXPECT_EQ(reply->body, "hello from origin") << c.name;
    EXPECT_EQ(c.carried() - before, c.expected) << c.name;
    EXPECT_EQ(pivra::testing::logged_messages().size(), logged) << c.name;  // nothing to say
  }
}

// Set but unusable: logged without the credentials, and nothing goes out
// directly in its place.
TEST_F(AppliedProxy, ABadProxyHostIsLoggedWithoutTheCredentialsAndStopsRequests) {
  http::apply_proxy(with_proxy(ProxyKind::socks5, "bad host", 1080, "ann", "s3cret"));
  auto agent = http::agent(5s);
  EXPECT_FALSE(agent.proxy());
  const std::string last = pivra::testing::logged_messages().back();
  EXPECT_TRUE(last.starts_with("http: invalid proxy socks5://bad host:1080: ")) << last;
  EXPECT_EQ(last.find("s3cret"), std::string::npos) << last;
  EXPECT_EQ(last.find("ann"), std::string::npos) << last;
  auto reply = agent.get(origin_.url("/hello"));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message().starts_with("the proxy socks5://bad host:1080 is not valid: "))
      << reply.error().message();
  EXPECT_TRUE(origin_.requests().empty());
}

}  // namespace
