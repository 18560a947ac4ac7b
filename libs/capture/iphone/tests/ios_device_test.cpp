#include "capture/iphone/ios_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pivra::capture::CaptureError;
using pivra::capture::IosDeviceCapturer;
using pivra::capture::MonoClock;

TEST(IosDeviceTest, LinuxListsNoDevicesAndRefusesAStartWithTheReason) {
  auto devices = pivra::capture::ios_device::list_ios_devices();
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->empty());
  pivra::capture::ios_device::warmup_ios_devices();

  IosDeviceCapturer capturer("00008110-001A2C", MonoClock::now());
  auto started = capturer.start_frames([](pivra::capture::CapturedFrame) {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            CaptureError::target_unavailable("iPhone and iPad screens cannot be recorded on Linux"));
  EXPECT_FALSE(capturer.has_frame());
  EXPECT_FALSE(capturer.capture_rect());
  EXPECT_TRUE(capturer.stop());
  EXPECT_TRUE(capturer.stop());
}

TEST(IosDeviceTest, AnIdWithANulByteIsRefused) {
  IosDeviceCapturer capturer(std::string("abc\0def", 7), MonoClock::now());
  auto started = capturer.start_frames([](pivra::capture::CapturedFrame) {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), CaptureError::target_unavailable("device id contains invalid characters"));
}

TEST(IosNativeTest, TheNativeLayerWritesBoundedErrorsAndFindsNothing) {
  EXPECT_EQ(pivra_ios_list_devices(nullptr, 0), 0);
  char small[6];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(pivra_ios_capture_start(nullptr, nullptr, nullptr, small, sizeof small), nullptr);
  EXPECT_EQ(std::strlen(small), 5u);
  char untouched = 'x';
  EXPECT_EQ(pivra_ios_capture_start("id", nullptr, nullptr, &untouched, 0), nullptr);
  EXPECT_EQ(untouched, 'x');
  EXPECT_FALSE(pivra_ios_capture_is_running(nullptr));
  pivra_ios_capture_stop(nullptr);
}

}  // namespace
