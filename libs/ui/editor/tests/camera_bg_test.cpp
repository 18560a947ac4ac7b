// Camera background removal against a loopback HTTPS service with its own
// certificate: what each kind of answer becomes, that the frame goes out as
// "frame.jpg" only over https, and the editor's side: frames sent only while
// the option is on, one at a time and at most every 280 ms, a late answer of
// an earlier switch state dropped, a failure told once (shortened) and not
// retried.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <atomic>

#include "ui/editor/camera_bg.h"
#include "ui/editor/tests/harness.h"
#include "update/testing/update_peers.h"

namespace pivra::editor::testing {
namespace {

using update::testing::SeenRequest;
using update::testing::TlsServer;

std::string png_bytes(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(QColor(10, 200, 30, 128));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return out.toStdString();
}

QImage frame(int w = 64, int h = 48) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(QColor(200, 120, 40));
  return img;
}

// The service answering every request with the reply set last.
struct Service {
  std::mutex mutex;
  std::string reply = TlsServer::reply(200, png_bytes(8, 6), "Content-Type: image/png\r\n");
  TlsServer server{[this](const SeenRequest&, const TlsServer::Send& send) {
    std::string r;
    {
      std::lock_guard lock(mutex);
      r = reply;
    }
    send(r);
  }};
  void answer(std::string r) {
    std::lock_guard lock(mutex);
    reply = std::move(r);
  }
  camera_bg::Service address() const { return {server.url("/api/v1"), server.ca_file()}; }
};

std::string json_reply(int status, std::string_view body) {
  return TlsServer::reply(status, body, "Content-Type: application/json\r\n");
}

TEST(CameraBackgroundRemoval, EachAnswerBecomesACutOutOrItsMessage) {
  Service service;
  const std::string png = png_bytes(8, 6);
  const QByteArray b64 = QByteArray::fromStdString(png).toBase64();
  const std::string data_url = "data:image/png;base64," + b64.toStdString();
  const std::string big(10 * 1024 * 1024 + 1, 'x');
  const struct {
    const char* what;
    std::string reply;
    std::optional<std::string> message;  // none: a cut-out of 8 × 6
  } cases[] = {
      {"a PNG body", TlsServer::reply(200, png, "Content-Type: image/png\r\n"), std::nullopt},
      {"a data URL", json_reply(200, "{\"image\": \" " + data_url + " \"}"), std::nullopt},
      {"plain base64 under mask", json_reply(200, "{\"mask\": \"" + b64.toStdString() + "\"}"), std::nullopt},
      {"a WebP data URL", json_reply(200, "{\"image\": \"data:image/webp;base64," + b64.toStdString() + "\"}"),
       "Couldn't reach the background service. Check the network and try again."},
      {"only a message", json_reply(200, R"({"message": "Too dark"})"), "Too dark"},
      {"an error code", json_reply(200, R"({"error": {"code": "busy"}})"), "busy"},
      {"an empty object", json_reply(200, "{}"), "Couldn't remove the background."},
      {"an empty message", json_reply(200, R"({"message": ""})"), ""},
      {"422 with an empty message", json_reply(422, R"({"message": ""})"), "Couldn't remove the background."},
      {"422 with its words", json_reply(422, R"({"message": "No face found"})"), "No face found"},
      {"500", json_reply(500, R"({"message": "ignored"})"),
       "Couldn't reach the background service. Check the network and try again."},
      {"a body past 10 MiB", TlsServer::reply(200, big, "Content-Type: image/png\r\n"),
       "Couldn't reach the background service. Check the network and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.answer(c.reply);
    const auto got = camera_bg::remove_frame(service.address(), frame(), "");
    if (!c.message) {
      ASSERT_TRUE(got) << got.error().as_message();
      EXPECT_EQ(got->size(), QSize(8, 6));
      EXPECT_EQ(qAlpha(got->pixel(0, 0)), 128) << "the cut-out keeps its transparency";
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().as_message(), *c.message);
    }
  }
  // The service's words are shortened to a toast's length.
  service.answer(json_reply(422, "{\"message\": \"" + std::string(400, 'w') + "\"}"));
  const auto long_words = camera_bg::remove_frame(service.address(), frame(), "");
  ASSERT_FALSE(long_words);
  EXPECT_EQ(long_words.error().as_message(), std::string(camera_bg::kMessageChars, 'w') + "\u2026");
}

TEST(CameraBackgroundRemoval, TheFrameGoesAsAJpegFormOnlyOverHttps) {
  Service service;
  const std::size_t before = service.server.requests().size();
  ASSERT_TRUE(camera_bg::remove_frame(service.address(), frame(), "inst-7"));
  const auto seen = service.server.requests();
  ASSERT_EQ(seen.size(), before + 1);
  const SeenRequest& r = seen.back();
  EXPECT_EQ(r.path, "/api/v1/camera/background/remove");
  EXPECT_EQ(r.headers.at("x-app-id"), "Cobrune");
  EXPECT_EQ(r.headers.at("accept"), "image/png, application/json");
  EXPECT_EQ(r.headers.at("x-installation-id"), "inst-7");
  EXPECT_NE(r.body.find("name=\"file\"; filename=\"frame.jpg\""), std::string::npos);
  EXPECT_NE(r.body.find("Content-Type: image/jpeg"), std::string::npos);
  EXPECT_NE(r.body.find("\xFF\xD8\xFF"), std::string::npos) << "a JPEG";
  EXPECT_NE(r.body.find("name=\"app\"\r\n\r\npivra"), std::string::npos);

  // No request for a frame that cannot be a picture, nor to a plain-http address.
  EXPECT_FALSE(camera_bg::remove_frame(service.address(), QImage(), ""));
  camera_bg::Service plain = service.address();
  plain.base.replace(0, 5, "http");
  EXPECT_FALSE(camera_bg::remove_frame(plain, frame(), ""));
  EXPECT_EQ(service.server.requests().size(), before + 1);
}

// The editor's side: the tick sends what the camera preview left pending.
struct CutoutTicks : ::testing::Test, EditorHarness {
  Service service;
  CutoutTicks() {
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.pip_cutout_service = service.address();
    });
  }
  void pend() {
    change([](EditorView& v, Cx&) {
      const QImage f = frame();
      preview::PreviewFrame p{{}, 0, 0, std::uint32_t(f.width()), std::uint32_t(f.height()), {}};
      for (int y = 0; y < f.height(); ++y) p.pixels.insert(p.pixels.end(), f.constScanLine(y), f.constScanLine(y) + f.width() * 4);
      v.pip_cutout_pending = std::move(p);
    });
  }
  void tick() {
    change([](EditorView& v, Cx& cx) { v.tick_pip_cutout(cx); });
  }
  std::size_t sent() { return service.server.requests().size(); }
};

TEST_F(CutoutTicks, FramesGoOnlyWhileOnOneAtATimeAndNoMoreThanEvery280Ms) {
  pend();
  tick();
  settle(200ms);
  EXPECT_EQ(sent(), 0u) << "the option is off: nothing leaves";
  EXPECT_FALSE(read().pip_cutout_pending);

  change([](EditorView& v, Cx& cx) { v.remove_pip_background(cx); });
  EXPECT_TRUE(read().project->edit.camera_pip.remove_bg);
  EXPECT_EQ(read().toast_text().value_or(""), "Removing the background\u2026");
  pend();
  tick();
  EXPECT_TRUE(read().pip_cutout_busy);
  ASSERT_TRUE(wait([](const EditorView& v) { return v.pip_cutout.has_value(); }));
  EXPECT_EQ(sent(), 1u);
  EXPECT_FALSE(read().pip_cutout_busy);

  // The next frame waits for 280 ms after the last one went.
  pend();
  clock += 200ms;
  tick();
  EXPECT_EQ(sent(), 1u);
  clock += 100ms;
  tick();
  ASSERT_TRUE(wait([&](const EditorView& v) { return !v.pip_cutout_busy; }));
  EXPECT_EQ(sent(), 2u);

  // Flipped off and on while a frame is out: its answer is dropped.
  pend();
  clock += 300ms;
  tick();
  ASSERT_TRUE(read().pip_cutout_busy);
  change([](EditorView& v, Cx& cx) {
    v.remove_pip_background(cx);
    v.remove_pip_background(cx);
  });
  settle(500ms);
  EXPECT_FALSE(read().pip_cutout) << "the late cut-out belongs to an earlier switch state";
  EXPECT_FALSE(read().pip_cutout_busy);
}

TEST_F(CutoutTicks, AFailureIsToldOnceAndNotRetriedUntilTheSwitchMoves) {
  service.answer(json_reply(422, "{\"message\": \"" + std::string(300, 'z') + "\"}"));
  change([](EditorView& v, Cx& cx) { v.remove_pip_background(cx); });
  pend();
  tick();
  ASSERT_TRUE(wait([](const EditorView& v) { return v.pip_cutout_failed; }));
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_EQ(read().toast_text().value_or(""), std::string(camera_bg::kMessageChars, 'z') + "\u2026");
  pend();
  clock += 1s;
  tick();
  settle(200ms);
  EXPECT_EQ(sent(), 1u) << "no retry after a failure";
  change([](EditorView& v, Cx& cx) {
    v.remove_pip_background(cx);
    v.remove_pip_background(cx);
  });
  EXPECT_FALSE(read().pip_cutout_failed) << "flipping the switch clears it";
}

}  // namespace
}  // namespace pivra::editor::testing
