// The select and crop tools: they make no layers and remember nothing.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

const ToolKind kSelect{.tool = std::uint8_t(AnnotateTool::Select), .key = 'v'};
const ToolKind kCrop{.tool = std::uint8_t(AnnotateTool::Crop)};

}  // namespace pivra::shot_annotate::tools
