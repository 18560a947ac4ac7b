#include "base/channel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Channel, ValuesArriveInOrderAndTheEndIsSeenWhenSendersAreGone) {
  auto [tx, rx] = pivra::base::channel<int>();
  EXPECT_FALSE(rx.try_recv());
  EXPECT_FALSE(rx.recv_for(10ms)) << "nothing sent yet";
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 3; ++i) tx.send(i);
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.recv_for(2s), i);
  producer.join();
  // The only sender ended with the thread: no wait, no value.
  EXPECT_FALSE(rx.recv());
  EXPECT_FALSE(rx.recv_for(2s));
}

TEST(Channel, SendingToAGoneReceiverFails) {
  auto [tx, rx] = pivra::base::channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}
