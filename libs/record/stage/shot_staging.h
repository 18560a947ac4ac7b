#pragma once
// The recording stage as a screenshot borrows it: the screenshot pipeline of
// the model calls it through its DesktopStaging interface.

#include "model/screenshot/pipeline.h"

namespace pivra::recording_stage {

// Over process_stage(): applies for a screenshot, restores what a screenshot owns.
screenshot::DesktopStaging& screenshot_staging();

}  // namespace pivra::recording_stage
