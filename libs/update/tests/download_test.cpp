// Downloads from a local HTTPS server: resuming, progress, cancelling, one
// writer per part file, and the verification of what arrived.

#include <gtest/gtest.h>

#include <thread>

#include "update/download.h"
#include "update/testing/update_peers.h"

namespace pivra::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pivra::testing::TempDir;
using pivra::testing::read_text;
using pivra::testing::write_text;
using testing::Signer;
using testing::TlsServer;
using Kind = UpdateError::Kind;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return verify::hex({reinterpret_cast<const char*>(digest), sizeof digest});
}

// Serves one archive at /Vantrel-0.3.2.zip, honouring "Range: bytes=N-"
// unless told to ignore it; `gate` holds the second half of a body back
// until it is opened.
struct ArchiveServer {
  std::string archive;
  std::atomic<bool> honour_range{true};
  std::atomic<bool> send_length{true};  // else the body ends when the connection does
  std::atomic<bool> hold{false};
  std::atomic<bool> released{false};
  TlsServer server{[this](const testing::SeenRequest& r, const TlsServer::Send& send) {
    if (r.path != "/Vantrel-0.3.2.zip") {
      send(TlsServer::reply(404, "no"));
      return;
    }
    std::size_t from = 0;
    if (auto it = r.headers.find("range"); it != r.headers.end() && honour_range)
      from = std::stoul(it->second.substr(6));
    const std::string body = archive.substr(std::min(from, archive.size()));
    const std::string length = send_length ? fmt::format("Content-Length: {}\r\n", body.size()) : "Connection: close\r\n";
    const std::string head =
        from > 0 ? fmt::format("HTTP/1.1 206 Partial\r\n{}Content-Range: bytes {}-{}/{}\r\n\r\n", length, from,
                               archive.size() - 1, archive.size())
                 : fmt::format("HTTP/1.1 200 OK\r\n{}\r\n", length);
    if (!send(head) || !send(std::string_view(body).substr(0, body.size() / 2))) return;
    while (hold && !released) std::this_thread::sleep_for(5ms);
    send(std::string_view(body).substr(body.size() / 2));
  }};
};

struct DownloadHarness {
  TempDir dir;
  Signer signer;
  ArchiveServer peer;
  UpdateManifest manifest;
  client::Connection connection;
  DownloadHarness() {
    for (int i = 0; i < 300000; ++i) peer.archive += static_cast<char>('a' + i % 23);
    manifest = testing::sample_manifest(peer.server.url("/Vantrel-0.3.2.zip"));
    manifest.artifact.size = peer.archive.size();
    manifest.artifact.sha256 = sha256_hex(peer.archive);
    manifest.artifact.signature = signer.sign(manifest.artifact.sha256);
    connection.ca_file = peer.server.ca_file();
    connection.app_id = "Cobrune";
  }
  fs::path folder() const { return dir.path() / "0.3.2"; }
  Result<fs::path> run(const download::Progress& progress = {}, const std::atomic<bool>* cancel = nullptr) {
    static const std::atomic<bool> never{false};
    return download::download(manifest, progress, cancel ? *cancel : never, connection, dir.path());
  }
  Result<void> verify(const fs::path& archive) {
    return verify::verify_download(archive, manifest.artifact, signer.public_key());
  }
};

TEST(Download, NamesItsFilesAfterTheAddressOrTheQuotedApp) {
  UpdateManifest m = testing::sample_manifest();
  const struct {
    std::string url;
    std::string name;
  } cases[] = {
      {"https://h/releases/Vantrel-0.3.2.zip", "Vantrel-0.3.2.zip"},
      {"https://h/a%20b.zip?sig=1#x", "a%20b.zip"},
      {"https://h/releases/", "\"cobrune\".zip"},
      {"https://h/releases/..", "\"cobrune\".zip"},
      {"not an address", "\"cobrune\".zip"},
  };
  for (const auto& c : cases) {
    m.artifact.url = c.url;
    EXPECT_EQ(download::archive_name(m), c.name) << c.url;
  }
}

TEST(Download, FetchesReportsAndVerifiesTheArchive) {
  DownloadHarness h;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto archive = h.run([&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(*archive, h.folder() / "Vantrel-0.3.2.zip");
  EXPECT_FALSE(fs::exists(h.folder() / "Vantrel-0.3.2.zip.part"));
  EXPECT_EQ(read_text(*archive), h.peer.archive);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>(h.peer.archive.size(), h.peer.archive.size())));
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
  EXPECT_EQ(h.peer.server.requests().at(0).headers.at("x-app-id"), "Cobrune");
  EXPECT_TRUE(h.verify(*archive));
  // A finished archive is found again without a request.
  const auto before = h.peer.server.requests().size();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.peer.server.requests().size(), before);
}

TEST(Download, APartFileIsResumedOrStartedOverAsTheServerAnswers) {
  for (bool honour : {true, false}) {
    SCOPED_TRACE(honour ? "206 appends" : "200 starts over");
    DownloadHarness h;
    h.peer.honour_range = honour;
    fs::create_directories(h.folder());
    write_text(h.folder() / "Vantrel-0.3.2.zip.part", h.peer.archive.substr(0, 1000));
    auto archive = h.run();
    ASSERT_TRUE(archive) << archive.error().message();
    EXPECT_EQ(h.peer.server.requests().at(0).headers.at("range"), "bytes=1000-");
    EXPECT_EQ(read_text(*archive), h.peer.archive);
  }
}

TEST(Download, CancellingKeepsThePartFileForTheNextTry) {
  DownloadHarness h;
  h.peer.hold = true;
  std::atomic<bool> cancel{false};
  auto first = h.run([&](std::uint64_t done, std::uint64_t) { if (done > 0) cancel = true; }, &cancel);
  h.peer.released = true;
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, Kind::cancelled);
  const auto kept = fs::file_size(h.folder() / "Vantrel-0.3.2.zip.part");
  EXPECT_GT(kept, 0u);
  h.peer.hold = false;
  auto second = h.run();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(h.peer.server.requests().back().headers.at("range"), fmt::format("bytes={}-", kept));
  EXPECT_EQ(read_text(*second), h.peer.archive);
}

TEST(Download, ASecondDownloadOfThePartFileIsRefusedWhileTheFirstRuns) {
  DownloadHarness h;
  h.peer.hold = true;
  std::atomic<bool> started{false};
  std::optional<Result<fs::path>> first;
  std::thread t([&] { first = h.run([&](std::uint64_t, std::uint64_t) { started = true; }); });
  while (!started) std::this_thread::sleep_for(2ms);
  auto second = h.run();
  h.peer.released = true;
  t.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::io);
  EXPECT_NE(second.error().message().find("another download is writing"), std::string::npos);
  ASSERT_TRUE(*first);
  EXPECT_EQ(read_text(**first), h.peer.archive);
}

TEST(Download, ServerFaultsAndWrongLengthsFailAsNetworkErrors) {
  DownloadHarness h;
  h.manifest.artifact.size += 5;
  auto short_body = h.run();
  ASSERT_FALSE(short_body);
  EXPECT_EQ(short_body.error().message(),
            fmt::format("network: the download has the wrong size: {} != {}", h.peer.archive.size(), h.peer.archive.size() + 5));
  EXPECT_TRUE(fs::exists(h.folder() / "Vantrel-0.3.2.zip.part"));

  // Far more than the manifest announces, with and without a length ahead:
  // nothing past the announced size lands in the part file.
  for (bool length : {true, false}) {
    SCOPED_TRACE(length ? "with Content-Length" : "without");
    DownloadHarness long_body;
    long_body.peer.send_length = length;
    long_body.manifest.artifact.size = 367;
    std::uint64_t most = 0;
    auto got = long_body.run([&](std::uint64_t done, std::uint64_t) {
      most = std::max<std::uint64_t>(most, fs::file_size(long_body.folder() / "Vantrel-0.3.2.zip.part"));
      most = std::max(most, done);
    });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "network: the archive is longer than the 367 bytes the release announces");
    EXPECT_LE(most, 367u);
    EXPECT_EQ(fs::file_size(long_body.folder() / "Vantrel-0.3.2.zip.part"), 0u);
    EXPECT_FALSE(fs::exists(long_body.folder() / "Vantrel-0.3.2.zip"));
  }

  DownloadHarness missing;
  missing.manifest.artifact.url = missing.peer.server.url("/gone.zip");
  EXPECT_EQ(missing.run().error().message(), "network: http status: 404");
  // Only https.
  missing.manifest.artifact.url = "http://127.0.0.1:1/x.zip";
  EXPECT_EQ(missing.run().error().kind, Kind::network);
}

TEST(Verify, AnArchiveThatFailsIsDeletedSoRetryFetchesItAgain) {
  struct Case {
    const char* name;
    std::function<void(DownloadHarness&)> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"wrong hash", [](DownloadHarness& h) { h.manifest.artifact.sha256 = std::string(64, 'f'); }, "sha256 mismatch"},
      {"wrong length", [](DownloadHarness& h) { h.manifest.artifact.size = 7; }, "sha256 mismatch"},
      {"signature of another key",
       [](DownloadHarness& h) { h.manifest.artifact.signature = Signer().sign(h.manifest.artifact.sha256); },
       "bad artifact signature"},
      {"signature over the raw digest", [](DownloadHarness& h) {
         h.manifest.artifact.signature = h.signer.sign(std::string(32, 'x'));
       }, "bad artifact signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadHarness h;
    const UpdateManifest good = h.manifest;
    auto archive = h.run();
    ASSERT_TRUE(archive);
    c.spoil(h);
    auto verified = h.verify(*archive);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message(), c.error);
    EXPECT_FALSE(fs::exists(*archive)) << "deleted";
    h.manifest = good;
    auto again = h.run();
    ASSERT_TRUE(again);
    EXPECT_TRUE(h.verify(*again));
  }
  // An upper-case digest in the manifest matches; the signature is over the lower-case text.
  DownloadHarness h;
  auto archive = h.run();
  ASSERT_TRUE(archive);
  for (char& ch : h.manifest.artifact.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(h.verify(*archive));
}

TEST(Download, TheUpdatesFolderFollowsTheEnvironment) {
  TempDir dir;
  ::setenv("PIVRA_UPDATES_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(download::updates_dir(), dir.path());
  ::unsetenv("PIVRA_UPDATES_DIR");
  ::setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(download::updates_dir(), fs::path("/data/Vantrel/updates"));
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace pivra::update
