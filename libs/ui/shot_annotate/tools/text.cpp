// The text tool: a click places an empty text box that is then typed into;
// a drag makes no layer.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

const ToolKind kText{.tool = std::uint8_t(AnnotateTool::Text), .key = 't', .memory_key = "text",
                     .remembered = overlay::remember_color | overlay::remember_opacity | overlay::remember_text,
                     .modes = mode_bit(OverlayMode::text)};

}  // namespace pivra::shot_annotate::tools
