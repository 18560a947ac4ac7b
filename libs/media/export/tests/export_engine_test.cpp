#include <gtest/gtest.h>
TEST(EnginePlaceholder, X) {}
