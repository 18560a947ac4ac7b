#pragma once
// The update check: fetch the signed manifest, verify it, and decide
// whether this installation is offered the release.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "net/http.h"
#include "update/error.h"
#include "update/manifest.h"
#include "update/signing.h"
#include "update/version.h"

namespace pivra::client {

using update::Result;
using update::UpdateManifest;

inline constexpr std::chrono::seconds kManifestTimeLimit{15};
inline constexpr std::size_t kManifestMaxBytes = std::size_t{10} << 20;
// A download that receives nothing for this long has stalled.
inline constexpr std::chrono::seconds kStallLimit{60};

// How the updater's requests go out.
struct Connection {
  std::optional<std::string> proxy;   // a proxy URI; none or blank: the settings' proxy
  std::optional<std::string> app_id;  // sent trimmed as "X-App-Id" when not blank
  std::string ca_file;                // trusted certificates instead of the system's (tests)
};

// An exchange's failure as the updater reports it: "http status: 404", or
// the client's own description.
update::UpdateError network_error(const http::HttpError& e);

// An agent for the connection: its proxy, else the settings' (one that does
// not parse fails every request).
http::Agent build_agent(const Connection& c, std::optional<std::chrono::milliseconds> time_limit);
// A GET of an https address with the connection's headers; redirects stay on https.
http::Request https_get(const Connection& c, std::string url);

// The manifest at `url`, parsed, signed by `public_key`, for `app` on `channel`,
// with a version that is a semantic version (and so one path component).
struct Expected {
  std::string app;
  std::string channel;
  std::string public_key{signing::kPublicKey};
};
Result<UpdateManifest> fetch_manifest(std::string_view url, const Connection& c, const Expected& expected);

}  // namespace pivra::client

namespace pivra::update {

struct UpdateCheck {
  struct Available {
    UpdateManifest manifest;
    bool mandatory = false;
  };
  struct NoUpdate {};
  struct Failed {
    UpdateError error;
  };
  std::variant<Available, NoUpdate, Failed> outcome;

  const Available* available() const { return std::get_if<Available>(&outcome); }
};

struct UpdateManager {
  std::string manifest_url;
  std::string installation_id;
  client::Connection connection;
  client::Expected expected;
  version::CurrentVersion current;
  // The running executable; a copy the system's package manager installed
  // (under /usr) is updated from there and never checks.
  std::filesystem::path executable;
  // The running system's version for a release's minimum.
  std::optional<version::OsVersion> (*os_version)() = &version::os_version;

  UpdateCheck check() const;
};

// True for an executable under /usr: installed by the package manager.
bool package_managed(const std::filesystem::path& executable);
// The running executable (/proc/self/exe): inside its release's own folder.
std::filesystem::path running_executable();
// What launchers start it by, and what entries written for it name: its
// place's bin/cobrune, a link through `current` once the place holds
// releases side by side (install_place.h), which an update never moves; the
// executable itself outside any release.
std::filesystem::path launcher_path(const std::filesystem::path& executable = running_executable());

// A version usable as a folder name: a semantic version, one path component.
bool usable_version(std::string_view version);
// The same as a result: `manifest_parse` naming the version when it is not.
Result<void> require_usable_version(std::string_view version);

}  // namespace pivra::update
