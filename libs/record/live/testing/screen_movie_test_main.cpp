// The main of tests whose takes grab and encode the screen in processes of
// their own: the test executable is also the process it starts.
#include <gtest/gtest.h>

#include "record/live/screen_movie_process.h"

int main(int argc, char** argv) {
  if (const auto recorded = pivra::live::screen_movie_entry(argc, argv)) return *recorded;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
