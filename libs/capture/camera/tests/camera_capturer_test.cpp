#include "capture/camera/camera_capturer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/camera/fake_source.h"

namespace {

using namespace std::chrono_literals;
using pivra::capture::CameraDevice;
using pivra::capture::CapturedFrame;
using pivra::capture::CaptureError;
using pivra::capture::CaptureResult;
using pivra::capture::MonoClock;
using pivra::capture::V4l2CameraCapturer;
using namespace pivra::capture::camera;

struct Received {
  std::mutex mutex;
  std::vector<std::uint32_t> widths, heights;
  std::vector<std::uint64_t> times;
  std::vector<int> levels;
  bool bgra_ok = true;

  pivra::capture::FrameSink sink() {
    return [this](CapturedFrame frame) {
      std::lock_guard lock(mutex);
      widths.push_back(frame.width);
      heights.push_back(frame.height);
      times.push_back(frame.t_ns);
      levels.push_back(frame.bgra[1]);
      bgra_ok = bgra_ok && frame.bgra.size() == std::size_t{frame.width} * frame.height * 4 && frame.bgra[3] == 255;
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return times.size();
  }
};

CaptureResult<> wait_setup(V4l2CameraCapturer& capturer) {
  for (int i = 0; i < 200; ++i) {
    if (auto report = capturer.take_setup_result()) return *report;
    std::this_thread::sleep_for(10ms);
  }
  return std::unexpected(CaptureError::encoder("no set-up report"));
}

void wait_frames(Received& received, std::size_t n) {
  for (int i = 0; i < 300 && received.count() < n; ++i) std::this_thread::sleep_for(10ms);
}

FakeCamera camera_with(std::vector<FakeCamera::Offer> offers) {
  FakeCamera camera;
  camera.name = "Fake camera";
  camera.offers = std::move(offers);
  camera.fps = 60;
  return camera;
}

// A capturer on one fake camera, started from now and past its set-up report.
struct StartedCamera {
  explicit StartedCamera(FakeCamera camera, FrameSize size = {64, 48})
      : provider(std::make_shared<FakeCameraProvider>(std::vector<FakeCamera>{std::move(camera)})),
        capturer(0, size.width, size.height, MonoClock::now(), provider) {
    started = capturer.start(received.sink()) && wait_setup(capturer);
  }
  bool wait_ended() {
    for (int i = 0; i < 600 && !capturer.has_ended(); ++i) std::this_thread::sleep_for(10ms);
    return capturer.has_ended();
  }

  std::shared_ptr<FakeCameraProvider> provider;
  Received received;  // outlives the capturer, whose thread feeds it
  V4l2CameraCapturer capturer;
  bool started = false;
};

TEST(CameraListTest, ListsInOrderAndNamesBlankCamerasByPosition) {
  std::vector<FakeCamera> cams = {camera_with({}), camera_with({})};
  cams[1].name = "   ";
  auto devices = list_camera_devices(std::make_shared<FakeCameraProvider>(cams));
  ASSERT_TRUE(devices);
  EXPECT_EQ(*devices, (std::vector<CameraDevice>{{"0", "Fake camera", 0}, {"1", "Camera 2", 1}}));
  EXPECT_TRUE(list_camera_devices());  // real V4L2: whatever this machine has, never an error
}

struct FormatCase {
  const char* name;
  std::vector<FakeCamera::Offer> offers;
  FakeCamera::Offer expected;
};

class CameraFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CameraFormatTest, OpensMotionJpegThenYuyvThenTheCamerasOwnChoice) {
  StartedCamera camera(camera_with(GetParam().offers), {1920, 1080});
  ASSERT_TRUE(camera.started);
  wait_frames(camera.received, 3);
  ASSERT_TRUE(camera.capturer.stop());
  ASSERT_GE(camera.received.count(), 3u);
  EXPECT_TRUE(camera.received.bgra_ok);
  EXPECT_EQ(camera.provider->last_opened()->format, GetParam().expected.format);
  EXPECT_EQ(camera.received.widths[0], GetParam().expected.size.width);
  EXPECT_EQ(camera.received.heights[0], GetParam().expected.size.height);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, CameraFormatTest,
    ::testing::Values(
        FormatCase{"mjpeg_nearest", {{PixelFormat::yuyv, {1920, 1080}}, {PixelFormat::mjpeg, {1280, 720}}, {PixelFormat::mjpeg, {640, 480}}},
                   {PixelFormat::mjpeg, {1280, 720}}},
        FormatCase{"yuyv_when_no_mjpeg", {{PixelFormat::yuyv, {320, 240}}, {PixelFormat::yuyv, {640, 360}}},
                   {PixelFormat::yuyv, {640, 360}}},
        FormatCase{"own_choice", {{PixelFormat::grey, {160, 120}}}, {PixelFormat::grey, {160, 120}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraCapturerTest, FramesAreTimedFromTheBeginOrigin) {
  auto provider = std::make_shared<FakeCameraProvider>(
      std::vector<FakeCamera>{camera_with({{PixelFormat::mjpeg, {320, 240}}})});
  Received received;
  V4l2CameraCapturer capturer(0, 320, 240, std::nullopt, provider);
  EXPECT_FALSE(capturer.take_setup_result());  // nothing before start
  ASSERT_TRUE(capturer.start(received.sink()));
  ASSERT_TRUE(wait_setup(capturer));
  EXPECT_FALSE(capturer.take_setup_result());  // the report comes once
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(received.count(), 0u);  // waiting for begin
  capturer.begin(MonoClock::now() - 2s);
  wait_frames(received, 2);
  ASSERT_TRUE(capturer.stop());
  ASSERT_GE(received.count(), 2u);
  EXPECT_GE(received.times[0], 2'000'000'000u);
  EXPECT_LT(received.times[0], 2'500'000'000u);
  EXPECT_LT(received.times[0], received.times[1]);
}

TEST(CameraCapturerTest, ADamagedMotionJpegFrameIsSkipped) {
  auto fake = camera_with({{PixelFormat::mjpeg, {64, 48}}});
  fake.damaged_frame = 1;
  StartedCamera camera(fake);
  ASSERT_TRUE(camera.started);
  wait_frames(camera.received, 3);
  ASSERT_TRUE(camera.capturer.stop());
  ASSERT_GE(camera.received.levels.size(), 3u);
  EXPECT_NEAR(camera.received.levels[0], fake_picture_level(0), 4);
  EXPECT_NEAR(camera.received.levels[1], fake_picture_level(2), 4);  // frame 1 never arrived
}

struct FailureCase {
  const char* name;
  FakeCamera camera;
  std::string display;
};

class CameraSetupFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CameraSetupFailureTest, TheReasonArrivesOnceAndStopSucceeds) {
  auto provider = std::make_shared<FakeCameraProvider>(std::vector<FakeCamera>{GetParam().camera});
  Received received;
  V4l2CameraCapturer capturer(0, 640, 480, MonoClock::now(), provider);
  ASSERT_TRUE(capturer.start(received.sink()));
  auto report = wait_setup(capturer);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), GetParam().display);
  EXPECT_TRUE(capturer.stop());
  EXPECT_EQ(received.count(), 0u);
}

FakeCamera failing(std::optional<std::string> open_error, std::optional<std::string> start_error) {
  auto camera = camera_with({{PixelFormat::mjpeg, {640, 480}}});
  camera.open_error = std::move(open_error);
  camera.start_error = std::move(start_error);
  return camera;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CameraSetupFailureTest,
    ::testing::Values(
        FailureCase{"open", failing("/dev/video0: Permission denied", std::nullopt),
                    "capture target unavailable: no camera device is available: /dev/video0: Permission denied "
                    "(check that the camera is connected and that your user may use it)"},
        FailureCase{"stream", failing(std::nullopt, "Device or resource busy"),
                    "capture target unavailable: failed to open camera: Device or resource busy (check that no other "
                    "application is using the camera)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  bool unplug;  // else the camera falls silent
  CaptureError error;
};

class CameraEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(CameraEndTest, ACameraThatGoesAwayEndsTheThreadWithTheReasonWithinTheWatchdog) {
  auto fake = camera_with({{PixelFormat::yuyv, {64, 48}}});
  (GetParam().unplug ? fake.unplug_after : fake.stall_after) = 2;
  StartedCamera camera(fake);
  ASSERT_TRUE(camera.started);
  const auto t0 = MonoClock::now();
  EXPECT_TRUE(camera.wait_ended());
  EXPECT_LT(MonoClock::now() - t0, kFrameWatchdog + 1s);
  auto stopped = camera.capturer.stop();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), GetParam().error);
  EXPECT_EQ(camera.received.count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CameraEndTest,
    ::testing::Values(
        EndCase{"unplugged", true, CaptureError::target_unavailable("camera disconnected: No such device")},
        EndCase{"silent", false, CaptureError::target_unavailable("the camera delivered no frame for 3 s: no frame")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraCapturerTest, StopBeforeStartAndTwiceSucceedsAndLateBeginIsIgnored) {
  auto provider = std::make_shared<FakeCameraProvider>(std::vector<FakeCamera>{camera_with({{PixelFormat::mjpeg, {64, 48}}})});
  Received received;
  V4l2CameraCapturer capturer(0, 1, 1, std::nullopt, provider);
  EXPECT_TRUE(capturer.stop());
  ASSERT_TRUE(capturer.start(received.sink()));
  ASSERT_TRUE(wait_setup(capturer));
  EXPECT_EQ(provider->last_request()->size, (FrameSize{2, 2}));  // sides raised to 2
  EXPECT_TRUE(capturer.stop());
  EXPECT_TRUE(capturer.stop());
  capturer.begin(MonoClock::now());
  EXPECT_EQ(received.count(), 0u);
}

}  // namespace
