#include "update/release/release_maker.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "update/download.h"
#include "update/installer.h"
#include "update/manifest_json.h"
#include "update/signing.h"
#include "update/sodium_init.h"
#include "update/version.h"

namespace pivra::release {

namespace fs = std::filesystem;
using update::UpdateError;

namespace {

// The one folder of the archive; the helper moves it to the running
// release's place, whatever its name.
constexpr std::string_view kArchiveFolder = "Cobrune";

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }
std::unexpected<std::string> failure(const UpdateError& e) { return std::unexpected(e.message()); }

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string sign(const KeyPair& key, std::string_view message) {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(public_key, secret_key, reinterpret_cast<const unsigned char*>(key.seed.data()));
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key);
  sodium_memzero(secret_key, sizeof secret_key);
  return base64({reinterpret_cast<const char*>(signature), sizeof signature});
}

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The release's files under kArchiveFolder, in name order, with their modes;
// links stay links, and one that leads out of the release (which every
// installer refuses) is refused here.
Result<void> write_archive(const fs::path& release, const fs::path& archive) {
  std::error_code ec;
  std::vector<fs::path> paths;
  installer::FolderLinks links;
  for (auto it = fs::recursive_directory_iterator(release, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    paths.push_back(it->path());
    if (it->is_symlink(ec)) links.emplace(it->path().lexically_relative(release).string(), fs::read_symlink(it->path(), ec).string());
  }
  if (ec) return failure(fmt::format("{}: {}", release.string(), ec.message()));
  if (auto leaving = installer::link_leaving(links, 0))
    return failure(fmt::format("link {} -> {} {}: no installed copy would take the release", leaving->path,
                               links.find(leaving->path)->second, leaving->why));
  std::sort(paths.begin(), paths.end());

  const fs::path partial = archive.string() + ".part";
  fs::remove(partial, ec);
  std::deque<std::string> link_targets;
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> z(zip_open(partial.c_str(), ZIP_CREATE | ZIP_EXCL, &error));
  if (!z) return failure(fmt::format("zip: cannot create {}", partial.string()));
  auto add = [&](const std::string& name, const fs::path& path, const struct stat& st) -> Result<void> {
    zip_int64_t index = -1;
    if (S_ISDIR(st.st_mode)) {
      index = zip_dir_add(z.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
    } else if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
      zip_source_t* source = nullptr;
      if (S_ISLNK(st.st_mode)) {
        // A link's entry holds its target; the text lives until the archive is written.
        link_targets.push_back(fs::read_symlink(path, ec).string());
        if (ec) return failure(fmt::format("{}: {}", path.string(), ec.message()));
        source = zip_source_buffer(z.get(), link_targets.back().data(), link_targets.back().size(), 0);
      } else {
        source = zip_source_file(z.get(), path.c_str(), 0, -1);
      }
      if (!source) return failure(fmt::format("zip: {}: {}", path.string(), zip_strerror(z.get())));
      index = zip_file_add(z.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    } else {
      return failure(fmt::format("{}: neither a file, a folder nor a link", path.string()));
    }
    if (index < 0) return failure(fmt::format("zip: {}: {}", name, zip_strerror(z.get())));
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_file_set_external_attributes(z.get(), i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(st.st_mode) << 16) != 0 ||
        zip_file_set_mtime(z.get(), i, st.st_mtime, 0) != 0)
      return failure(fmt::format("zip: {}: {}", name, zip_strerror(z.get())));
    return {};
  };

  struct stat st{};
  if (::lstat(release.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return failure(fmt::format("{}: not a folder", release.string()));
  if (auto ok = add(fmt::format("{}/", kArchiveFolder), release, st); !ok) return ok;
  for (const fs::path& path : paths) {
    if (::lstat(path.c_str(), &st) != 0)
      return failure(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    std::string name = fmt::format("{}/{}", kArchiveFolder, path.lexically_relative(release).string());
    if (S_ISDIR(st.st_mode)) name += '/';
    if (auto ok = add(name, path, st); !ok) return ok;
  }
  if (zip_close(z.get()) != 0) return failure(fmt::format("zip: {}: {}", partial.string(), zip_strerror(z.get())));
  (void)z.release();  // closed: written and freed
  fs::rename(partial, archive, ec);
  if (ec) return failure(fmt::format("{}: {}", archive.string(), ec.message()));
  return {};
}

std::string machine() {
  struct utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

}  // namespace

KeyPair new_key_pair() {
  (void)update::sodium_ready();
  KeyPair key;
  key.seed.resize(crypto_sign_SEEDBYTES);
  randombytes_buf(key.seed.data(), key.seed.size());
  return key_from_seed(base64(key.seed)).value();
}

Result<KeyPair> key_from_seed(std::string_view text) {
  if (!update::sodium_ready()) return failure("libsodium does not start");
  auto seed = signing::decode_base64(text);
  if (!seed || seed->size() != crypto_sign_SEEDBYTES)
    return failure(fmt::format("the secret key is not {} bytes of standard base64", crypto_sign_SEEDBYTES));
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(public_key, secret_key, reinterpret_cast<const unsigned char*>(seed->data()));
  sodium_memzero(secret_key, sizeof secret_key);
  return KeyPair{std::move(*seed), base64({reinterpret_cast<const char*>(public_key), sizeof public_key})};
}

Result<void> write_secret_key(const fs::path& path, const KeyPair& key) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return failure(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  const std::string text = base64(key.seed) + "\n";
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd.get()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(path.c_str());
    return failure(fmt::format("{}: {}", path.string(), error));
  }
  return {};
}

Result<KeyPair> key_from_environment() {
  if (const char* file = std::getenv("PIVRA_RELEASE_KEY_FILE"); file && *file) {
    auto text = base::read_file(file, {.max_bytes = 4096});
    if (!text) return failure(fmt::format("{}: {}", file, text.error().message()));
    auto key = key_from_seed(base::trim_space(*text));
    if (!key) return failure(fmt::format("{}: {}", file, key.error()));
    return key;
  }
  if (const char* text = std::getenv("PIVRA_RELEASE_KEY"); text && *text) {
    auto key = key_from_seed(base::trim_space(text));
    if (!key) return failure(fmt::format("$PIVRA_RELEASE_KEY: {}", key.error()));
    return key;
  }
  return failure("no release key: set PIVRA_RELEASE_KEY_FILE to the file of the secret key, or PIVRA_RELEASE_KEY to the key");
}

Result<update::UpdateManifest> pack(const PackRequest& request, const KeyPair& key) {
  if (!request.url.starts_with("https://")) return failure(fmt::format("the archive's address is not https: {}", request.url));
  if (key.public_key != signing::kPublicKey && !request.any_key)
    return failure(fmt::format("the key's public half {} is not the one built into the updater ({}): no installed copy "
                               "would take this release (a maker's own key goes into resources/release/release-key.pub, "
                               "docs/releasing.md)",
                               key.public_key, signing::kPublicKey));
  if (auto ok = installer::check_bundle(request.release); !ok) return failure(ok.error());
  auto info = version::read_release_info(request.release);
  if (!info || !info->build) return failure(fmt::format("{} names no build", version::kReleaseFile));
  if (auto ok = update::require_usable_version(info->version); !ok) return failure(ok.error());

  if (auto ok = write_archive(request.release, request.archive); !ok) return failure(ok.error());
  std::error_code ec;
  const auto size = fs::file_size(request.archive, ec);
  if (ec) return failure(fmt::format("{}: {}", request.archive.string(), ec.message()));
  auto digest = verify::sha256_file(request.archive);
  if (!digest) return failure(digest.error());

  update::UpdateManifest m;
  m.schema_version = 1;
  m.app = "cobrune";
  m.platform = update::kPlatform;
  m.channel = request.channel;
  m.version = info->version;
  m.build = *info->build;
  m.published_at = installer::utc_timestamp();
  m.artifact = {request.url, size, *digest, sign(key, *digest),
                request.architecture.empty() ? machine() : request.architecture};
  m.signature = sign(key, signing::signing_payload(m));
  auto text = json::to_string_pretty(m);
  if (!text) return failure(fmt::format("manifest json: {}", text.error().message()));
  if (auto ok = base::replace_file(request.manifest, *text + "\n"); !ok)
    return failure(ok.error().message());

  // Read back as an installed copy reads them.
  auto read = base::read_file(request.manifest);
  if (!read) return failure(read.error().message());
  auto parsed = update::UpdateManifest::from_json(*read);
  if (!parsed) return failure(parsed.error());
  if (auto ok = signing::verify_manifest(*parsed, key.public_key); !ok) return failure(ok.error());
  if (auto ok = verify::verify_download(request.archive, parsed->artifact, key.public_key); !ok)
    return failure(ok.error());
  return std::move(*parsed);
}

}  // namespace pivra::release
