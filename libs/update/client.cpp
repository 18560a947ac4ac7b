#include "update/client.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "update/install_place.h"
#include "update/rollout.h"

namespace pivra::client {

using update::UpdateError;

http::Agent build_agent(const Connection& c, std::optional<std::chrono::milliseconds> time_limit) {
  std::optional<std::string_view> proxy;
  if (c.proxy) proxy = *c.proxy;
  return http::agent(time_limit, true, proxy);
}

http::Request https_get(const Connection& c, std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.https_only = true;
  r.ca_file = c.ca_file;
  if (c.app_id) {
    const std::string_view id = base::trim_space(*c.app_id);
    if (!id.empty()) r.headers.push_back({"X-App-Id", std::string(id)});
  }
  return r;
}

UpdateError network_error(const http::HttpError& e) {
  if (e.kind == http::HttpError::Kind::status) return {UpdateError::Kind::network, fmt::format("http status: {}", e.status)};
  return {UpdateError::Kind::network, e.detail};
}

Result<UpdateManifest> fetch_manifest(std::string_view url, const Connection& c, const Expected& expected) {
  http::Request request = https_get(c, std::string(url));
  request.headers.insert(request.headers.begin(), {"Accept", "application/json"});
  http::CappedBody body;
  auto sent = build_agent(c, kManifestTimeLimit).stream(request, body.capped(kManifestMaxBytes));
  if (body.too_large)
    return update::fail(UpdateError::Kind::network,
                        fmt::format("the response body is larger than request limit: {}", kManifestMaxBytes));
  if (!sent) return std::unexpected(network_error(sent.error()));
  if (!base::is_valid_utf8(body.body)) return update::fail(UpdateError::Kind::network, "the response body is not UTF-8");
  auto manifest = UpdateManifest::from_json(body.body);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto ok = signing::verify_manifest(*manifest, expected.public_key); !ok) return std::unexpected(ok.error());
  // Signed, and so the server's word: still only for this product and channel.
  if (manifest->app != expected.app) return update::fail(UpdateError::Kind::product_mismatch, manifest->app);
  if (manifest->channel != expected.channel)
    return update::fail(UpdateError::Kind::channel_mismatch, manifest->channel);
  if (auto ok = update::require_usable_version(manifest->version); !ok) return std::unexpected(ok.error());
  return manifest;
}

}  // namespace pivra::client

namespace pivra::update {

bool package_managed(const std::filesystem::path& executable) {
  return executable.is_absolute() && executable.lexically_normal().string().starts_with("/usr/");
}

std::filesystem::path running_executable() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::filesystem::path launcher_path(const std::filesystem::path& executable) {
  auto place = installer::install_place(executable);
  return place && place->linked ? place->launcher() : executable;
}

bool usable_version(std::string_view v) {
  return version::parse_semver(v).has_value() && v.find('/') == std::string_view::npos && v != "." && v != "..";
}

Result<void> require_usable_version(std::string_view v) {
  if (usable_version(v)) return {};
  return fail(UpdateError::Kind::manifest_parse, fmt::format("version `{}` is not a semantic version", v));
}

UpdateCheck UpdateManager::check() const {
  if (package_managed(executable)) return {UpdateCheck::Failed{UpdateError{UpdateError::Kind::package_managed, {}}}};
  auto manifest = client::fetch_manifest(manifest_url, connection, expected);
  if (!manifest) return {UpdateCheck::Failed{manifest.error()}};
  const UpdateManifest& m = *manifest;
  if (m.disabled) return {UpdateCheck::NoUpdate{}};
  // One manifest address serves every machine: a build for another is none for this one.
  if (m.artifact.architecture != machine_architecture()) return {UpdateCheck::NoUpdate{}};
  if (!version::is_newer(m.version, m.build, current)) return {UpdateCheck::NoUpdate{}};
  if (m.min_os_version) {
    auto wanted = version::parse_os_version(*m.min_os_version);
    auto running = os_version ? os_version() : std::nullopt;
    if (wanted && running && *running < *wanted) return {UpdateCheck::NoUpdate{}};
  }
  if (!rollout::in_rollout(installation_id, m.version, m.rollout)) return {UpdateCheck::NoUpdate{}};
  const bool mandatory = m.mandatory || (m.minimum_build && current.build < *m.minimum_build);
  return {UpdateCheck::Available{std::move(*manifest), mandatory}};
}

}  // namespace pivra::update
