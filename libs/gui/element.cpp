#include "gui/element.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gui/paint.h"
#include "gui/text.h"
#include "gui/window.h"

namespace pivra::gui {

float linear(float t) { return t; }
float ease_out_quint(float t) { return 1 - std::pow(1 - t, 5.f); }
float ease_in_out(float t) { return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2; }

AnimationFrame animation_frame(const Animation& a, float p) {
  const float q = std::clamp(p, 0.f, 1.f);
  return {a.from_opacity + (1 - a.from_opacity) * q, {a.from_offset.x * (1 - q), a.from_offset.y * (1 - q)}};
}

namespace {
std::atomic<std::uint64_t> g_focus_ids{1};
}

namespace {
class NodePool {
 public:
  void* take() {
    if (!free_) grow();
    Block* b = free_;
    free_ = b->next;
    return b;
  }
  void give(void* p) {
    auto* b = static_cast<Block*>(p);
    b->next = free_;
    free_ = b;
  }

 private:
  struct Block {
    Block* next;
  };
  static constexpr std::size_t kBlock = (sizeof(Node) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
  static constexpr std::size_t kPerChunk = 128;
  void grow() {
    chunks_.push_back(std::make_unique<std::byte[]>(kBlock * kPerChunk));
    std::byte* base = chunks_.back().get();
    // Hand the blocks out in address order.
    for (std::size_t i = kPerChunk; i-- > 0;) give(base + i * kBlock);
  }
  Block* free_ = nullptr;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
};

NodePool& node_pool() {
  thread_local NodePool pool;
  return pool;
}
}  // namespace

void* Node::operator new(std::size_t size) {
  if (size != sizeof(Node)) return ::operator new(size);
  return node_pool().take();
}

void Node::operator delete(void* p) noexcept {
  if (p) node_pool().give(p);
}

FocusHandle::FocusHandle() : id_(std::make_shared<std::uint64_t>(g_focus_ids++)) {}

Element::Element(NodeKind kind) : node_(std::make_unique<Node>()) { node_->kind = kind; }
Element::~Element() = default;

void Element::add_view(const AnyView& v) {
  auto n = std::make_unique<Node>();
  n->view = v;
  node_->children.push_back(std::move(n));
}

Element AnyView::render(Window& window, App& app) const {
  if (!cell_ || !render_) return Element();
  return render_(cell_, window, app);
}

Element div() { return Element(NodeKind::Div); }

namespace {
// Text, icons and image files all name their content with one string.
Element with_text(NodeKind kind, std::string content) {
  Element e(kind);
  e.node().text = std::move(content);
  return e;
}
}  // namespace

Element text(std::string utf8) { return with_text(NodeKind::Text, std::move(utf8)); }
Element text(std::string utf8, TextHooks hooks) {
  Element e = with_text(NodeKind::Text, std::move(utf8));
  e.node().text_hooks = std::make_unique<TextHooks>(std::move(hooks));
  return e;
}
Element svg(std::string asset_path) { return with_text(NodeKind::Svg, std::move(asset_path)); }
Element img(std::string file_path) { return with_text(NodeKind::Img, std::move(file_path)); }

Element img(std::shared_ptr<const RenderImage> image) {
  Element e(NodeKind::Img);
  e.node().image = std::move(image);
  return e;
}


Element canvas(std::function<void(Bounds, CanvasPainter&)> paint, std::function<void(Bounds, Window&, App&)> prepaint) {
  Element e(NodeKind::Canvas);
  e.node().paint = std::move(paint);
  e.node().prepaint = std::move(prepaint);
  return e;
}

Element uniform_list(std::string id, std::size_t count,
                     std::function<std::vector<Element>(std::size_t, std::size_t, Window&, App&)> render) {
  Element e(NodeKind::UniformList);
  e.node().id = std::move(id);
  e.node().list_count = count;
  e.node().list_render = std::move(render);
  e.node().style.direction = FlexDirection::Column;
  e.node().style.overflow_y = Overflow::Scroll;
  return e;
}

Element deferred(Element e, int priority) {
  e.node().deferred_priority = priority;
  return e;
}

}  // namespace pivra::gui
