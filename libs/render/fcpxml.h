#pragma once
// A timeline for professional editors (FCPXML 1.11): the recording's screen
// movie cut into the project's clips. Only the text; the export job writes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::fcpxml {

// &, <, > and " as entities; everything else, the apostrophe too, unchanged.
std::string xml_escape(std::string_view text);

// `movie_path` is bytes, normally UTF-8. A frame rate below 2 counts as 1.
std::string format_fcpxml(std::string_view movie_path, const std::vector<project::TimelineClip>& clips,
                          std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                          std::uint64_t duration_ms, std::string_view project_name);

}  // namespace pivra::fcpxml
