#include "capture/error.h"

#include <gtest/gtest.h>

namespace pivra::capture {
namespace {

TEST(CaptureError, DisplayTextsAndSources) {
  struct Case {
    CaptureError error;
    std::string display, debug;
    std::optional<std::string> source;
    bool cancelled = false;
  };
  const auto io = std::make_error_code(std::errc::no_space_on_device);
  const Case cases[] = {
      {CaptureError::disk_full(), "not enough disk space", "DiskFull", std::nullopt},
      {CaptureError::disk_full(1'000'000, 4000), "not enough disk space: need 1.0 MB, 4.0 KB available",
       "DiskFull(need 1000000, available 4000)", std::nullopt},
      {CaptureError::target_unavailable("no display is available for area capture"),
       "capture target unavailable: no display is available for area capture",
       "TargetUnavailable(\"no display is available for area capture\")", std::nullopt},
      {CaptureError::encoder("area crop empty"), "encoder error: area crop empty",
       "Encoder(\"area crop empty\")", std::nullopt},
      {CaptureError::permission_denied("Camera"),
       "missing capture permission: Camera (grant access in the desktop's settings)",
       "PermissionDenied(\"Camera\")", std::nullopt},
      {CaptureError::io(io), "I/O error: " + io.message(), "Io(\"" + io.message() + "\")",
       io.message()},
      {CaptureError::other("wrapped text", "its cause"), "wrapped text", "Other(\"wrapped text\")",
       "its cause"},
      // Only the value tells a cancellation: the same text from elsewhere is a failure.
      {CaptureError::cancelled(), "encoder error: cancelled", "Encoder(\"cancelled\")", std::nullopt, true},
      {CaptureError::encoder("cancelled"), "encoder error: cancelled", "Encoder(\"cancelled\")", std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.source(), c.source);
    EXPECT_EQ(c.error.is_cancelled(), c.cancelled) << c.debug;
  }
  EXPECT_EQ(CaptureError::io(io).io_error(), io);
}

TEST(CaptureError, ScreenRecordingTextCarriesBothHints) {
  const auto text = CaptureError::permission_denied(kScreenRecordingPermission).message();
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), 2);
}

}  // namespace
}  // namespace pivra::capture
