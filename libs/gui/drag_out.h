#pragma once
// Dragging a saved file out of a window into other applications (file
// managers, chat windows, editors) as a file URI, with a thumbnail under the
// pointer. Call it from a mouse-down or drag handler while the button is
// held; it returns when the drop or cancel is done (Qt runs the drag loop).

#include <QSize>
#include <filesystem>

namespace pivra::gui {

class Window;

enum class FileDragResult : std::uint8_t { Copied, Cancelled, NotStarted };

FileDragResult begin_file_drag(Window& window, const std::filesystem::path& file);

// The thumbnail size for an image of this size: fitted into 128 x 128
// without enlarging; 96 x 96 (the file's icon) when there is no image.
QSize file_drag_thumbnail_size(QSize image);

}  // namespace pivra::gui
