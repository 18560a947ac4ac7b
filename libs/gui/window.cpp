#include "gui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointingDevice>
#include <QMouseEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/actions.h"
#include "gui/placement.h"
#include "gui/frame_presenter.h"
#include "gui/input_handler.h"
#include "gui/keys.h"
#include "gui/text.h"

namespace pivra::gui {

namespace {
constexpr int kTooltipPriority = 1 << 20;
constexpr int kDragPreviewPriority = kTooltipPriority + 1;

Modifiers modifiers_of(Qt::KeyboardModifiers m) { return modifiers_of_qt(m.toInt()); }

std::optional<MouseButton> button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    case Qt::BackButton: return MouseButton::Back;
    case Qt::ForwardButton: return MouseButton::Forward;
    default: return std::nullopt;
  }
}

std::optional<MouseButton> held_button(Qt::MouseButtons b) {
  for (Qt::MouseButton q : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
    if (b.testFlag(q)) return button_of(q);
  return std::nullopt;
}

Qt::CursorShape cursor_shape(CursorStyle c) {
  switch (c) {
    case CursorStyle::Arrow: return Qt::ArrowCursor;
    case CursorStyle::PointingHand: return Qt::PointingHandCursor;
    case CursorStyle::IBeam: return Qt::IBeamCursor;
    case CursorStyle::Crosshair: return Qt::CrossCursor;
    case CursorStyle::ClosedHand: return Qt::ClosedHandCursor;
    case CursorStyle::OpenHand: return Qt::OpenHandCursor;
    case CursorStyle::ResizeLeftRight: return Qt::SizeHorCursor;
    case CursorStyle::ResizeUpDown: return Qt::SizeVerCursor;
    case CursorStyle::ResizeColumn: return Qt::SplitHCursor;
    case CursorStyle::ResizeRow: return Qt::SplitVCursor;
    case CursorStyle::NotAllowed: return Qt::ForbiddenCursor;
    case CursorStyle::Move: return Qt::SizeAllCursor;
    case CursorStyle::ResizeNwSe: return Qt::SizeFDiagCursor;
    case CursorStyle::ResizeNeSw: return Qt::SizeBDiagCursor;
  }
  return Qt::ArrowCursor;
}

ExternalPaths paths_of(const QMimeData* mime) {
  ExternalPaths out;
  if (!mime || !mime->hasUrls()) return out;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) out.paths.emplace_back(url.toLocalFile().toStdString());
  return out;
}

std::chrono::milliseconds now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void translate_subtree(Node& n, Point d) {
  n.bounds.origin = n.bounds.origin + d;
  if (n.text_layout) n.text_layout->origin = n.text_layout->origin + d;
  for (auto& c : n.children) translate_subtree(*c, d);
}
}  // namespace

std::vector<DisplayInfo> displays() {
  std::vector<DisplayInfo> out;
  QScreen* primary = QGuiApplication::primaryScreen();
  const auto screens = QGuiApplication::screens();
  for (qsizetype i = 0; i < screens.size(); ++i) {
    QScreen* s = screens[i];
    QRect g = s->geometry();
    out.push_back({static_cast<std::size_t>(i), s->name().toStdString(),
                   {{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}},
                   static_cast<float>(s->devicePixelRatio()), s == primary});
  }
  return out;
}

std::optional<OpenWindowError> detail::can_open_window() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return OpenWindowError{"no application to open a window in"};
  if (!QGuiApplication::primaryScreen()) return OpenWindowError{"no display to open a window on"};
  return std::nullopt;
}

int ClickCounter::press(MouseButton button, Point at, std::chrono::milliseconds time) {
  bool same = button_ == button && time - time_ <= interval_ && std::abs(at.x - at_.x) <= distance_ &&
              std::abs(at.y - at_.y) <= distance_;
  count_ = same ? count_ + 1 : 1;
  button_ = button;
  at_ = at;
  time_ = time;
  return count_;
}

// The Qt side: paints the frame and turns Qt events into ours.
class Window::Widget final : public QWidget {
 public:
  Widget(Window& owner, const WindowOptions& o)
      : QWidget(nullptr, flags(o)),
        owner_(owner),
        clicks_(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()), 4) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QString::fromStdString(o.title));
    if (!o.role.empty()) setWindowRole(QString::fromStdString(o.role));
    if (o.transparent) {
      setAttribute(Qt::WA_TranslucentBackground);
      setAttribute(Qt::WA_NoSystemBackground);
    }
    if (!o.focus) setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent, !o.transparent);
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    if (o.display && *o.display < static_cast<std::size_t>(screens.size())) screen = screens[qsizetype(*o.display)];
    const auto bounds_of = [](QRect r) {
      return Bounds{{float(r.x()), float(r.y())}, {float(r.width()), float(r.height())}};
    };
    const Bounds display = screen ? bounds_of(screen->geometry()) : Bounds{{0, 0}, {1920, 1080}};
    const Bounds frame = first_frame(o, display, screen ? screen_work_area(*screen) : display);
    QSize size(std::max(1, int(std::lround(frame.size.width))), std::max(1, int(std::lround(frame.size.height))));
    if (o.resizable) {
      resize(size);
      // A minimum past the work area would undo the fit. A Wayland
      // compositor that tiles gives the window its tile whatever minimum it
      // asks for, and Qt would draw it at the minimum regardless, its far
      // side cut off: there the window takes the size it is given.
      if (o.min_size && QGuiApplication::platformName() != QLatin1String("wayland"))
        setMinimumSize(std::min(int(std::lround(o.min_size->width)), size.width()),
                       std::min(int(std::lround(o.min_size->height)), size.height()));
    } else {
      setFixedSize(size);
    }
    move(int(std::lround(frame.origin.x)), int(std::lround(frame.origin.y)));
    movable_ = o.movable;
  }

  static Qt::WindowFlags flags(const WindowOptions& o) {
    Qt::WindowFlags f = Qt::Window;
    if (o.kind == WindowKind::PopUp) f = Qt::Tool | Qt::WindowStaysOnTopHint;
    if (o.kind == WindowKind::Overlay) f = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint;
    if (!o.decorated) f |= Qt::FramelessWindowHint;
    if (!o.focus) f |= Qt::WindowDoesNotAcceptFocus;
    // Only a decorated window names its buttons: Qt drops the frameless hint
    // of a window that asks for a close button (overlays are frameless too).
    if (!(f & Qt::FramelessWindowHint) && (!o.minimizable || !o.resizable)) {
      f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
      if (o.minimizable) f |= Qt::WindowMinimizeButtonHint;
      if (o.resizable) f |= Qt::WindowMaximizeButtonHint;
    }
    return f;
  }

  bool movable_ = true;

  // What the frames built since the last paint changed: asked of Qt to
  // repaint (and to present) and nothing more.
  void add_damage(const QRegion& region) {
    if (region.isEmpty()) return;
    pending_ += region;
    if (!painting_ && isVisible()) update(region);
  }
  QRect last_painted;
  // Paints what the frames built since the last paint changed, now: the
  // posted build's frame reaches the screen in the same turn of the loop,
  // not one turn later with Qt's (low-priority) update request.
  void paint_pending_now() {
    if (!painting_ && isVisible() && !pending_.isEmpty()) repaint(pending_);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++owner_.frames_painted_;
    painting_ = true;
    owner_.draw();
    painting_ = false;
    // Qt clips the painter to the event's region: the damage asked for and
    // whatever the window system exposed.
    const QRegion region = e->region();
    QPainter p(this);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
      // A backing store with alpha comes cleared inside the region already
      // (Qt clears it before the paint): clearing it again would cost a
      // second pass over every repainted pixel.
      const auto* target = p.paintEngine() ? dynamic_cast<const QImage*>(p.paintEngine()->paintDevice()) : nullptr;
      if (!target || !target->hasAlphaChannel()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
    } else {
      p.fillRect(rect(), palette().window());
    }
    owner_.resources_.device_scale = static_cast<float>(devicePixelRatioF());
    hold_presenter(region);
    owner_.tree_.paint(p, owner_.resources_, region);
    last_painted = region.boundingRect();
    pending_ -= region;
    // A frame built during this paint that changed more than it covers.
    if (!pending_.isEmpty()) update(pending_);
  }
  void resizeEvent(QResizeEvent*) override { owner_.refresh(); }
  void mousePressEvent(QMouseEvent* e) override {
    auto b = button_of(e->button());
    if (!b) return;
    Point at{float(e->position().x()), float(e->position().y())};
    int count = clicks_.press(*b, at, now_ms());
    last_count_ = count;
    owner_.dispatch_mouse_down({*b, at, count, modifiers_of(e->modifiers())});
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    auto b = button_of(e->button());
    if (!b) return;
    owner_.dispatch_mouse_up({*b, {float(e->position().x()), float(e->position().y())}, last_count_,
                              modifiers_of(e->modifiers())});
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!e->buttons().testFlag(Qt::LeftButton) && owner_.drag_) owner_.dispatch_release_lost();
    owner_.dispatch_mouse_move(
        {{float(e->position().x()), float(e->position().y())}, held_button(e->buttons()), modifiers_of(e->modifiers())});
  }
  void leaveEvent(QEvent*) override { owner_.dispatch_mouse_leave(); }
  void wheelEvent(QWheelEvent* e) override {
    // A wheel goes by its notches: the pixel delta an X11 driver adds to a
    // mouse's notch is its own unit (libinput's is 15, a third of ours), so
    // only what scrolls smoothly (a touchpad, a turn with a scroll phase)
    // goes by its pixels.
    const QPointingDevice* device = e->pointingDevice();
    const bool smooth = e->phase() != Qt::NoScrollPhase ||
                        (device && (device->type() == QInputDevice::DeviceType::TouchPad ||
                                    device->type() == QInputDevice::DeviceType::TouchScreen));
    const bool notches = !((smooth || e->angleDelta().isNull()) && !e->pixelDelta().isNull());
    const QPointF d = notches ? QPointF(e->angleDelta()) / 120.0 * kWheelNotchPx : QPointF(e->pixelDelta());
    owner_.dispatch_scroll({{float(e->position().x()), float(e->position().y())},
                            {float(d.x()), float(d.y())},
                            modifiers_of(e->modifiers()),
                            notches});
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The X server sends a held key's repeat as a release and a press at
    // the same moment; Qt tells it by finding the press queued behind the
    // release, which a busy machine has not delivered yet. The press at the
    // moment of that key's release is the repeat Qt could not see.
    const bool unseen_repeat = !e->isAutoRepeat() && released_ && released_->key == e->key() &&
                               released_->at != 0 && released_->at == e->timestamp();
    released_.reset();
    KeyDownEvent pressed = key_down_event(*e);
    if (unseen_repeat) {
      // Held on: the key is not let go, and this is its repeat.
      if (std::find(owner_.keys_held_.begin(), owner_.keys_held_.end(), pressed.key) == owner_.keys_held_.end())
        owner_.keys_held_.push_back(pressed.key);
      pressed.is_repeat = true;
    }
    owner_.dispatch_key_down(pressed);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (e->isAutoRepeat()) return;
    released_ = Released{e->key(), e->timestamp()};
    owner_.dispatch_key_up({key_name(*e), modifiers_of(e->modifiers())});
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    if (!closing_) owner_.dispatch_keyboard_lost();
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab reaches our key handling
  void inputMethodEvent(QInputMethodEvent* e) override { detail::deliver_input_method_event(owner_, *e); }
  QVariant inputMethodQuery(Qt::InputMethodQuery q) const override {
    QVariant out;
    detail::answer_input_method_query(owner_, q, &out);
    return out;
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    auto paths = external_paths(*e);
    if (!paths.paths.empty()) e->setAccepted(owner_.dispatch_file_drag(pos_of(*e), paths));
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    auto paths = external_paths(*e);
    e->setAccepted(!paths.paths.empty() && owner_.dispatch_file_drag(pos_of(*e), paths));
  }
  void dropEvent(QDropEvent* e) override {
    auto paths = external_paths(*e);
    if (!paths.paths.empty() && owner_.dispatch_file_drop(pos_of(*e), paths)) e->acceptProposedAction();
  }
  void closeEvent(QCloseEvent* e) override {
    if (closing_) return;
    e->ignore();
    owner_.request_close();
  }

 public:
  bool closing_ = false;

  // The presenter puts its pictures into rectangles of the window past the
  // window's paints, so the pixels Qt keeps for them are those of the last
  // paint there, an older picture: an expose there is repainted (with the
  // picture last put), not answered with the kept pixels.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Expose && watched == windowHandle() && owner_.presenter_)
      if (const auto place = owner_.presenter_->placed()) update(presented_region(*place));
    return false;
  }

 private:
  // A paint that reaches the presenter's rectangles draws the picture last
  // put there: nothing is put from now until the paint has gone to the
  // window system (Qt sends it once the paint returns), or it would land
  // over a newer picture.
  void hold_presenter(const QRegion& region) {
    const std::shared_ptr<FramePresenter>& presenter = owner_.presenter_;
    if (!presenter || presenter_held_) return;
    const auto place = presenter->placed();
    if (!place || !region.intersects(presented_region(*place))) return;
    presenter->hold();
    presenter_held_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, presenter] {
          presenter_held_ = false;
          presenter->release();
        },
        Qt::QueuedConnection);
  }

  QRegion pending_;
  bool painting_ = false;
  bool presenter_held_ = false;
  // Files dragged out of our own windows are not taken back in.
  static ExternalPaths external_paths(const QDropEvent& e) { return e.source() ? ExternalPaths{} : paths_of(e.mimeData()); }
  static Point pos_of(const QDropEvent& e) { return {float(e.position().x()), float(e.position().y())}; }
  Window& owner_;
  // The last key let go and when (the X server's time), while no press came after it.
  struct Released {
    int key = 0;
    std::uint64_t at = 0;
  };
  std::optional<Released> released_;
  ClickCounter clicks_;
  int last_count_ = 1;
};

Window::Window(App& app, const WindowOptions& options)
    : app_(app), widget_(std::make_unique<Widget>(*this, options)) {}

Window::~Window() {
  *alive_ = false;
  for (auto& fn : closed_) fn(app_);
  if (widget_) {
    widget_->closing_ = true;
    widget_->hide();
  }
  // The tree holds closures over views; drop it before the root view.
  tree_ = Tree();
}

void Window::refresh() {
  dirty_ = true;
  if (!build_posted_ && widget_ && widget_->isVisible()) {
    // The frame is built on the next turn of the loop (after the events
    // already queued), then only what it changed is repainted.
    build_posted_ = true;
    QMetaObject::invokeMethod(
        widget_.get(),
        [this] {
          build_posted_ = false;
          if (draw()) widget_->paint_pending_now();
        },
        Qt::QueuedConnection);
  }
}

Bounds Window::last_repaint() const {
  const QRect r = widget_->last_painted;
  return {{float(r.x()), float(r.y())}, {float(r.width()), float(r.height())}};
}

void Window::release_image(const std::string& path) {
  resources_.release_image(path);
  repaint_all_ = true;
  refresh();
}

void Window::entity_notified(EntityId id) {
  if (id == root_.id()) {
    refresh();
  } else if (std::find(tree_.views().begin(), tree_.views().end(), id) != tree_.views().end()) {
    ++foreign_changes_;
    refresh();
  }
}

std::uint64_t Window::build_signature() const {
  std::uint64_t h = 14695981039346656037ull;
  const auto add = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  // Sets of identities, in any order.
  const auto add_keys = [&](const auto& keys) {
    std::uint64_t sum = 0;
    for (const auto& [key, _] : keys) sum += (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull;
    add(keys.size());
    add(sum);
  };
  add_keys(state_.all<Hovered>());
  add_keys(state_.all<Pressed>());
  add(has_active_drag() ? std::hash<std::type_index>{}(drag_->type) : 0);
  add(focused_ ? focused_->id() : 0);
  const Size view = viewport_size();
  add(paint_key_of(view.width, view.height, float(widget_->devicePixelRatioF())));
  add(is_active());
  add(foreign_changes_);
  return h;
}

Node* Window::keepable(const std::string& id, std::uint64_t inputs) {
  const auto it = kept_.find(id);
  if (it == kept_.end()) return nullptr;
  Node* old = it->second;
  kept_.erase(it);  // one stand-in per subtree
  if (old->kept_inputs != inputs || !old->parent) return nullptr;
  return old;
}

Element Window::stand_in(const std::string& id, std::uint64_t inputs, Node* old) {
  ++keep_counts_[id].kept;
  Element e = div().id(id);
  e.node().kept_inputs = inputs;
  e.node().kept_from = old;
  return e;
}

void Window::mark_kept(Element& e, const std::string& id, std::uint64_t inputs) {
  ++keep_counts_[id].built;
  if (e.node().id.empty()) e.node().id = id;
  e.node().kept_inputs = inputs;
}

Window::KeepCount Window::keep_count(const std::string& id) const {
  const auto it = keep_counts_.find(id);
  return it == keep_counts_.end() ? KeepCount{} : it->second;
}

namespace {
FrameInspector& frame_inspector() {
  static FrameInspector inspector;
  return inspector;
}
}  // namespace

void set_frame_inspector(FrameInspector inspector) { frame_inspector() = std::move(inspector); }

bool Window::draw() {
  if (!dirty_ || updating_ || !root_) return false;
  dirty_ = false;
  UpdateScope scope(*this);
  app_.begin_update();
  state_.now = std::chrono::steady_clock::now();
  state_.drag_type = has_active_drag() ? std::optional<std::type_index>(drag_->type) : std::nullopt;
  input_handler_.reset();
  // The subtrees this build may keep: none when the window's own inputs
  // changed, or a whole repaint is due.
  const std::uint64_t signature = build_signature();
  kept_.clear();
  if (signature == built_under_ && !repaint_all_)
    for (Node* n : tree_.kept())
      if (n->kept_inputs) kept_.emplace(n->id, n);
  Element root = root_.render(*this, app_);
  kept_.clear();
  Size view = viewport_size();
  if (tooltip_view_) {
    root.child(deferred(div().absolute().left(mouse_.x).top(mouse_.y + 18).child(tooltip_view_), kTooltipPriority)
                   .id("__tooltip"));
  }
  if (has_active_drag() && drag_->preview_view) {
    root.child(deferred(div().absolute().left(mouse_.x).top(mouse_.y).child(drag_->preview_view), kDragPreviewPriority)
                   .id("__drag"));
  }
  Tree next = Tree::build(std::move(root), view, &state_, this, &app_, &tree_);
  // Keep the tooltip inside the window.
  if (Node* tip = next.find_mut("__tooltip")) {
    Point d;
    if (tip->bounds.right() > view.width) d.x = std::max(0.f, view.width - tip->bounds.size.width) - tip->bounds.left();
    if (tip->bounds.bottom() > view.height) d.y = mouse_.y - 4 - tip->bounds.size.height - tip->bounds.top();
    if (d.x != 0 || d.y != 0) {
      translate_subtree(*tip, d);
      next.refresh_paint_extents();
    }
  }
  // What the new frame changed on the window: another size or pixel density
  // (or an image file read anew) repaints it all.
  const float scale = float(widget_->devicePixelRatioF());
  // Compared only when it can matter: a resize drag repaints every frame whole.
  Damage damage;
  if (repaint_all_ || view != painted_viewport_ || scale != painted_scale_) {
    damage.full = true;
  } else {
    damage = next.damage_since(tree_);
  }
  repaint_all_ = false;
  painted_viewport_ = view;
  painted_scale_ = scale;
  tree_ = std::move(next);
  built_under_ = signature;
  const QRegion damaged = damage_region(damage, view);
  ++damage_stats_.frames;
  if (damage.full) ++damage_stats_.whole;
  double area = 0;
  for (const QRect& r : damaged) area += double(r.width()) * r.height();
  damage_stats_.window_share += area / std::max(double(std::ceil(view.width)) * std::ceil(view.height), 1.0);
  last_damage_ = std::move(damage);
  widget_->add_damage(damaged);
  register_listeners();
  hits_ = tree_.hit_test(mouse_);
  app_.end_update();
  if (const FrameInspector& inspect = frame_inspector()) inspect(*this, tree_);
  if (tree_.animating()) {
    std::weak_ptr<bool> alive = alive_;
    app_.foreground().post_after(std::chrono::milliseconds(16), [this, alive] {
      if (alive.lock() && *alive.lock()) refresh();
    });
  }
  return true;
}

void Window::register_listeners() {
  down_listeners_.clear();
  up_listeners_.clear();
  move_listeners_.clear();
  key_listeners_.clear();
  for (Node* n : tree_.paint_order()) {
    if (n->kind == NodeKind::Canvas && n->prepaint) n->prepaint(n->bounds, *this, app_);
    if (n->text_hooks && n->text_hooks->prepaint && n->text_layout)
      n->text_hooks->prepaint(TextFrame{n->text_layout, n->bounds, n->key}, *this, app_);
    if (!n->on) continue;
    for (auto& l : n->on->mouse_down) {
      down_listeners_.push_back([this, n, &l](const MouseDownEvent& e, DispatchPhase phase, Window& w, App& a) {
        if (phase != l.phase || (l.button && *l.button != e.button) || hovered(n) == l.outside) return;
        l.fn(e, w, a);
      });
    }
    for (auto& l : n->on->mouse_up) {
      up_listeners_.push_back([this, n, &l](const MouseUpEvent& e, DispatchPhase phase, Window& w, App& a) {
        if (phase != l.phase || (l.button && *l.button != e.button) || hovered(n) == l.outside) return;
        l.fn(e, w, a);
      });
    }
    for (auto& l : n->on->mouse_move) {
      move_listeners_.push_back([this, n, &l](const MouseMoveEvent& e, DispatchPhase phase, Window& w, App& a) {
        if (phase == l.phase && hovered(n) != l.outside) l.fn(e, w, a);
      });
    }
  }
}

QImage Window::grab() {
  draw();
  QSize size = widget_->size() * widget_->devicePixelRatioF();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(widget_->devicePixelRatioF());
  image.fill(Qt::transparent);
  QPainter p(&image);
  tree_.paint(p, resources_);
  return image;
}

Size Window::viewport_size() const { return {float(widget_->width()), float(widget_->height())}; }

void Window::resize(Size size) {
  widget_->resize(int(std::lround(size.width)), int(std::lround(size.height)));
  refresh();
}

void Window::resize_to_content(Size size) {
  const int width = std::max(1, int(std::lround(size.width))), height = std::max(1, int(std::lround(size.height)));
  if (widget_->minimumSize() == widget_->maximumSize()) widget_->setFixedSize(width, height);
  else widget_->resize(width, height);
  refresh();
}

void Window::activate() {
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
}
bool Window::is_active() const { return widget_->isActiveWindow(); }
bool Window::exposed() const {
  QWindow* w = widget_->windowHandle();
  return widget_->isVisible() && w && w->isExposed() && frames_painted_ > 0;
}
void Window::show() {
  widget_->show();
  refresh();
}
void Window::hide_native() {
  if (widget_) widget_->hide();
}
void Window::close() { app_.close_window(*this); }
void Window::set_title(const std::string& title) { widget_->setWindowTitle(QString::fromStdString(title)); }
std::string Window::title() const { return widget_->windowTitle().toStdString(); }
std::string Window::role() const { return widget_->windowRole().toStdString(); }
std::uint64_t Window::native_window_id() const {
  if (QGuiApplication::platformName() != "xcb") return 0;
  return static_cast<std::uint64_t>(widget_->winId());
}
std::shared_ptr<FramePresenter> Window::frame_presenter() {
  if (!presenter_asked_ && exposed()) {
    presenter_asked_ = true;
    if (FramePresenters* presenters = frame_presenters(app_)) presenter_ = presenters->open(*this);
    if (presenter_) widget_->windowHandle()->installEventFilter(widget_.get());
  }
  return presenter_;
}
Bounds Window::native_bounds() const {
  QRect g = widget_->geometry();
  return {{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}};
}
bool Window::maximized() const { return widget_->isMaximized(); }
void Window::set_maximized(bool on) {
  const Qt::WindowStates state = widget_->windowState();
  widget_->setWindowState(on ? state | Qt::WindowMaximized : state & ~Qt::WindowMaximized);
}
Size Window::normal_size() const {
  const QRect g = widget_->isMaximized() && widget_->normalGeometry().isValid() ? widget_->normalGeometry() : widget_->geometry();
  return {float(g.width()), float(g.height())};
}
void Window::move_to(Point p) { widget_->move(int(std::lround(p.x)), int(std::lround(p.y))); }
void Window::start_window_move() {
  if (QWindow* w = widget_->windowHandle()) w->startSystemMove();
}

bool Window::request_close() {
  if (should_close_ && !should_close_(*this, app_)) return false;
  close();
  return true;
}

std::vector<std::string> Window::element_ids_at(Point p) const {
  std::vector<std::string> out;
  for (Node* n : tree_.hit_test(p))
    if (!n->id.empty()) out.push_back(n->id);
  return out;
}

bool Window::is_hovered(std::string_view id) const {
  return std::any_of(hits_.begin(), hits_.end(), [&](Node* n) { return n->id == id; });
}

bool Window::is_hit(ElementKey key) const {
  return std::any_of(hits_.begin(), hits_.end(), [&](Node* n) { return n->key == key; });
}

bool Window::hovered(const Node* n) const { return std::find(hits_.begin(), hits_.end(), n) != hits_.end(); }

void Window::on_mouse_down(std::function<void(const MouseDownEvent&, DispatchPhase, Window&, App&)> fn) {
  down_listeners_.push_back(std::move(fn));
}
void Window::on_mouse_up(std::function<void(const MouseUpEvent&, DispatchPhase, Window&, App&)> fn) {
  up_listeners_.push_back(std::move(fn));
}
void Window::on_mouse_move(std::function<void(const MouseMoveEvent&, DispatchPhase, Window&, App&)> fn) {
  move_listeners_.push_back(std::move(fn));
}
void Window::on_key_down(std::function<void(const KeyDownEvent&, DispatchPhase, Window&, App&)> fn) {
  key_listeners_.push_back(std::move(fn));
}

Node* Window::node_by_key(std::uint64_t key) const {
  for (Node* n : tree_.paint_order())
    if (n->key == key) return n;
  return nullptr;
}

template <class E>
void Window::dispatch_mouse(const std::vector<FrameListener<E>>& listeners, const E& e) {
  // Listeners may cause a new frame; walk a copy.
  auto list = listeners;
  for (std::size_t i = 0; i < list.size() && !propagation_stopped_; ++i) list[i](e, DispatchPhase::Capture, *this, app_);
  for (std::size_t i = list.size(); i-- > 0 && !propagation_stopped_;) list[i](e, DispatchPhase::Bubble, *this, app_);
}

// Every input event: the frame is current, the window counts as in its own
// update, effects flush when the body returns, and a changed frame is asked for.
template <class F>
void Window::in_event(F&& body) {
  draw();
  {
    UpdateScope scope(*this);
    app_.update([&](App&) { body(); });
  }
  propagation_stopped_ = false;
  if (dirty_) refresh();
}

Node* Window::focus_target() const {
  if (focused_)
    for (Node* n : tree_.paint_order())
      if (n->on && n->on->focus && *n->on->focus == *focused_) return n;
  return const_cast<Node*>(tree_.root());
}

void Window::dispatch_mouse_down(const MouseDownEvent& e) {
  in_event([&] {
    mouse_ = e.position;
    hits_ = tree_.hit_test(e.position);
    tooltip_generation_++;
    if (tooltip_view_) {
      tooltip_view_ = {};
      dirty_ = true;
    }
    dispatch_mouse(down_listeners_, e);
    bool stopped = propagation_stopped_;
    click_keys_.clear();
    pending_click_.reset();
    for (Node* n : hits_) {
      if (!n->on) continue;
      if (!stopped && !n->on->click.empty()) click_keys_.push_back(n->key);
      if (n->on->active_style && state_.all<Pressed>().empty()) {
        state_.get<Pressed>(n->key);
        dirty_ = true;
      }
    }
    if (!click_keys_.empty()) pending_click_ = e;
    if (e.button == MouseButton::Left && !stopped) {
      for (Node* n : hits_) {
        if (n->on && n->on->drag) {
          DragState d;
          d.source = n->key;
          d.type = n->on->drag->type;
          d.payload = n->on->drag->payload;
          d.preview = n->on->drag->preview;
          d.start = e.position;
          drag_ = std::move(d);
          break;
        }
      }
      for (Node* n : hits_) {
        if (n->on && n->on->focus) {
          focus(*n->on->focus);
          break;
        }
      }
    }
  });
}

void Window::dispatch_mouse_up(const MouseUpEvent& e) {
  in_event([&] {
    mouse_ = e.position;
    hits_ = tree_.hit_test(e.position);
    dispatch_mouse(up_listeners_, e);
    if (has_active_drag()) {
      DragState d = std::move(*drag_);
      drag_.reset();
      for (Node* n : hits_) {
        if (!n->on) continue;
        auto it = std::find_if(n->on->drop.begin(), n->on->drop.end(), [&](auto& drop) { return drop.type == d.type; });
        if (it != n->on->drop.end()) {
          it->fn(d.payload.get(), *this, app_);
          break;
        }
      }
      tell_drag_ended(d.type);
      dirty_ = true;
    } else if (pending_click_ && pending_click_->button == e.button && !propagation_stopped_) {
      ClickEvent click{*pending_click_, e};
      // Every handler is taken before the first runs: one may open a dialog
      // over the window (its leave event reads the hits anew) or redraw the
      // tree, and the nodes under the pointer are then gone.
      std::vector<std::vector<Listener<ClickEvent>>> handlers;
      for (Node* n : hits_)
        if (n->on && std::find(click_keys_.begin(), click_keys_.end(), n->key) != click_keys_.end())
          handlers.push_back(n->on->click);
      for (auto& of_node : handlers) {
        if (propagation_stopped_) break;
        for (auto& fn : of_node) fn(click, *this, app_);
      }
    }
    drag_.reset();
    pending_click_.reset();
    click_keys_.clear();
    if (!state_.all<Pressed>().empty()) {
      state_.clear<Pressed>();
      dirty_ = true;
    }
  });
}

void Window::update_hover(Point p) {
  mouse_ = p;
  hits_ = tree_.hit_test(p);
  std::unordered_set<ElementKey> now;
  for (Node* n : hits_) now.insert(n->key);
  // Tooltip: the topmost element that has one, and the part of it under the pointer.
  const auto follow_tooltip = [&] {
    Node* tip = nullptr;
    for (Node* n : hits_) {
      if (n->on && n->on->tooltip) {
        tip = n;
        break;
      }
    }
    std::uint64_t key = tip ? tip->key : 0;
    if (tip && tip->on->tooltip_part) key ^= (tip->on->tooltip_part(p) + 1) * 0x9E3779B97F4A7C15ull;
    if (key == tooltip_key_) return;
    tooltip_key_ = key;
    if (tooltip_view_) {
      tooltip_view_ = {};
      dirty_ = true;
    }
    schedule_tooltip(tip);
  };
  const auto& hovered = state_.all<Hovered>();
  if (now.size() == hovered.size() && std::all_of(now.begin(), now.end(), [&](ElementKey k) { return hovered.contains(k); })) {
    follow_tooltip();
    return;
  }
  for (Node* n : tree_.paint_order()) {
    if (!n->on) continue;
    bool was = hovered.contains(n->key), is = now.contains(n->key);
    if (was == is) continue;
    if (n->on->hover) n->on->hover(is, *this, app_);
    if (n->on->hover_style || !n->on->drag_over.empty() || n->on->tooltip) dirty_ = true;
  }
  state_.clear<Hovered>();
  for (ElementKey k : now) state_.get<Hovered>(k);
  // Cursor: the topmost element that sets one.
  Qt::CursorShape shape = Qt::ArrowCursor;
  for (Node* n : hits_) {
    if (n->style.cursor) {
      shape = cursor_shape(*n->style.cursor);
      break;
    }
  }
  if (widget_->cursor().shape() != shape) widget_->setCursor(shape);
  follow_tooltip();
}

void Window::schedule_tooltip(Node* target) {
  std::uint64_t generation = ++tooltip_generation_;
  if (!target) return;
  std::uint64_t key = target->key;
  std::weak_ptr<bool> alive = alive_;
  app_.foreground().post_after(tooltip_delay_, [this, alive, generation, key] {
    auto a = alive.lock();
    if (!a || !*a || generation != tooltip_generation_ || updating_) return;
    Node* n = node_by_key(key);
    if (!n || !n->on || !n->on->tooltip) return;
    auto build = n->on->tooltip;
    app_.update([&](App& app) { tooltip_view_ = build(*this, app); });
    refresh();
  });
}

void Window::dispatch_mouse_move(const MouseMoveEvent& e) {
  in_event([&] {
    update_hover(e.position);
    if (drag_ && !drag_->active && e.pressed_button == MouseButton::Left) {
      Point d = e.position - drag_->start;
      if (std::hypot(d.x, d.y) >= kDragThreshold) {
        drag_->active = true;
        if (drag_->preview) drag_->preview_view = drag_->preview(drag_->payload.get(), e.position, *this, app_);
        pending_click_.reset();
        click_keys_.clear();
        tooltip_generation_++;
        tooltip_view_ = {};
      }
    }
    if (has_active_drag()) {
      dirty_ = true;
      auto order = tree_.paint_order();
      for (Node* n : order) {
        if (!n->on) continue;
        for (auto& dm : n->on->drag_move)
          if (dm.type == drag_->type) dm.fn(drag_->payload.get(), e.position, n->bounds, *this, app_);
      }
    }
    dispatch_mouse(move_listeners_, e);
  });
}

void Window::dispatch_mouse_leave() {
  in_event([&] { update_hover({-1e6f, -1e6f}); });
}

void Window::dispatch_scroll(const ScrollWheelEvent& e) {
  in_event([&] {
    update_hover(e.position);
    for (Node* n : hits_) {
      if (propagation_stopped_) break;
      if (!n->on) continue;
      auto handlers = n->on->scroll_wheel;
      for (auto& fn : handlers) fn(e, *this, app_);
    }
    if (propagation_stopped_) return;
    // A wheel turned only up or down, over nothing that scrolls up and down,
    // moves what scrolls sideways: a mouse with one wheel reaches the end of
    // a bar wider than the window (a toolbar on a small screen).
    const bool sideways_only =
        e.delta.x == 0 && e.delta.y != 0 &&
        std::none_of(hits_.begin(), hits_.end(), [](const Node* n) { return n->style.overflow_y == Overflow::Scroll; });
    const Point delta = sideways_only ? Point{e.delta.y, 0} : e.delta;
    // The innermost scroll container with room on an axis takes that axis.
    bool took_x = delta.x == 0, took_y = delta.y == 0;
    for (Node* n : hits_) {
      const Style& s = n->style;
      bool sx = s.overflow_x == Overflow::Scroll, sy = s.overflow_y == Overflow::Scroll;
      if (!sx && !sy) continue;
      Point& offset = state_.get<ScrollOffset>(n->key).offset;
      if (n->scroll) offset = n->scroll->offset();
      Size view = n->bounds.size;
      Point max{std::max(0.f, n->content_size.width - view.width), std::max(0.f, n->content_size.height - view.height)};
      Point before = offset;
      if (sx && !took_x && max.x > 0) {
        offset.x = std::clamp(offset.x - delta.x, 0.f, max.x);
        took_x = offset.x != before.x || took_x;
      }
      if (sy && !took_y && max.y > 0) {
        offset.y = std::clamp(offset.y - delta.y, 0.f, max.y);
        took_y = offset.y != before.y || took_y;
      }
      if (offset != before) {
        if (n->scroll) n->scroll->set_offset(offset);
        dirty_ = true;
        // What the tip named has moved away from the pointer: it closes (and
        // the next move over an element schedules its own).
        tooltip_generation_++;
        tooltip_key_ = 0;
        tooltip_view_ = {};
      }
      if (took_x && took_y) break;
    }
  });
}

void Window::focus(const FocusHandle& h) {
  if (focused_ && *focused_ == h) return;
  focused_ = h;
  dirty_ = true;
  if (!updating_) refresh();
}

void Window::blur() {
  if (!focused_) return;
  focused_.reset();
  refresh();
}

void Window::focus_next(bool backwards) {
  std::vector<std::pair<int, Node*>> order;
  for (Node* n : tree_.paint_order())
    if (n->on && n->on->focus && n->style.visible) order.emplace_back(n->on->tab_index.value_or(0), n);
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::size_t at = order.size();
  for (std::size_t i = 0; i < order.size(); ++i)
    if (focused_ && *order[i].second->on->focus == *focused_) at = i;
  std::size_t next = at == order.size() ? (backwards ? order.size() - 1 : 0)
                                        : (backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size());
  focus(*order[next].second->on->focus);
}

void Window::dispatch_key_down(const KeyDownEvent& pressed) {
  // A repeat of a key not held here is its press here: it went down before
  // the window had the keyboard, or it was let go while another window had
  // it (Qt reads X's next press of that key as a repeat then).
  KeyDownEvent e = pressed;
  if (std::find(keys_held_.begin(), keys_held_.end(), e.key) == keys_held_.end()) {
    keys_held_.push_back(e.key);
    e.is_repeat = false;
  }
  in_event([&] {
    // The focus path: from the root to the focused element.
    std::vector<Node*> path;
    for (Node* n = focus_target(); n; n = n->parent) path.push_back(n);
    std::reverse(path.begin(), path.end());
    auto window_listeners = key_listeners_;
    for (auto& fn : window_listeners) {
      if (propagation_stopped_) break;
      fn(e, DispatchPhase::Capture, *this, app_);
    }
    for (Node* n : path) {
      if (propagation_stopped_) break;
      if (!n->on) continue;
      auto ls = n->on->key_down;
      for (auto& l : ls)
        if (l.phase == DispatchPhase::Capture && !propagation_stopped_) l.fn(e, *this, app_);
    }
    for (auto it = path.rbegin(); it != path.rend() && !propagation_stopped_; ++it) {
      if (!(*it)->on) continue;
      auto ls = (*it)->on->key_down;
      for (auto& l : ls)
        if (l.phase == DispatchPhase::Bubble && !propagation_stopped_) l.fn(e, *this, app_);
    }
    for (auto& fn : window_listeners) {
      if (propagation_stopped_) break;
      fn(e, DispatchPhase::Bubble, *this, app_);
    }
    // Then the key bindings, then the input method.
    if (!propagation_stopped_) propagation_stopped_ = detail::dispatch_key_binding(*this, app_, path, e);
    if (!propagation_stopped_) propagation_stopped_ = detail::offer_key_text(*this, e);
    // Then the keys every window answers alike, where its view installed them.
    if (!propagation_stopped_) propagation_stopped_ = answer_window_key(e);
    if (!propagation_stopped_ && e.key == "tab" && !e.modifiers.control && !e.modifiers.alt)
      focus_next(e.modifiers.shift);
  });
}

void Window::dispatch_key_up(const KeyUpEvent& e) {
  std::erase(keys_held_, e.key);
  in_event([&] {
    for (Node* n = focus_target(); n && !propagation_stopped_; n = n->parent) {
      if (!n->on) continue;
      auto ls = n->on->key_up;
      for (auto& fn : ls) fn(e, *this, app_);
    }
  });
}

void Window::dispatch_keyboard_lost() {
  // Each let go as its own release would be: a listener may ask for a redraw.
  for (std::string& key : std::exchange(keys_held_, {})) dispatch_key_up({std::move(key), {}});
}

void Window::dispatch_release_lost() {
  if (!drag_) return;
  in_event([&] {
    const DragState d = std::exchange(drag_, std::nullopt).value();
    pending_click_.reset();
    click_keys_.clear();
    state_.clear<Pressed>();
    if (d.active) tell_drag_ended(d.type);
    dirty_ = true;
  });
}

bool Window::dispatch_file_drag(Point at, const ExternalPaths& paths) {
  draw();
  for (Node* n : tree_.hit_test(at))
    if (n->on && n->on->file_drop) return !n->on->can_drop || n->on->can_drop(paths);
  return false;
}

bool Window::dispatch_file_drop(Point at, const ExternalPaths& paths) {
  bool taken = false;
  in_event([&] {
    for (Node* n : tree_.hit_test(at)) {
      if (!n->on || !n->on->file_drop) continue;
      if (n->on->can_drop && !n->on->can_drop(paths)) return;
      auto fn = n->on->file_drop;
      fn(paths, *this, app_);
      taken = true;
      return;
    }
  });
  return taken;
}

void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler) {
  // Handlers come anew each frame; the input method hears only of a new owner.
  bool moved = !input_focus_ || !(*input_focus_ == focus);
  input_focus_ = focus;
  input_handler_ = std::move(handler);
  if (widget_ && moved) {
    widget_->setAttribute(Qt::WA_InputMethodEnabled, true);
    if (widget_->hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
  }
}

InputHandler* Window::input_handler() const {
  return input_handler_ && focused_ && input_focus_ && *focused_ == *input_focus_ ? input_handler_.get() : nullptr;
}

QWidget* Window::qt_widget() const { return widget_.get(); }

void Window::end_drag() {
  if (!drag_) return;
  const bool active = drag_->active;
  const std::type_index type = drag_->type;
  drag_.reset();
  if (active) tell_drag_ended(type);
  refresh();
}

void Window::tell_drag_ended(std::type_index type) {
  // All taken before the first runs: one may redraw the tree.
  std::vector<std::function<void(Window&, App&)>> told;
  for (Node* n : tree_.paint_order()) {
    if (!n->on) continue;
    for (const auto& end : n->on->drag_end)
      if (end.type == type) told.push_back(end.fn);
  }
  for (auto& fn : told) fn(*this, app_);
}

}  // namespace pivra::gui
