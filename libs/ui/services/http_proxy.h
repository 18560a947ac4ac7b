#pragma once
// Keeps the agents' proxy slot (net/http.h) equal to the stored settings: the
// start-up calls it right after loading them, and every save calls it again.

#include "model/settings/settings.h"

namespace pivra::http {

void apply_proxy(const settings::AdvancedSettings& advanced);

}  // namespace pivra::http
