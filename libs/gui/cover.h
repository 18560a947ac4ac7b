#pragma once
// What of a painted node the nodes painted after it leave uncovered, in
// rectangles: where a picture put on the window from outside its paint
// (gui::FramePresenter) shows what the window itself would paint there.

#include <optional>
#include <vector>

#include "gui/geometry.h"

namespace pivra::gui {

struct Node;
class Tree;

// Whether `b` covers no area.
bool is_empty(const Bounds& b);
// The parts of `a` outside `b` (up to four bands), added to `out`.
void subtract(const Bounds& a, const Bounds& b, std::vector<Bounds>& out);
// `pieces` made the parts of themselves outside `b`; `scratch` is reused.
void subtract_from(std::vector<Bounds>& pieces, const Bounds& b, std::vector<Bounds>& scratch);
// The whole pixels inside `b`: a pixel it covers only in part is left out.
Bounds inner_pixels(const Bounds& b);

// What of `node`'s paint (inside the clips above it) none of the nodes
// painted after it reaches (its own children among them), in window
// points. None when rectangles cannot tell: it is not painted, it or an
// ancestor is faded, moved by an animation or clipped to rounded corners, a
// canvas that tells no extent paints in the frame, or too many pieces are left.
std::optional<std::vector<Bounds>> uncovered(const Tree& tree, const Node& node);

}  // namespace pivra::gui
