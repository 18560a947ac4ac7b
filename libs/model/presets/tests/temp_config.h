#pragma once
// A configuration folder of the test's own: XDG_CONFIG_HOME points into a
// fresh temporary folder for the test's lifetime.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/settings/settings.h"
#include "base/replace_file.h"

namespace pivra::presets::testing {

class TempConfig : public ::testing::Test {
 protected:
  TempConfig()
      : root_(std::filesystem::temp_directory_path() /
              ("pivra-presets-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~TempConfig() override {
    if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path config() const { return settings::config_dir(); }
  void put(const std::filesystem::path& path, std::string_view text) const {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::replace_file(path, text));
  }

  std::filesystem::path root_;
  std::optional<std::string> old_;
};

}  // namespace pivra::presets::testing
