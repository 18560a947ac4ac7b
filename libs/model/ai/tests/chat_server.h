#pragma once
// A chat service on 127.0.0.1 for the client's tests: it answers each request
// with the next of its replies (the last one repeats) and keeps what it got.

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "json/value.h"
#include "net/testing/local_peers.h"

namespace pivra::ai_chat_testing {

class ChatServer {
 public:
  explicit ChatServer(std::vector<std::string> replies, int status = 200, std::string extra_headers = "")
      : replies_(std::move(replies)), status_(status), extra_headers_(std::move(extra_headers)) {}
  std::string url(std::string_view path) const { return server_.url(path); }
  std::string base() const { return url("/v1"); }
  std::vector<net::testing::HttpRequest> requests() const { return server_.requests(); }
  std::vector<json::Value> bodies() const {
    std::vector<json::Value> out;
    for (const auto& r : server_.requests()) out.push_back(*json::parse_str(r.body));
    return out;
  }

 private:
  std::vector<std::string> replies_;
  int status_;
  std::string extra_headers_;
  std::atomic<std::size_t> next_{0};
  net::testing::ScriptedServer server_{[this](const net::testing::HttpRequest&, int fd) {
    const std::size_t i = std::min(next_.fetch_add(1), replies_.size() - 1);
    net::testing::ScriptedServer::reply(fd, status_, replies_[i],
                                        "Content-Type: application/json\r\n" + extra_headers_);
  }};
};

}  // namespace pivra::ai_chat_testing
