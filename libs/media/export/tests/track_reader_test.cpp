#include <gtest/gtest.h>
TEST(TrackReaderPlaceholder, X) {}
