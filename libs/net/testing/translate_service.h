#pragma once
// The maker's translation service as the translation client's tests meet it:
// a local HTTP server under "/api/v1" with the text service at
// "shot/translate/text" and the image service at "shot/translate/image".
// Each service answers with the reply a test sets (status, content type,
// body as raw bytes) or, by default, as a working service would: the text
// service with {"ok":true,"text":...} of the text set by `translate_text_to`
// (empty: the request's body unchanged), the image service with the
// uploaded picture itself as image/png. Every request is kept, and the
// parts of a multipart form can be read back.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/testing/local_peers.h"

namespace pivra::net::testing {

class TranslateService {
 public:
  struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
  };

  // One part of a multipart/form-data body.
  struct FormField {
    std::string name;
    std::optional<std::string> file_name;
    std::string content_type;
    std::string value;
  };

  static constexpr std::string_view kTextPath = "/api/v1/shot/translate/text";
  static constexpr std::string_view kImagePath = "/api/v1/shot/translate/image";

  TranslateService()
      : server_([this](const HttpRequest& request, int fd) {
          const std::string path = ScriptedServer::path_of(request);
          const Reply reply = path == kTextPath    ? text_reply(request)
                              : path == kImagePath ? image_reply(request)
                                                   : Reply{404, "text/plain", "not here"};
          ScriptedServer::reply(fd, reply.status, reply.body,
                                reply.content_type.empty() ? "" : "Content-Type: " + reply.content_type + "\r\n");
        }) {}

  // The base address the client joins its paths to: "http://127.0.0.1:port/api/v1".
  std::string base() const { return server_.url("/api/v1"); }

  // Every later text (image) request gets this reply; none: the default one.
  void set_text_reply(std::optional<Reply> reply) {
    std::lock_guard lock(mutex_);
    text_ = std::move(reply);
  }
  void set_image_reply(std::optional<Reply> reply) {
    std::lock_guard lock(mutex_);
    image_ = std::move(reply);
  }
  // The default text reply's translation.
  void translate_text_to(std::string text) {
    std::lock_guard lock(mutex_);
    translated_ = std::move(text);
  }

  std::vector<HttpRequest> requests() const { return server_.requests(); }

  // {"ok":true,"text":...} with the text as a JSON string.
  static std::string text_body(std::string_view text) {
    std::string out = R"({"ok":true,"text":")";
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') out += '\\', out += c;
      else if (c == '\n') out += "\\n";
      else if (u < 0x20) out += "\\u00", out += "0123456789abcdef"[u >> 4], out += "0123456789abcdef"[u & 15];
      else out += c;
    }
    return out + "\"}";
  }

  // The parts of the request's multipart form in their order; none when the
  // request is no such form.
  static std::vector<FormField> form_fields(const HttpRequest& request) {
    std::vector<FormField> out;
    const auto type = request.headers.find("content-type");
    if (type == request.headers.end()) return out;
    const auto at = type->second.find("boundary=");
    if (at == std::string::npos) return out;
    const std::string delimiter = "--" + type->second.substr(at + 9);
    const std::string& body = request.body;
    std::size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
      pos += delimiter.size();
      if (body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
      const std::size_t head_end = body.find("\r\n\r\n", pos);
      const std::size_t next = body.find("\r\n" + delimiter, head_end);
      if (head_end == std::string::npos || next == std::string::npos) break;
      const std::string head = body.substr(pos, head_end - pos);
      FormField field;
      field.name = quoted(head, "name=\"").value_or("");
      field.file_name = quoted(head, "filename=\"");
      if (auto ct = head.find("Content-Type: "); ct != std::string::npos)
        field.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
      field.value = body.substr(head_end + 4, next - head_end - 4);
      out.push_back(std::move(field));
      pos = next + 2;
    }
    return out;
  }
  static std::optional<FormField> form_field(const HttpRequest& request, std::string_view name) {
    for (FormField& f : form_fields(request))
      if (f.name == name) return std::move(f);
    return std::nullopt;
  }

 private:
  static std::optional<std::string> quoted(const std::string& head, std::string_view key) {
    // "name=" also ends "filename=": only a match at a parameter's start counts.
    std::size_t at = 0;
    while ((at = head.find(key, at)) != std::string::npos) {
      if (at > 0 && (head[at - 1] == ' ' || head[at - 1] == ';')) break;
      ++at;
    }
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    return head.substr(start, head.find('"', start) - start);
  }

  Reply text_reply(const HttpRequest& request) const {
    std::lock_guard lock(mutex_);
    if (text_) return *text_;
    return {200, "application/json", text_body(translated_.empty() ? request.body : translated_)};
  }
  Reply image_reply(const HttpRequest& request) const {
    {
      std::lock_guard lock(mutex_);
      if (image_) return *image_;
    }
    auto file = form_field(request, "file");
    if (!file) return {400, "application/json", R"({"ok":false,"message":"no file"})"};
    return {200, "image/png", std::move(file->value)};
  }

  mutable std::mutex mutex_;
  std::optional<Reply> text_, image_;
  std::string translated_;
  ScriptedServer server_;  // last: it stops before the replies go
};

}  // namespace pivra::net::testing
