#include "record/stage/shot_staging.h"

#include "record/stage/recording_stage.h"

namespace pivra::recording_stage {

namespace {
class ProcessShotStaging final : public screenshot::DesktopStaging {
 public:
  bool apply_for_screenshot(const settings::StageOptions& options) override {
    return recording_stage::apply_for_screenshot(options);
  }
  void restore_if_shot_owned() override { recording_stage::restore_if_shot_owned(); }
};
}  // namespace

screenshot::DesktopStaging& screenshot_staging() {
  static ProcessShotStaging staging;
  return staging;
}

}  // namespace pivra::recording_stage
