#pragma once
// The replies of the outside services as their clients read them: the
// translation service (text and image requests), the camera
// background-removal service, and the credit file kept beside a downloaded
// background photo. Every member may be absent or null (none); unknown
// members are skipped, a repeated one is refused, and the array form lists
// the values in key order and may stop early.

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace pivra::service_reply {

// The text translation reply.
struct TextBody {
  std::optional<bool> ok;
  std::optional<std::string> text;
  std::optional<std::string> translation;
  std::optional<json::Value> error;  // any value, kept whole
  std::optional<std::string> message;
  bool operator==(const TextBody&) const = default;
};
PIVRA_RECORD(TextBody, "TextBody",
             field("ok", &TextBody::ok, defaulted),
             field("text", &TextBody::text, defaulted),
             field("translation", &TextBody::translation, defaulted),
             field("error", &TextBody::error, defaulted),
             field("message", &TextBody::message, defaulted));

// The image translation reply (its picture as Base64 text in one of three keys).
struct ImageJsonBody {
  std::optional<bool> ok;
  std::optional<std::string> image;
  std::optional<std::string> png;
  std::optional<std::string> data;
  std::optional<json::Value> error;
  std::optional<std::string> message;
  bool operator==(const ImageJsonBody&) const = default;
};
PIVRA_RECORD(ImageJsonBody, "ImageJsonBody",
             field("ok", &ImageJsonBody::ok, defaulted),
             field("image", &ImageJsonBody::image, defaulted),
             field("png", &ImageJsonBody::png, defaulted),
             field("data", &ImageJsonBody::data, defaulted),
             field("error", &ImageJsonBody::error, defaulted),
             field("message", &ImageJsonBody::message, defaulted));

// The camera background-removal reply.
struct JsonBody {
  std::optional<std::string> image;
  std::optional<std::string> png;
  std::optional<std::string> data;
  std::optional<std::string> mask;
  std::optional<json::Value> error;
  std::optional<std::string> message;
  bool operator==(const JsonBody&) const = default;
};
PIVRA_RECORD(JsonBody, "JsonBody",
             field("image", &JsonBody::image, defaulted),
             field("png", &JsonBody::png, defaulted),
             field("data", &JsonBody::data, defaulted),
             field("mask", &JsonBody::mask, defaulted),
             field("error", &JsonBody::error, defaulted),
             field("message", &JsonBody::message, defaulted));

// The credit file of a downloaded background photo (further keys ignored).
struct MetaFile {
  std::optional<std::string> author;
  std::optional<std::string> author_url;
  bool operator==(const MetaFile&) const = default;

  // "Unsplash" when the file names no author.
  std::string credit() const { return author.value_or("Unsplash"); }
  std::string link() const { return author_url.value_or(""); }
};
PIVRA_RECORD(MetaFile, "MetaFile",
             field("author", &MetaFile::author, defaulted),
             field("author_url", &MetaFile::author_url, defaulted));

}  // namespace pivra::service_reply
