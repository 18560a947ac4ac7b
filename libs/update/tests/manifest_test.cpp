// The manifest's reader, its signature, versions and the rollout buckets.

#include <gtest/gtest.h>

#include <set>

#include "update/client.h"
#include "update/manifest.h"
#include "update/rollout.h"
#include "update/signing.h"
#include "update/version.h"
#include "update/testing/update_peers.h"

namespace pivra::update {
namespace {

using testing::Signer;
using testing::manifest_text;
using testing::sample_manifest;
using Kind = UpdateError::Kind;

constexpr std::string_view kNineKeys = R"({
  "schema_version": 1, "app": "cobrune", "platform": "linux", "channel": "stable",
  "version": "0.3.2", "build": 960, "published_at": "2026-12-01",
  "artifact": {"url": "https://h/a.zip", "size": 10, "sha256": "AB", "signature": "s", "architecture": "x86_64"},
  "signature": "sig"%s
})";

std::string nine_keys_with(std::string_view extra) {
  std::string text(kNineKeys);
  text.replace(text.find("%s"), 2, extra);
  return text;
}

TEST(UpdateManifest, TheNineRequiredKeysParseWithTheirDefaults) {
  auto m = UpdateManifest::from_json(nine_keys_with(""));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_FALSE(m->mandatory);
  EXPECT_FALSE(m->disabled);
  EXPECT_FALSE(m->min_os_version);
  EXPECT_FALSE(m->minimum_build);
  EXPECT_FALSE(m->release_notes);
  EXPECT_FALSE(m->rollout);
  EXPECT_EQ(m->artifact.sha256, "AB");
}

TEST(UpdateManifest, FaultsAreRefusedWithTheirMessages) {
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
    std::string message;  // a part of the display text
  };
  const Case cases[] = {
      {"percentage too large", nine_keys_with(R"(, "rollout": {"enabled": true, "percentage": 256})"),
       Kind::manifest_parse, "manifest parse: invalid value: integer `256`"},
      {"negative percentage", nine_keys_with(R"(, "rollout": {"enabled": true, "percentage": -1})"),
       Kind::manifest_parse, "manifest parse: invalid value: integer `-1`"},
      {"architecture missing",
       R"({"schema_version": 1, "app": "a", "platform": "linux", "channel": "c", "version": "1.0.0", "build": 1,
           "published_at": "", "artifact": {"url": "u", "size": 0, "sha256": "", "signature": ""}, "signature": ""})",
       Kind::manifest_parse, "missing field `architecture`"},
      {"a key twice", nine_keys_with(R"(, "app": "other")"), Kind::manifest_parse, "duplicate field `app`"},
      {"a string for a boolean", nine_keys_with(R"(, "mandatory": "yes")"), Kind::manifest_parse, "invalid type"},
      {"trailing text", nine_keys_with("") + " x", Kind::manifest_parse, "at line"},
      {"schema 2", [] {
         std::string t = nine_keys_with("");
         t.replace(t.find("\"schema_version\": 1"), 19, "\"schema_version\": 2");
         return t;
       }(), Kind::unsupported_schema, "unsupported schema version 2"},
      {"platform in capitals", [] {
         std::string t = nine_keys_with("");
         t.replace(t.find("\"linux\""), 7, "\"Linux\"");
         return t;
       }(), Kind::platform_mismatch, "platform mismatch: Linux"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = UpdateManifest::from_json(c.text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, c.kind);
    EXPECT_NE(m.error().message().find(c.message), std::string::npos) << m.error().message();
  }
}

TEST(UpdateManifest, PercentagesUpTo255AndUnknownKeysAtAnyLevelAreAccepted) {
  auto m = UpdateManifest::from_json(nine_keys_with(
      R"(, "rollout": {"enabled": true, "percentage": 150, "x": 1}, "release_notes": {"title": "T", "url": "https://n", "y": []}, "later": {})"));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->rollout->percentage, 150);
  EXPECT_EQ(m->release_notes->title, "T");
}

TEST(Signing, ThePayloadHasOneLinePerSignedValueAndAnAbsentMinimumSignsEmpty) {
  UpdateManifest m = sample_manifest("https://h/a.zip");
  m.artifact.size = 42;
  m.artifact.sha256 = "ABcd";
  const std::string expected =
      "app=cobrune\nplatform=linux\nchannel=stable\nversion=0.3.2\nbuild=960\nartifact_url=https://h/a.zip\n"
      "artifact_size=42\nartifact_sha256=ABcd\nmin_os_version=\nmandatory=false\nminimum_build=\ndisabled=false\n"
      "rollout_enabled=\nrollout_percentage=\nrelease_notes_title=\nrelease_notes_url=\n";
  EXPECT_EQ(signing::signing_payload(m), expected);
  // null and absent read alike.
  auto with_null = UpdateManifest::from_json(nine_keys_with(R"(, "min_os_version": null)"));
  auto absent = UpdateManifest::from_json(nine_keys_with(""));
  ASSERT_TRUE(with_null && absent);
  EXPECT_EQ(signing::signing_payload(*with_null), signing::signing_payload(*absent));
}

TEST(Signing, EveryValueActedOnIsCoveredAndTheRestIsNot) {
  Signer signer;
  UpdateManifest base = sample_manifest();
  base.rollout = Rollout{true, 50};
  base.release_notes = ReleaseNotes{"Notes", "https://notes"};
  base.artifact.sha256 = std::string(64, 'a');
  signer.sign(base);
  ASSERT_TRUE(signing::verify_manifest(base, signer.public_key()));

  struct Case {
    const char* name;
    std::function<void(UpdateManifest&)> change;
    bool still_valid;
  };
  const Case cases[] = {
      {"app", [](UpdateManifest& m) { m.app = "other"; }, false},
      {"channel", [](UpdateManifest& m) { m.channel = "beta"; }, false},
      {"version", [](UpdateManifest& m) { m.version = "0.3.3"; }, false},
      {"build", [](UpdateManifest& m) { m.build = 961; }, false},
      {"artifact url", [](UpdateManifest& m) { m.artifact.url += "x"; }, false},
      {"artifact size", [](UpdateManifest& m) { m.artifact.size = 1; }, false},
      {"sha256 letter case", [](UpdateManifest& m) { m.artifact.sha256 = std::string(64, 'A'); }, false},
      {"min os", [](UpdateManifest& m) { m.min_os_version = "6.0"; }, false},
      {"mandatory", [](UpdateManifest& m) { m.mandatory = true; }, false},
      {"minimum build", [](UpdateManifest& m) { m.minimum_build = 1000; }, false},
      {"disabled", [](UpdateManifest& m) { m.disabled = true; }, false},
      {"rollout share", [](UpdateManifest& m) { m.rollout->percentage = 100; }, false},
      {"rollout removed", [](UpdateManifest& m) { m.rollout.reset(); }, false},
      {"notes link", [](UpdateManifest& m) { m.release_notes->url = "https://evil"; }, false},
      {"published at", [](UpdateManifest& m) { m.published_at = "later"; }, true},
      {"architecture", [](UpdateManifest& m) { m.artifact.architecture = "arm64"; }, true},
      {"signature with spaces and a line break", [](UpdateManifest& m) { m.signature = "  " + m.signature + "\n"; }, true},
      {"signature cut short", [](UpdateManifest& m) { m.signature.resize(40); }, false},
      {"signature not base64", [](UpdateManifest& m) { m.signature = "@@@@"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateManifest m = base;
    c.change(m);
    auto ok = signing::verify_manifest(m, signer.public_key());
    EXPECT_EQ(ok.has_value(), c.still_valid);
    if (!ok) {
      EXPECT_EQ(ok.error().message(), "bad manifest signature");
    }
  }
  // Another key's signature never verifies.
  EXPECT_FALSE(signing::verify_manifest(base, Signer().public_key()));
}

TEST(Signing, ADamagedKeyIsAParseErrorThatSaysWhy) {
  const struct {
    std::string key;
    std::string message;
  } cases[] = {
      {"not base64!", "manifest parse: public key: invalid base64"},
      {Signer::base64("short"), "manifest parse: public key: not 32 bytes long"},
      {Signer::base64(std::string(32, '\0')), "manifest parse: public key: not a point"},
  };
  for (const auto& c : cases) {
    auto key = signing::parse_public_key(c.key);
    ASSERT_FALSE(key) << c.key;
    EXPECT_TRUE(key.error().message().starts_with(c.message)) << key.error().message();
  }
  EXPECT_TRUE(signing::parse_public_key("  " + Signer().public_key() + "\n"));
  EXPECT_TRUE(signing::parse_public_key(signing::kPublicKey));
}

TEST(Version, NewerByBuildFirstThenBySemanticVersion) {
  const version::CurrentVersion current{*version::parse_semver("0.3.1"), 948};
  const struct {
    const char* version;
    std::uint64_t build;
    bool newer;
  } cases[] = {
      {"0.1.0", 960, true},   {"9.0.0", 940, false},        {"0.3.2", 948, true},
      {"0.3.1-beta.1", 948, false}, {"0.3.1", 948, false}, {"not a version", 948, false},
      {"0.3.1+7", 948, true},  {"0.3.10", 948, true},
  };
  for (const auto& c : cases) EXPECT_EQ(version::is_newer(c.version, c.build, current), c.newer) << c.version;
}

TEST(Version, SemanticVersionsOrderAsTheirRulesSay) {
  // Each is below the next.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+1", "1.0.0+1.a", "1.0.0+01", "1.0.0+a",
                           "1.0.1", "1.10.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = version::parse_semver(ordered[i]), b = version::parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i];
    EXPECT_LT(version::compare(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(version::compare(*b, *a), 0);
  }
  for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "1..0", "../1.0.0", "1.0.0/x", "v1.0.0", ""})
    EXPECT_FALSE(version::parse_semver(bad)) << bad;
  EXPECT_EQ(version::parse_semver("1.2.3-rc.1+b.7")->text(), "1.2.3-rc.1+b.7");
}

TEST(Version, OsVersionsParseDottedNumbers) {
  using V = version::OsVersion;
  const struct {
    const char* text;
    std::optional<V> parsed;
  } cases[] = {
      {"14", V{14, 0, 0}}, {"13.6.1", V{13, 6, 1}}, {"13.6.1.9", V{13, 6, 1}}, {" +6.1 ", V{6, 1, 0}},
      {"14.", std::nullopt}, {"abc", std::nullopt}, {"6.-1", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version::parse_os_version(c.text), c.parsed) << c.text;
  EXPECT_TRUE(version::os_version());
}

TEST(Rollout, SharesAndTheirEdges) {
  const struct {
    const char* name;
    std::string id;
    std::optional<Rollout> rollout;
    bool in;
  } cases[] = {
      {"no rollout", "id", std::nullopt, true},
      {"disabled at 0", "id", Rollout{false, 0}, true},
      {"enabled at 0", "id", Rollout{true, 0}, false},
      {"100 with an empty id", "", Rollout{true, 100}, true},
      {"above 100", "id", Rollout{true, 200}, true},
      {"50 with an empty id", "", Rollout{true, 50}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rollout::in_rollout(c.id, "0.3.2", c.rollout), c.in) << c.name;
}

TEST(Rollout, BucketsAreStablePerVersionAndEvenlyShared) {
  const std::string id = rollout::new_installation_id();
  EXPECT_EQ(rollout::bucket(id, "0.3.2"), rollout::bucket(id, "0.3.2"));
  std::set<unsigned> across_versions;
  for (int v = 0; v < 20; ++v) across_versions.insert(rollout::bucket(id, fmt::format("0.3.{}", v)));
  EXPECT_GT(across_versions.size(), 1u) << "versions move an installation between buckets";

  // Half the installations at 50 percent, a tenth at 10: one byte of the
  // hash modulo 100 would give 58.6 and 10.9 percent.
  constexpr int kIds = 20000;
  int at_50 = 0, at_10 = 0;
  for (int i = 0; i < kIds; ++i) {
    const std::string installation = fmt::format("installation-{}", i);
    at_50 += rollout::in_rollout(installation, "1.0.0", Rollout{true, 50});
    at_10 += rollout::in_rollout(installation, "1.0.0", Rollout{true, 10});
  }
  EXPECT_NEAR(at_50 / double(kIds), 0.50, 0.015);
  EXPECT_NEAR(at_10 / double(kIds), 0.10, 0.008);
}

TEST(Rollout, InstallationIdsAreVersion4Uuids) {
  const std::string id = rollout::new_installation_id();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_NE(id, rollout::new_installation_id());
}

}  // namespace
}  // namespace pivra::update
