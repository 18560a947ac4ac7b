#pragma once
// Peers of the updater's tests: an HTTPS server on 127.0.0.1 with a
// self-signed certificate made for the test (its PEM file is what the test
// trusts, nothing else does), a signer holding a fresh Ed25519 key pair, and
// makers of signed manifests, release folders and release archives.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/child_process.h"
#include "base/testing/temp_dir.h"
#include "net/testing/local_peers.h"
#include "update/manifest_json.h"
#include "update/testing/sample_manifest.h"
#include "update/signing.h"
#include "update/version.h"

namespace pivra::update::testing {

namespace fs = std::filesystem;
using pivra::testing::TempDir;
using pivra::testing::write_text;

// A request as the server saw it.
struct SeenRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;                            // as long as its Content-Length says
};

// Answers each request (one per connection) with what `respond` sends: the
// raw status line, headers and body, through `send`, which is false once
// the client is gone.
class TlsServer {
 public:
  using Send = std::function<bool(std::string_view)>;
  using Respond = std::function<void(const SeenRequest&, const Send&)>;

  explicit TlsServer(Respond respond)
      : respond_(std::move(respond)), ctx_(make_context(dir_.path())), peer_([this](base::UniqueFd fd) { serve(std::move(fd)); }) {
    // A client that hangs up mid-reply (a cancelled download) must not end
    // the test with SIGPIPE: OpenSSL writes to the socket without MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~TlsServer() = default;

  std::string url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", peer_.port(), path); }
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A whole reply with its length.
  static std::string reply(int status, std::string_view body, std::string_view extra_headers = "") {
    return fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}", status, body.size(),
                       extra_headers, body);
  }

 private:
  struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
  };

  static std::unique_ptr<SSL_CTX, CtxFree> make_context(const fs::path& dir) {
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    auto made = base::run_to_end({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"},
                                 {});
    if (!made || !made->status.success()) throw std::runtime_error("openssl req failed");
    std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx || SSL_CTX_use_certificate_file(ctx.get(), cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("TLS context");
    return ctx;
  }

  void serve(base::UniqueFd fd) {
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx_.get()));
    SSL_set_fd(ssl.get(), fd.get());
    if (SSL_accept(ssl.get()) != 1) return;
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    SeenRequest request;
    const auto line_end = data.find("\r\n");
    const std::string line = data.substr(0, line_end);
    const auto first = line.find(' ');
    request.path = line.substr(first + 1, line.find(' ', first + 1) - first - 1);
    for (std::size_t pos = line_end; pos < data.find("\r\n\r\n");) {
      const std::size_t next = data.find("\r\n", pos + 2);
      const std::string header = data.substr(pos + 2, next - pos - 2);
      if (auto colon = header.find(':'); colon != std::string::npos) {
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[name] = std::string(base::trim_space(header.substr(colon + 1)));
      }
      pos = next;
    }
    // A body a client announces: one waiting for leave to send it gets it.
    if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
      const std::size_t want = std::stoul(length->second), start = data.find("\r\n\r\n") + 4;
      if (auto expect = request.headers.find("expect"); expect != request.headers.end() && data.size() == start) {
        constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (SSL_write(ssl.get(), kContinue.data(), int(kContinue.size())) <= 0) return;
      }
      while (data.size() < start + want) {
        const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
      }
      request.body = data.substr(start, want);
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    respond_(request, [&](std::string_view bytes) {
      while (!bytes.empty()) {
        const int n = SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    });
    SSL_shutdown(ssl.get());
  }

  Respond respond_;
  TempDir dir_;
  std::unique_ptr<SSL_CTX, CtxFree> ctx_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  net::testing::LocalPeer peer_;  // last: its threads stop before the rest goes
};

// A fresh Ed25519 key pair: its public key as the updater reads it, and
// signatures made with its secret half.
class Signer {
 public:
  Signer() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(public_key_, secret_key_);
  }
  std::string public_key() const { return base64({reinterpret_cast<const char*>(public_key_), sizeof public_key_}); }
  std::string sign(std::string_view message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_);
    return base64({reinterpret_cast<const char*>(signature), sizeof signature});
  }
  void sign(UpdateManifest& m) const { m.signature = sign(signing::signing_payload(m)); }
  static std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
  }

 private:
  unsigned char public_key_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
};

inline std::string manifest_text(const UpdateManifest& m) { return json::to_string_pretty(m).value(); }

// A file in a release archive: its name, content and mode (a link when the
// mode says so: its content is the target).
struct ArchiveEntry {
  std::string name;
  std::string content;
  mode_t mode = S_IFREG | 0644;
};

inline void write_zip(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open");
  for (const ArchiveEntry& e : entries) {
    zip_int64_t index;
    if (S_ISDIR(e.mode)) {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      index = zip_file_add(z, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error(zip_strerror(z));
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(e.mode) << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

// A release's files under `folder/`: its descriptor and an executable
// bin/cobrune that answers --version (or fails it when broken) and, started
// without arguments, writes "<marker>" into launched.txt beside the release.
inline std::vector<ArchiveEntry> release_entries(std::string_view folder, std::string_view version,
                                                 std::uint64_t build, bool broken = false,
                                                 std::string_view id = "app.vantrel.cobrune") {
  const std::string script =
      fmt::format("#!/bin/sh\n"
                  "if [ \"$1\" = --version ]; then {}; fi\n"
                  "echo {} >> \"$(dirname \"$0\")/../../launched.txt\"\n",
                  broken ? "exit 1" : fmt::format("echo cobrune {}; exit 0", version), version);
  return {
      {fmt::format("{}/", folder), "", S_IFDIR | 0755},
      {fmt::format("{}/{}", folder, version::kReleaseFile),
       fmt::format(R"({{"id": "{}", "version": "{}", "build": {}}})", id, version, build)},
      {fmt::format("{}/bin/", folder), "", S_IFDIR | 0755},
      {fmt::format("{}/{}", folder, version::kReleaseExecutable), script, S_IFREG | 0755},
  };
}

// The same release unpacked under `parent`.
inline void write_release(const fs::path& parent, const std::vector<ArchiveEntry>& entries) {
  for (const ArchiveEntry& e : entries) {
    const fs::path p = parent / e.name;
    if (S_ISDIR(e.mode)) {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    if (S_ISLNK(e.mode)) {
      fs::create_symlink(e.content, p);
      continue;
    }
    write_text(p, e.content);
    fs::permissions(p, static_cast<fs::perms>(e.mode & 0777));
  }
}

}  // namespace pivra::update::testing
