#include "model/translate/client.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "base/utf8.h"
#include "json/record.h"
#include "media/still_image.h"
#include "model/screenshot/image.h"
#include "model/screenshot/image_overlay.h"
#include "model/url_scheme/config.h"
#include "model/url_scheme/service_replies.h"

namespace pivra::translate_client {

namespace {

using service_reply::ImageJsonBody;
using service_reply::TextBody;

// The body of a text request, its keys in this order.
struct TextRequest {
  std::string app;
  std::string target_lang;
  std::string text;
};
PIVRA_RECORD(TextRequest, "TextRequest",
             field("app", &TextRequest::app, required),
             field("target_lang", &TextRequest::target_lang, required),
             field("text", &TextRequest::text, required));

constexpr std::string_view kAppId = "Cobrune";  // the X-App-Id header
constexpr std::string_view kProduct = "pivra";  // the "app" field

bool blank(std::string_view s) { return base::trim_unicode_space(s).empty(); }

// The reply of one request: its status and content type, and its body as far
// as it could be read (none when it was larger than the cap).
struct Reply {
  long status = 0;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
};

// A header value of visible ASCII (tabs allowed), else none.
std::optional<std::string> visible_ascii(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  for (char c : *value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return std::nullopt;
  }
  return value;
}

// Statuses come back as replies; only a transport failure is an error.
std::optional<Reply> send(const http::Request& request) {
  Reply reply;
  http::CappedBody capped;
  http::BodySink sink = capped.capped(kMaxReplyBytes);
  sink.head = [&](const http::Response& head) {
    reply.status = head.status;
    reply.content_type = visible_ascii(head.header("content-type"));
    return true;
  };
  auto done = http::agent(kTimeout, false).stream(request, sink);
  if (capped.too_large && reply.status != 0) return reply;  // the head came, the body is unreadable
  if (!done) return std::nullopt;
  reply.status = done->status;
  reply.body = std::move(capped.body);
  return reply;
}

// A JSON reply read leniently: a body that does not parse is an empty object.
template <class Body>
Body lenient(std::string_view body) {
  auto parsed = json::from_slice<Body>(body);
  return parsed ? std::move(*parsed) : Body{};
}

// The failure of a reply that signals one: its non-blank message, else what its error member says.
template <class Body>
std::optional<std::string> failure_text(const Body& reply) {
  if (reply.message && !blank(*reply.message)) return reply.message;
  return error_message(reply.error);
}

template <class Body>
bool signals_failure(const Body& reply) {
  return reply.ok == false || reply.error.has_value();
}

// Each line trimmed, the blank ones dropped; "\r\n" breaks like "\n".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (!line.empty()) out.emplace_back(line);
    if (lf == std::string_view::npos) return out;
    start = lf + 1;
  }
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string TranslateError::text() const {
  switch (kind) {
    case Kind::service: return "translation service: " + message.value_or("failed");
    case Kind::unauthorized: return "translation service: unauthorized";
    case Kind::empty: return "translation: nothing to translate or nothing returned";
    case Kind::failed: break;
  }
  return "translation request failed";
}

std::string_view lang_tag(TranslateLang lang) {
  // In the order of TranslateLang.
  static constexpr std::string_view kTags[] = {"zh-Hans", "en", "ja", "ko", "zh-Hant"};
  const auto i = static_cast<std::size_t>(lang);
  return i < std::size(kTags) ? kTags[i] : kTags[0];
}

ServiceTranslator::ServiceTranslator() : base_(config::api_base()) {}

Result<std::string> ServiceTranslator::translate_text(std::string_view text, TranslateLang target,
                                                      std::string_view installation_id) const {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return std::unexpected(TranslateError::empty());
  auto body = json::to_string_compact(TextRequest{std::string(kProduct), std::string(lang_tag(target)), std::string(trimmed)});
  if (!body) return std::unexpected(TranslateError::failed());

  diag::log("translate: contacting shot text translate server");
  http::Request request{"POST", config::api_url(base_, kTextPath),
                        {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"X-App-Id", std::string(kAppId)}},
                        std::move(*body)};
  add_installation_header(request.headers, installation_id);
  auto reply = send(request);
  if (!reply) return std::unexpected(TranslateError::failed());
  const std::string_view got = reply->body ? std::string_view(*reply->body) : std::string_view();

  if (reply->status == 401 || reply->status == 403) return std::unexpected(TranslateError::unauthorized());
  if (reply->status >= 200 && reply->status < 300) {
    TextBody parsed = lenient<TextBody>(got);
    if (signals_failure(parsed)) return std::unexpected(TranslateError::service(failure_text(parsed)));
    const std::optional<std::string>& translated = parsed.text ? parsed.text : parsed.translation;
    if (!translated || blank(*translated)) return std::unexpected(TranslateError::empty());
    return *translated;
  }
  if (reply->status >= 400 && reply->status < 500)
    return std::unexpected(TranslateError::service(text_error_message(got)));
  return std::unexpected(TranslateError::failed());
}

Result<TranslatedImage> ServiceTranslator::translate_pixels(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                           std::uint32_t height, TranslateLang target,
                                                           std::string_view installation_id) const {
  auto png = encode_png(bgra, width, height);
  if (!png || png->empty()) return std::unexpected(TranslateError::failed());
  const http::FormPart parts[] = {
      {"file", std::string(png->begin(), png->end()), "shot.png", "image/png"},
      {"app", std::string(kProduct), std::nullopt, ""},
      {"target_lang", std::string(lang_tag(target)), std::nullopt, ""},
  };
  http::Form form = http::multipart_form(parts);

  diag::log("translate: contacting shot image translate server");
  http::Request request{"POST", config::api_url(base_, kImagePath),
                        {{"Content-Type", form.content_type},
                         {"Accept", "image/png, application/json"},
                         {"X-App-Id", std::string(kAppId)}},
                        std::move(form.body)};
  add_installation_header(request.headers, installation_id);
  auto reply = send(request);
  if (!reply || !reply->body) return std::unexpected(TranslateError::failed());

  if (reply->status == 401 || reply->status == 403) return std::unexpected(TranslateError::unauthorized());
  if (reply->status >= 200 && reply->status < 300) return read_image_reply(*reply->body, reply->content_type);
  if (reply->status >= 400 && reply->status < 500)
    return std::unexpected(TranslateError::service(image_error_message(*reply->body)));
  return std::unexpected(TranslateError::failed());
}

void add_installation_header(std::vector<http::Header>& headers, std::string_view installation_id) {
  const std::string_view id = base::trim_unicode_space(installation_id);
  if (!id.empty()) headers.push_back({"X-Installation-Id", std::string(id)});
}

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                    std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (bgra.size() < std::size_t{width} * height * 4) return std::nullopt;
  std::vector<std::uint8_t> scaled;
  const std::uint32_t longer = std::max(width, height);
  if (longer > kMaxUploadSide) {
    auto side = [&](std::uint32_t s) {
      return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(double(s) * kMaxUploadSide / longer)));
    };
    const std::uint32_t w = side(width), h = side(height);
    scaled = screenshot::resize_triangle(bgra, width, height, w, h);
    bgra = scaled;
    width = w;
    height = h;
  }
  auto png = media::still::encode_png_bgra(bgra, width, height);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::optional<std::string> error_message(const std::optional<json::Value>& error) {
  if (!error) return std::nullopt;
  if (const std::string* s = error->as_string()) {
    if (blank(*s)) return std::nullopt;
    return *s;
  }
  if (const json::Object* o = error->as_object()) {
    const json::Value* chosen = o->find("message");
    if (!chosen) chosen = o->find("code");
    const std::string* s = chosen ? chosen->as_string() : nullptr;
    if (!s || s->empty()) return std::nullopt;
    return *s;
  }
  return std::nullopt;
}

std::optional<std::string> text_error_message(std::string_view body) {
  auto parsed = json::from_slice<TextBody>(body);
  if (!parsed) return std::nullopt;
  return failure_text(*parsed);
}

std::optional<std::string> image_error_message(std::string_view body) {
  auto parsed = json::from_str<ImageJsonBody>(base::to_valid_utf8(body));
  if (!parsed) return std::nullopt;
  return failure_text(*parsed);
}

Result<TranslatedImage> read_image_reply(std::string_view body, std::optional<std::string_view> content_type) {
  const bool signed_picture = body.starts_with("\x89PNG") || body.starts_with("\xFF\xD8\xFF") || body.starts_with("RIFF");
  const bool says_json = content_type && content_type->find("json") != std::string_view::npos;
  if (signed_picture || (!says_json && !body.starts_with('{'))) return decode_image(bytes_of(body));

  ImageJsonBody parsed = lenient<ImageJsonBody>(body);
  if (signals_failure(parsed)) return std::unexpected(TranslateError::service(failure_text(parsed)));
  const std::optional<std::string>& carried = parsed.image ? parsed.image : parsed.png ? parsed.png : parsed.data;
  if (!carried || carried->empty()) return std::unexpected(TranslateError::empty());
  std::string_view encoded = base::trim_unicode_space(*carried);
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,"})
    if (encoded.starts_with(prefix)) encoded.remove_prefix(prefix.size());
  auto bytes = decode_base64(encoded);
  if (!bytes) return std::unexpected(TranslateError::failed());
  return decode_image(bytes_of(*bytes));
}

Result<TranslatedImage> decode_image(std::span<const std::uint8_t> bytes) {
  auto image = shot_image_overlay::decode_image_bgra(bytes);
  if (!image) return std::unexpected(TranslateError::failed());
  if (image->width == 0 || image->height == 0) return std::unexpected(TranslateError::empty());
  return TranslatedImage{std::move(image->pixels), image->width, image->height};
}

std::vector<OcrLine> apply_text_layout(std::span<const OcrLine> recognised, std::string_view translated,
                                       float width, float height) {
  const std::vector<std::string> lines = split_lines(translated);
  if (recognised.empty() || lines.size() != recognised.size()) return flow_layout(translated, width, height);
  std::vector<OcrLine> out(recognised.begin(), recognised.end());
  for (std::size_t i = 0; i < out.size(); ++i) out[i].text = lines[i];
  return out;
}

std::vector<OcrLine> flow_layout(std::string_view text, float width, float height) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return {};
  std::vector<std::string> lines = split_lines(trimmed);
  if (lines.empty()) lines.emplace_back(trimmed);
  const float n = static_cast<float>(lines.size());
  const float pitch = std::min(std::max(std::max(height - 32, 24.0f) / n, 18.0f), 44.0f);
  const float box_width = std::max(width - 32, 24.0f);
  const float box_height = std::max(pitch, 16.0f);
  std::vector<OcrLine> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    out.push_back({std::move(lines[i]), 16, 16 + static_cast<float>(i) * pitch, box_width, box_height});
  return out;
}

}  // namespace pivra::translate_client
