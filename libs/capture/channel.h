#pragma once
// A channel shared by its senders and its receiver through one pointer, for
// the capture threads whose both ends live in one object. Sends never block.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/channel.h"

namespace pivra::capture {

template <class T>
class Channel {
 public:
  Channel() {
    auto [tx, rx] = base::channel<T>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }
  void send(T value) { tx_.send(std::move(value)); }
  std::optional<T> try_recv() { return rx_.try_recv(); }
  std::optional<T> recv_for(std::chrono::milliseconds timeout) { return rx_.recv_for(timeout); }
  // Runs on the sending thread after each send (base::Receiver::on_send).
  void on_send(std::function<void()> hook) { rx_.on_send(std::move(hook)); }

 private:
  base::Sender<T> tx_;
  base::Receiver<T> rx_;
};

template <class T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

}  // namespace pivra::capture
