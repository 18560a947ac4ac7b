#pragma once
// The client of the maker's translation service: recognised screenshot text
// sent for translation ("shot/translate/text"), or the whole screenshot sent
// as a PNG and a translated picture back ("shot/translate/image"), and the
// translated lines laid back into the boxes of the recognised ones.
//
// The screenshot flows call a `Translator`: `ServiceTranslator` is the
// service itself (its base address replaced in tests by the local service of
// net/testing/translate_service.h). Every call blocks: run it off the UI
// thread. Each builds its own agent (the proxy of that moment) and holds no
// shared state, so calls may run on any thread at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/settings/settings.h"
#include "net/http.h"
#include "recognize/ocr_layout.h"

namespace pivra::translate_client {

using recognize::OcrLine;
using settings::TranslateLang;

// Why a translation gave nothing.
struct TranslateError {
  enum class Kind : std::uint8_t {
    service,       // the service answered with a failure (its message, when it had a usable one)
    failed,        // the request could not be built or sent, timed out, or its reply was unusable
    unauthorized,  // the service refused the credentials (401, 403)
    empty,         // nothing to translate, or nothing came back
  };
  Kind kind = Kind::failed;
  std::optional<std::string> message;  // service only

  static TranslateError service(std::optional<std::string> message) { return {Kind::service, std::move(message)}; }
  static TranslateError failed() { return {Kind::failed, std::nullopt}; }
  static TranslateError unauthorized() { return {Kind::unauthorized, std::nullopt}; }
  static TranslateError empty() { return {Kind::empty, std::nullopt}; }
  // For the log; the windows show their own localised texts.
  std::string text() const;
  friend bool operator==(const TranslateError&, const TranslateError&) = default;
};

template <class T>
using Result = std::expected<T, TranslateError>;

// A picture: 4 bytes a pixel in blue, green, red, alpha order, rows top down.
struct TranslatedImage {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const TranslatedImage&, const TranslatedImage&) = default;
};

// The tag the service knows a target language by ("zh-Hans", "en", "ja", "ko", "zh-Hant").
std::string_view lang_tag(TranslateLang lang);

inline constexpr std::string_view kTextPath = "shot/translate/text";
inline constexpr std::string_view kImagePath = "shot/translate/image";
inline constexpr std::chrono::seconds kTimeout{45};
inline constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;
// Uploads are scaled down to this longer side.
inline constexpr std::uint32_t kMaxUploadSide = 2048;

// What the screenshot flows call.
class Translator {
 public:
  virtual ~Translator() = default;
  // The text's translation as the service sent it; blank text is Empty
  // without a request.
  virtual Result<std::string> translate_text(std::string_view text, TranslateLang target,
                                             std::string_view installation_id) const = 0;
  // The translated picture of a screenshot's BGRA pixels.
  virtual Result<TranslatedImage> translate_pixels(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                   std::uint32_t height, TranslateLang target,
                                                   std::string_view installation_id) const = 0;
};

// The maker's service at a base address ("https://host/api/v1").
class ServiceTranslator final : public Translator {
 public:
  ServiceTranslator();  // the built-in address
  explicit ServiceTranslator(std::string base) : base_(std::move(base)) {}

  Result<std::string> translate_text(std::string_view text, TranslateLang target,
                                     std::string_view installation_id) const override;
  Result<TranslatedImage> translate_pixels(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                           std::uint32_t height, TranslateLang target,
                                           std::string_view installation_id) const override;

 private:
  std::string base_;
};

// ---- the pieces of the two calls

// "X-Installation-Id" with the trimmed id, when that is not empty.
void add_installation_header(std::vector<http::Header>& headers, std::string_view installation_id);

// The upload: the pixels as an 8-bit RGBA PNG at the fast compression level,
// scaled (triangle filter) to a longer side of 2048 when it is longer. A side
// of 0 counts as 1; a buffer short of width × height × 4 bytes, or an
// encoder failure, gives none.
std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                    std::uint32_t height);

// The failure text an "error" member carries: a string that is not blank
// (as it stands), or an object's "message" member (else its "code") when
// that is a non-empty string; none for anything else.
std::optional<std::string> error_message(const std::optional<json::Value>& error);
// The failure text of a 4xx reply of the text (image) service: its
// non-blank "message", else error_message of its "error".
std::optional<std::string> text_error_message(std::string_view body);
std::optional<std::string> image_error_message(std::string_view body);

// A 2xx reply of the image service: the picture itself (by its signature,
// else by a content type without "json" and a body not starting with "{"),
// or JSON carrying it as base64 or a data URL.
Result<TranslatedImage> read_image_reply(std::string_view body, std::optional<std::string_view> content_type);
// Any format the image codecs know (PNG, JPEG, WebP, ...), as BGRA.
Result<TranslatedImage> decode_image(std::span<const std::uint8_t> bytes);

// ---- laying the translation back

// The recognised lines with the translated lines as their texts when both
// have as many lines (blank ones dropped), else flow_layout of the text.
std::vector<OcrLine> apply_text_layout(std::span<const OcrLine> recognised, std::string_view translated,
                                       float width, float height);
// The text's lines stacked from the top of a width × height picture: 16 px
// in, one pitch (18 to 44 px, the height shared) apart.
std::vector<OcrLine> flow_layout(std::string_view text, float width, float height);

}  // namespace pivra::translate_client
