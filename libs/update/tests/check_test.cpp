// The update check against a local HTTPS server that serves manifests
// signed with a test key.

#include <gtest/gtest.h>

#include "update/client.h"
#include "update/testing/update_peers.h"

namespace pivra::update {
namespace {

using namespace std::chrono_literals;
using testing::Signer;
using testing::TlsServer;
using testing::manifest_text;
using testing::sample_manifest;
using Kind = UpdateError::Kind;

// Serves path -> reply; anything else is 404.
struct ManifestServer {
  std::map<std::string, std::string> replies;
  std::mutex mutex;
  TlsServer server{[this](const testing::SeenRequest& r, const TlsServer::Send& send) {
    std::string reply;
    {
      std::lock_guard lock(mutex);
      auto it = replies.find(r.path);
      reply = it == replies.end() ? TlsServer::reply(404, "no") : it->second;
    }
    send(reply);
  }};
  void put(const std::string& path, std::string reply) {
    std::lock_guard lock(mutex);
    replies[path] = std::move(reply);
  }
};

struct CheckHarness {
  Signer signer;
  ManifestServer peer;
  UpdateManager manager() {
    UpdateManager m;
    m.manifest_url = peer.server.url("/cobrune/linux/updates/stable.json");
    m.installation_id = "5b0f6a43-2d4e-4c55-9a8e-0c1f1b2a3d4e";
    m.connection.app_id = "  Cobrune ";
    m.connection.ca_file = peer.server.ca_file();
    m.expected = {"cobrune", "stable", signer.public_key()};
    m.current = {*version::parse_semver("0.3.1"), 948};
    m.executable = "/home/u/.local/share/cobrune/Cobrune/bin/cobrune";
    m.os_version = [] { return std::optional<version::OsVersion>(version::OsVersion{14, 6, 0}); };
    return m;
  }
  // Signs, then lets `after` change the signed manifest (a tamperer).
  void serve(UpdateManifest m, const std::function<void(UpdateManifest&)>& after = {}) {
    signer.sign(m);
    if (after) after(m);
    peer.put("/cobrune/linux/updates/stable.json", TlsServer::reply(200, manifest_text(m)));
  }
};

TEST(UpdateCheck, FindsASignedNewerReleaseWithTheRequestItsServerExpects) {
  CheckHarness h;
  h.serve(sample_manifest());
  const UpdateCheck result = h.manager().check();
  const auto* found = result.available();
  ASSERT_TRUE(found) << (std::holds_alternative<UpdateCheck::Failed>(result.outcome)
                             ? std::get<UpdateCheck::Failed>(result.outcome).error.message()
                             : "no update");
  EXPECT_EQ(found->manifest.version, "0.3.2");
  EXPECT_FALSE(found->mandatory);
  const auto requests = h.peer.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  EXPECT_EQ(requests[0].headers.at("x-app-id"), "Cobrune");
}

TEST(UpdateCheck, EachOutcomeOfAServedManifest) {
  struct Case {
    const char* name;
    std::function<void(UpdateManifest&)> before_signing;
    std::function<void(UpdateManifest&)> after_signing;  // tampering
    std::optional<bool> mandatory;                       // available, and whether it must be installed
    std::optional<std::string> error;                    // else: failed with this text
  };
  const Case cases[] = {
      {"tampered version", {}, [](UpdateManifest& m) { m.version = "9.9.9"; }, {}, "bad manifest signature"},
      {"tampered rollout", [](UpdateManifest& m) { m.rollout = Rollout{true, 0}; },
       [](UpdateManifest& m) { m.rollout->percentage = 100; }, {}, "bad manifest signature"},
      {"another channel", [](UpdateManifest& m) { m.channel = "beta"; }, {}, {}, "channel mismatch: beta"},
      {"another product", [](UpdateManifest& m) { m.app = "other"; }, {}, {}, "product mismatch: other"},
      {"a version that is a path", [](UpdateManifest& m) { m.version = "../../x"; }, {}, {},
       "manifest parse: version `../../x` is not a semantic version"},
      {"withdrawn", [](UpdateManifest& m) { m.disabled = true; }, {}, {}, {}},
      // One manifest address serves every machine; the architecture is not signed.
      {"a build for another machine",
       [](UpdateManifest& m) { m.artifact.architecture = machine_architecture() == "aarch64" ? "x86_64" : "aarch64"; },
       {}, {}, {}},
      {"an unnamed machine", [](UpdateManifest& m) { m.artifact.architecture.clear(); }, {}, {}, {}},
      {"not newer", [](UpdateManifest& m) { m.build = 900; m.version = "9.0.0"; }, {}, {}, {}},
      {"needs a newer system", [](UpdateManifest& m) { m.min_os_version = "15.0"; }, {}, {}, {}},
      {"system new enough", [](UpdateManifest& m) { m.min_os_version = "14.6"; }, {}, false, {}},
      {"unreadable minimum skipped", [](UpdateManifest& m) { m.min_os_version = "abc"; }, {}, false, {}},
      {"outside the rollout", [](UpdateManifest& m) { m.rollout = Rollout{true, 0}; }, {}, {}, {}},
      {"below the minimum build", [](UpdateManifest& m) { m.minimum_build = 950; }, {}, true, {}},
      {"at the minimum build", [](UpdateManifest& m) { m.minimum_build = 948; }, {}, false, {}},
      {"mandatory", [](UpdateManifest& m) { m.mandatory = true; }, {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckHarness h;
    UpdateManifest m = sample_manifest();
    if (c.before_signing) c.before_signing(m);
    h.serve(m, c.after_signing);
    const UpdateCheck result = h.manager().check();
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<UpdateCheck::Failed>(result.outcome));
      EXPECT_EQ(std::get<UpdateCheck::Failed>(result.outcome).error.message(), *c.error);
    } else if (c.mandatory) {
      ASSERT_TRUE(result.available());
      EXPECT_EQ(result.available()->mandatory, *c.mandatory);
    } else {
      EXPECT_TRUE(std::holds_alternative<UpdateCheck::NoUpdate>(result.outcome));
    }
  }
}

// The failure text of a check, or "" when it did not fail.
std::string failure(const UpdateCheck& r) {
  auto* f = std::get_if<UpdateCheck::Failed>(&r.outcome);
  return f ? f->error.message() : "";
}

TEST(UpdateCheck, TransportFaultsAreNetworkErrors) {
  CheckHarness h;
  h.serve(sample_manifest());
  UpdateManifest big = sample_manifest();
  big.published_at = std::string(client::kManifestMaxBytes, 'x');
  h.signer.sign(big);
  h.peer.put("/big.json", TlsServer::reply(200, manifest_text(big)));
  h.peer.put("/to-http.json", TlsServer::reply(302, "", "Location: http://127.0.0.1:1/stable.json\r\n"));

  UpdateManager m = h.manager();
  const struct {
    const char* name;
    std::string url;
    std::string starts_with;
  } cases[] = {
      {"missing", h.peer.server.url("/missing.json"), "network: http status: 404"},
      {"over 10 MiB", h.peer.server.url("/big.json"), "network: the response body is larger than request limit"},
      {"plain http", "http://127.0.0.1:1/stable.json", "network: "},
      {"redirect to http", h.peer.server.url("/to-http.json"), "network: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.manifest_url = c.url;
    EXPECT_TRUE(failure(m.check()).starts_with(c.starts_with)) << failure(m.check());
  }
  // Without the test's certificate the server is not trusted.
  m = h.manager();
  m.connection.ca_file.clear();
  EXPECT_TRUE(failure(m.check()).starts_with("network: "));
  // A proxy that does not parse stops the check: it never goes out directly.
  m = h.manager();
  m.connection.proxy = "::not a proxy::";
  const auto asked = h.peer.server.requests().size();
  EXPECT_TRUE(failure(m.check()).starts_with("network: the proxy ::not a proxy:: is not valid: ")) << failure(m.check());
  EXPECT_EQ(h.peer.server.requests().size(), asked);
}

TEST(UpdateCheck, APackageManagedCopyAsksNoServer) {
  CheckHarness h;
  h.serve(sample_manifest());
  UpdateManager m = h.manager();
  m.executable = "/usr/bin/cobrune";
  EXPECT_EQ(failure(m.check()), "updates come from the system's package manager");
  EXPECT_TRUE(h.peer.server.requests().empty());
}

}  // namespace
}  // namespace pivra::update
