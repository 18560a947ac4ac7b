// Camera background removal: the request to the maker's service, and the
// editor's side of it (the switch, and the tick's sending of the camera
// frame at the playhead, one at a time and at most every 280 ms, with late
// answers of an earlier switch state dropped).

#include "ui/editor/camera_bg.h"

#include <QBuffer>
#include <QByteArray>

#include "base/diag.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "json/record.h"
#include "model/translate/client.h"
#include "model/url_scheme/config.h"
#include "model/url_scheme/service_replies.h"
#include "net/http.h"
#include "ui/editor/editor_view.h"
#include "ui/state/app_state.h"

namespace pivra::camera_bg {

namespace {

constexpr std::chrono::seconds kTimeout{45};
constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;
constexpr std::string_view kPath = "camera/background/remove";

std::unexpected<RemoveError> network() { return std::unexpected(RemoveError{RemoveError::Kind::network, {}}); }
std::unexpected<RemoveError> failed(std::optional<std::string> message) {
  return std::unexpected(RemoveError{RemoveError::Kind::failed, std::move(message)});
}

std::expected<QImage, RemoveError> picture(std::string_view bytes) {
  QImage img = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
  if (img.isNull()) return network();
  return img.convertToFormat(QImage::Format_ARGB32);
}

bool blank(std::string_view s) { return base::trim_unicode_space(s).empty(); }

std::optional<service_reply::JsonBody> read_reply(std::string_view body) {
  auto parsed = json::from_slice<service_reply::JsonBody>(body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The cut-out's text: the first of the members that carry one.
const std::optional<std::string>& carried(const service_reply::JsonBody& r) {
  return r.image ? r.image : r.png ? r.png : r.data ? r.data : r.mask;
}

std::expected<QImage, RemoveError> read_success(std::string_view body, std::optional<std::string_view> content_type) {
  if (body.starts_with("\x89PNG") || body.starts_with("\xFF\xD8\xFF") || body.starts_with("RIFF")) return picture(body);
  const bool says_json = content_type && content_type->find("json") != std::string_view::npos;
  if (!says_json && !body.starts_with('{')) return picture(body);
  const auto reply = read_reply(body);
  if (!reply) return failed(std::nullopt);
  const std::optional<std::string>& text = carried(*reply);
  if (!text || text->empty()) return failed(reply->message ? reply->message : translate_client::error_message(reply->error));
  std::string_view encoded = base::trim_unicode_space(*text);
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,"})
    if (encoded.starts_with(prefix)) encoded.remove_prefix(prefix.size());
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray(encoded.data(), qsizetype(encoded.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return network();
  return picture(std::string_view(decoded.decoded.constData(), std::size_t(decoded.decoded.size())));
}

}  // namespace

Service Service::maker() { return Service{std::string(config::api_base()), {}}; }

std::string RemoveError::as_message() const {
  if (kind == Kind::network) return manager::t("editor-pip-remove-bg-network");
  if (!message) return manager::t("editor-pip-remove-bg-failed");
  // A service's words can be long (or a whole page): a toast holds a line of them.
  if (base::utf8_char_count(*message) <= kMessageChars) return *message;
  std::string cut;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < message->size() && chars < kMessageChars; ++chars) {
    std::size_t n = 1;
    while (i + n < message->size() && (static_cast<unsigned char>((*message)[i + n]) & 0xC0) == 0x80) ++n;
    cut.append(*message, i, n);
    i += n;
  }
  return cut + "\u2026";
}

std::expected<QImage, RemoveError> remove_frame(const Service& service, const QImage& frame,
                                                const std::string& installation_id) {
  if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0 || frame.width() > 65535 || frame.height() > 65535)
    return network();
  QByteArray jpeg;
  {
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!frame.convertToFormat(QImage::Format_RGB888).save(&out, "JPEG", 75)) return network();
  }
  const http::FormPart parts[] = {{"file", jpeg.toStdString(), "frame.jpg", "image/jpeg"},
                                  {"app", "pivra", std::nullopt, ""}};
  http::Form form = http::multipart_form(parts);
  http::Request request{"POST", config::api_url(service.base, kPath),
                        {{"Content-Type", form.content_type},
                         {"Accept", "image/png, application/json"},
                         {"X-App-Id", "Cobrune"}},
                        std::move(form.body)};
  translate_client::add_installation_header(request.headers, installation_id);
  // The camera picture leaves the machine only encrypted, and never follows
  // a redirect elsewhere.
  request.https_only = true;
  request.follow_redirects = false;
  request.ca_file = service.ca_file;
  diag::log("camera_bg: contacting background removal server");

  long status = 0;
  std::optional<std::string> content_type;
  http::CappedBody capped;
  http::BodySink sink = capped.capped(kMaxReplyBytes);
  sink.head = [&](const http::Response& head) {
    status = head.status;
    if (auto t = head.header("content-type"); t && std::all_of(t->begin(), t->end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
      content_type = *t;
    return true;
  };
  auto done = http::agent(kTimeout, false).stream(request, sink);
  if (!done || capped.too_large) return network();
  status = done->status;
  const std::string& body = capped.body;
  if (status >= 200 && status < 300) return read_success(body, content_type);
  if (status >= 400 && status < 500) {
    const auto reply = read_reply(base::to_valid_utf8(body));
    if (!reply) return failed(std::nullopt);
    if (reply->message && !blank(*reply->message)) return failed(reply->message);
    return failed(translate_client::error_message(reply->error));
  }
  return network();
}

}  // namespace pivra::camera_bg

namespace pivra::editor {

namespace {

constexpr std::chrono::milliseconds kCutoutEvery{280};

gui::Task<void> cutout_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, camera_bg::Service service,
                            QImage frame, std::string installation, std::uint64_t generation, std::uint64_t key) {
  auto work = async.background().run([service, frame, installation] {
    return camera_bg::remove_frame(service, frame, installation);
  });
  auto result = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    // The switch moved since this frame went out: its answer is not for this state.
    if (generation != v.pip_cutout_generation) return;
    v.pip_cutout_busy = false;
    if (result) {
      v.pip_cutout = std::pair{key, gui::RenderImage::from_qimage(std::move(*result))};
      v.pip_cutout_failed = false;
    } else {
      v.pip_cutout_failed = true;
      v.show_toast_text(result.error().as_message(), true);
    }
    cx.notify();
  });
}

}  // namespace

void EditorView::remove_pip_background(Cx& cx) {
  if (!project) return;
  bool& on = project->edit.camera_pip.remove_bg;
  on = !on;
  pip_cutout.reset();
  pip_cutout_pending.reset();
  ++pip_cutout_generation;
  pip_cutout_busy = false;
  pip_cutout_failed = false;
  save_edit();
  if (on) show_toast_text(manager::t("editor-pip-remove-bg-working"), false);
  start_preview(playing, cx);
  ensure_ticker(cx);
  cx.notify();
}

void EditorView::tick_pip_cutout(Cx& cx) {
  // Nothing leaves the machine unless the user asked for the cut-out.
  if (!project || !project->edit.camera_pip.remove_bg) {
    pip_cutout_pending.reset();
    return;
  }
  if (!pip_cutout_pending || pip_cutout_busy || pip_cutout_failed) return;
  const Instant t = now();
  if (pip_cutout_started_at && t - *pip_cutout_started_at < kCutoutEvery) return;
  preview::PreviewFrame frame = std::move(*pip_cutout_pending);
  pip_cutout_pending.reset();
  QImage image(frame.pixels.data(), int(frame.width), int(frame.height), int(frame.width) * 4, QImage::Format_ARGB32);
  image = image.copy();  // owns its pixels on the background thread
  const state::AppState* st = app_state.read(cx.app());
  std::string installation = st ? st->settings.general.installation_id : std::string{};
  pip_cutout_busy = true;
  pip_cutout_started_at = t;
  cx.spawn([service = pip_cutout_service, image = std::move(image), installation = std::move(installation),
            generation = pip_cutout_generation, key = (playhead_ms / 200) * 200](gui::WeakEntity<EditorView> s,
                                                                                 gui::AsyncApp a) mutable {
      return cutout_task(std::move(s), std::move(a), std::move(service), std::move(image), std::move(installation),
                         generation, key);
    }).detach();
}

}  // namespace pivra::editor
