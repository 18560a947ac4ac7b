// The main of tests whose played streams decode in processes of their own:
// the test executable is also the decoder it starts.
#include <gtest/gtest.h>

#include "ui/preview/play_decoder.h"

int main(int argc, char** argv) {
  if (const auto decoded = pivra::preview::play_decoder_entry(argc, argv)) return *decoded;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
