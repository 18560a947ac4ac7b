#pragma once
// The compositor's parameter block as the scene evaluation fills it; the
// layout itself belongs to the native compositor that reads it.

#include "media/export/uniforms.h"

namespace pivra::scene {

using compositor::kMaxOverlays;
using compositor::Overlay;
using compositor::Uniforms;
using compositor::Vec4;

}  // namespace pivra::scene
