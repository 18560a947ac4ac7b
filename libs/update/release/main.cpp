// cobrune-release: the maker's tool for the updater's releases (see
// docs/releasing.md). Not installed.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "update/release/release_maker.h"

namespace {

constexpr std::string_view kUsage =
    "usage: cobrune-release keygen SECRET-KEY-FILE\n"
    "       cobrune-release pack RELEASE-FOLDER ARCHIVE MANIFEST --url URL [--channel NAME] [--any-key]\n"
    "\n"
    "keygen  makes a release key pair: the secret half into SECRET-KEY-FILE (a new\n"
    "        file, mode 0600), the public half on standard output, the line for\n"
    "        resources/release/release-key.pub\n"
    "pack    zips the unpacked release into ARCHIVE and writes its signed MANIFEST;\n"
    "        URL is the https address the archive will be published at, NAME the\n"
    "        channel (stable); the key is read from the file $PIVRA_RELEASE_KEY_FILE\n"
    "        names, else from $PIVRA_RELEASE_KEY; --any-key takes a key other than\n"
    "        the one built into the updater (a test key)\n";

int usage_error(std::string_view what) {
  fmt::print(stderr, "cobrune-release: {}\n{}", what, kUsage);
  return 2;
}

int fail(std::string_view what) {
  fmt::print(stderr, "cobrune-release: {}\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command");
  if (args[0] == "--help") {
    fmt::print("{}", kUsage);
    return 0;
  }
  if (args[0] == "keygen") {
    if (args.size() != 2) return usage_error("keygen takes the secret key's file");
    const auto key = pivra::release::new_key_pair();
    if (auto ok = pivra::release::write_secret_key(args[1], key); !ok) return fail(ok.error());
    fmt::print("{}\n", key.public_key);
    return 0;
  }
  if (args[0] == "pack") {
    pivra::release::PackRequest request;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if ((a == "--url" || a == "--channel") && i + 1 < args.size()) {
        (a == "--url" ? request.url : request.channel) = args[++i];
      } else if (a == "--any-key") {
        request.any_key = true;
      } else if (a.starts_with("--")) {
        return usage_error(fmt::format("unknown option {}", a));
      } else {
        positional.push_back(a);
      }
    }
    if (positional.size() != 3 || request.url.empty()) return usage_error("pack takes three files and --url");
    request.release = positional[0];
    request.archive = positional[1];
    request.manifest = positional[2];
    auto key = pivra::release::key_from_environment();
    if (!key) return fail(key.error());
    auto made = pivra::release::pack(request, *key);
    if (!made) return fail(made.error());
    fmt::print("{} {} (build {}) for {}: {} bytes, sha256 {}\n", request.archive.string(), made->version, made->build,
               made->channel, made->artifact.size, made->artifact.sha256);
    return 0;
  }
  return usage_error(fmt::format("unknown command {}", args[0]));
}
