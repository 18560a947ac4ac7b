#include "base/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

using pivra::base::linux_thread_name;

TEST(ThreadName, CutsToFifteenBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"pivra-live", "pivra-live"},
      {"pivra-stage-apply-current", "pivra-stage-app"},
      {"pivra-crash-upload", "pivra-crash-upl"},
      {"pivra-123456789", "pivra-123456789"},
      {"pivra-ééééééééé", "pivra-éééé"},  // never cut inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(linux_thread_name(c.in), c.out) << c.in;
}

TEST(ThreadName, NamesTheCallingThread) {
  std::string seen;
  std::thread t([&] {
    pivra::base::set_current_thread_name("pivra-stage-restore");
    seen = pivra::base::current_thread_name();
  });
  t.join();
  EXPECT_EQ(seen, "pivra-stage-res");
}
