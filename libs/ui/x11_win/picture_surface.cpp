#include "ui/x11_win/picture_surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply, xcb_wait_for_reply

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "capture/x11/x11.h"
#include "gui/window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/pixel_format.h"

namespace pivra::x11_win {

namespace {

using capture::x11::Reply;

// Errors of our requests stay ours: a window gone with its parent is no
// fault to report through Qt's handler, and nothing waits for a reply.
void unchecked(xcb_connection_t* c, xcb_void_cookie_t cookie) { xcb_discard_reply(c, cookie.sequence); }

}  // namespace

// The child window on Qt's connection (its requests stay in order with
// Qt's for the parent), the shared memory its pictures are put from, and the
// filter that hears its events: Qt drops events for windows it does not know.
struct PictureSurface::Native final : QAbstractNativeEventFilter {
  xcb_connection_t* c = nullptr;
  xcb_window_t parent = 0, child = 0;
  xcb_gcontext_t gc = 0;
  xcb_shm_seg_t segment = 0;
  void* memory = reinterpret_cast<void*>(-1);
  std::uint8_t depth = 0;
  bool own = false;  // a window of its own on the screen, not a child
  PictureSurface* owner = nullptr;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = e->response_type & 0x7F;
    if (kind == XCB_EXPOSE) {
      const auto* x = reinterpret_cast<const xcb_expose_event_t*>(e);
      if (x->window != child) return false;
      owner->exposed(x->y, x->height, x->sequence);
      return true;
    }
    return false;
  }

  ~Native() override {
    if (memory != reinterpret_cast<void*>(-1)) ::shmdt(memory);
    // Qt's connection goes with the application.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !c) return;
    app->removeNativeEventFilter(this);
    if (segment) unchecked(c, xcb_shm_detach_checked(c, segment));
    if (gc) unchecked(c, xcb_free_gc_checked(c, gc));
    if (child) unchecked(c, xcb_destroy_window_checked(c, child));
    xcb_flush(c);
  }
};

namespace {

xcb_connection_t* qt_connection() {
  if (!on_main_thread() || QGuiApplication::platformName() != "xcb") return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Shared memory only: the pictures are sent without a copy through the
// socket (a server elsewhere gets the window's own paint). The attachment
// is asked for here and checked by `attached` after the caller's round trip.
std::optional<int> share_memory(PictureSurface::Native& n, std::size_t bytes, xcb_void_cookie_t* attach) {
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(n.c, &xcb_shm_id);
  if (!shm || !shm->present) return std::nullopt;
  const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return std::nullopt;
  n.memory = ::shmat(id, nullptr, 0);
  if (n.memory == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return std::nullopt;
  }
  n.segment = xcb_generate_id(n.c);
  *attach = xcb_shm_attach_checked(n.c, n.segment, std::uint32_t(id), 1);
  return id;
}

// After the round trip: the segment goes once both sides have let go of it.
bool attached(PictureSurface::Native& n, int id, xcb_void_cookie_t attach) {
  ::shmctl(id, IPC_RMID, nullptr);
  if (Reply<xcb_generic_error_t> refused(xcb_request_check(n.c, attach)); refused) {
    n.segment = 0;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<PictureSurface> PictureSurface::over(gui::Window& window, gui::Bounds area) {
  xcb_connection_t* c = qt_connection();
  const xcb_window_t parent = c ? native_window(window) : 0;
  if (!parent || area.size.width <= 0 || area.size.height <= 0) return nullptr;
  const double scale = window.qt_widget()->devicePixelRatioF();
  const auto device = [scale](float v) { return std::max(int(std::lround(double(v) * scale)), 1); };
  const int width = device(area.size.width), height = device(area.size.height);

  auto native = std::make_unique<Native>();
  native->c = c;
  native->parent = parent;
  xcb_void_cookie_t attach{};
  const auto id = share_memory(*native, std::size_t(width) * std::size_t(height) * 4, &attach);
  if (!id) return nullptr;
  // The parent's depth and visual, and the attachment's outcome, in one
  // round trip.
  const auto geometry_asked = xcb_get_geometry(c, parent);
  const auto attributes_asked = xcb_get_window_attributes(c, parent);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_asked, nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, attributes_asked, nullptr));
  if (!attached(*native, *id, attach) || !geometry || !attributes) return nullptr;
  const auto format = format_for(xcb_get_setup(c), geometry->depth, attributes->visual);
  if (!format) return nullptr;
  native->depth = geometry->depth;

  native->child = xcb_generate_id(c);
  // No background: the server leaves an exposed part as it was until the
  // picture is put there again. Only exposures are heard; pointer events
  // go on to the framework window.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
  unchecked(c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, native->child, parent,
                                         std::int16_t(std::lround(double(area.origin.x) * scale)),
                                         std::int16_t(std::lround(double(area.origin.y) * scale)),
                                         std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                         XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values));
  return made(std::move(native), width, height, *format, scale);
}

std::unique_ptr<PictureSurface> PictureSurface::on_screen(const OnScreen& where) {
  xcb_connection_t* c = qt_connection();
  if (!c || where.bounds.size.width <= 0 || where.bounds.size.height <= 0 || where.scale <= 0) return nullptr;
  const double scale = where.scale;
  const auto device = [scale](float v) { return int(std::lround(double(v) * scale)); };
  const int width = std::max(device(where.bounds.size.width), 1), height = std::max(device(where.bounds.size.height), 1);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // The screen's own depth: the server puts each picture straight on the
  // screen, where a window with alpha would be blended onto it again.
  const auto format = format_for(xcb_get_setup(c), screen->root_depth, screen->root_visual);
  if (!format) return nullptr;

  auto native = std::make_unique<Native>();
  native->c = c;
  native->parent = screen->root;
  native->depth = screen->root_depth;
  xcb_void_cookie_t attach{};
  const auto id = share_memory(*native, std::size_t(width) * std::size_t(height) * 4, &attach);
  if (!id) return nullptr;

  native->child = xcb_generate_id(c);
  // Past the window manager (a managed window would stay under the area
  // picker's overlay); no background, only exposures heard, as above.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_EXPOSURE};
  unchecked(c, xcb_create_window_checked(c, screen->root_depth, native->child, screen->root,
                                         std::int16_t(device(where.bounds.origin.x)),
                                         std::int16_t(device(where.bounds.origin.y)), std::uint16_t(width),
                                         std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                         XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values));
  // Its name, for the window lists and for what capture leaves out (atoms
  // are the server's: the shared connection keeps them).
  unchecked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, native->child, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                                           8, std::uint32_t(where.title.size()), where.title.data()));
  if (auto shared = capture::x11::shared_connection())
    unchecked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, native->child, (**shared).atom("_NET_WM_NAME"),
                                             (**shared).atom("UTF8_STRING"), 8, std::uint32_t(where.title.size()),
                                             where.title.data()));
  if (!where.role.empty())
    if (auto shared = capture::x11::shared_connection())
      unchecked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, native->child, (**shared).atom("WM_WINDOW_ROLE"),
                                               XCB_ATOM_STRING, 8, std::uint32_t(where.role.size()), where.role.data()));
  // Cut to its outline, and no pointer input anywhere.
  if (const auto* shape = xcb_get_extension_data(c, &xcb_shape_id); shape && shape->present) {
    std::vector<xcb_rectangle_t> rows;
    const std::vector<Span> spans = outline(width, height, device(where.radius));
    for (std::size_t y = 0; y < spans.size(); ++y)
      if (!rows.empty() && rows.back().x == spans[y].x && rows.back().width == spans[y].width)
        ++rows.back().height;
      else
        rows.push_back({std::int16_t(spans[y].x), std::int16_t(y), std::uint16_t(spans[y].width), 1});
    unchecked(c, xcb_shape_rectangles_checked(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                                              native->child, 0, 0, std::uint32_t(rows.size()), rows.data()));
    unchecked(c, xcb_shape_rectangles_checked(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                                              native->child, 0, 0, 0, nullptr));
  }
  native->own = true;
  // The attachment's outcome: the round trip also has the window made
  // before its verdict is written from the other connection.
  if (!attached(*native, *id, attach)) return nullptr;
  auto surface = made(std::move(native), width, height, *format, scale);
  if (surface) mark_window_captured(surface->window_id(), where.captured);
  return surface;
}

std::vector<PictureSurface::Span> PictureSurface::outline(std::int32_t width, std::int32_t height,
                                                          std::int32_t radius) {
  const std::int32_t r = std::clamp(radius, 0, std::min(width, height) / 2);
  std::vector<Span> rows(std::size_t(std::max(height, 0)), Span{0, width});
  for (std::int32_t i = 0; i < r; ++i) {
    // The circle's width at the middle of the row, from the corner's centre.
    const double dy = double(r) - double(i) - 0.5;
    const auto inset = std::int32_t(std::lround(double(r) - std::sqrt(double(r) * r - dy * dy)));
    rows[std::size_t(i)] = rows[std::size_t(height - 1 - i)] = {inset, width - 2 * inset};
  }
  return rows;
}

std::unique_ptr<PictureSurface> PictureSurface::made(std::unique_ptr<Native> native, int width, int height,
                                                     QImage::Format format, double scale) {
  xcb_connection_t* c = native->c;
  native->gc = xcb_generate_id(c);
  const std::uint32_t no_exposures = 0;
  unchecked(c, xcb_create_gc_checked(c, native->gc, native->child, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures));
  QImage pixels(static_cast<uchar*>(native->memory), width, height, width * 4, format);
  pixels.setDevicePixelRatio(scale);
  auto surface = std::make_unique<PictureSurface>(Made{}, std::move(native), std::move(pixels));
  QCoreApplication::instance()->installNativeEventFilter(surface->native_.get());
  return surface;
}

std::uint32_t PictureSurface::window_id() const { return native_->child; }

PictureSurface::PictureSurface(Made, std::unique_ptr<Native> native, QImage pixels)
    : native_(std::move(native)), pixels_(std::move(pixels)) {
  native_->owner = this;
}

bool PictureSurface::sits_on(gui::Window& window) const { return native_->own || native_window(window) == native_->parent; }

PictureSurface::~PictureSurface() {
  // Qt's connection goes with the application.
  if (fence_ && QCoreApplication::instance()) xcb_discard_reply(native_->c, *fence_);
}

void PictureSurface::show(const Paint& paint) {
  show_written([&](QImage& pixels) {
    QPainter p(&pixels);
    paint(p);
  });
}

void PictureSurface::show_written(const Write& write) {
  xcb_connection_t* c = native_->c;
  if (fence_) {
    // The server has read the memory once the reply sent after the last
    // put is in; when it is not yet, waiting for it is the round trip.
    void* answer = nullptr;
    if (!xcb_poll_for_reply(c, *fence_, &answer, nullptr)) answer = xcb_wait_for_reply(c, *fence_, nullptr);
    std::free(answer);
    fence_.reset();
  }
  write(pixels_);
  if (!mapped_) {
    unchecked(c, xcb_map_window_checked(c, native_->child));
    mapped_ = true;
  }
  whole_put_ = put_rows(0, pixels_.height());
  xcb_flush(c);
}

std::uint16_t PictureSurface::put_rows(std::int32_t y, std::int32_t height) {
  xcb_connection_t* c = native_->c;
  const std::int32_t top = std::clamp(y, 0, pixels_.height());
  const std::int32_t rows = std::clamp(y + height, top, pixels_.height()) - top;
  const auto w = std::uint16_t(pixels_.width()), h = std::uint16_t(pixels_.height());
  // No completion event: each would wake the UI thread. The reply to a
  // request sent right after says the server is done reading the memory;
  // it is looked for only when the memory is to be painted again.
  const xcb_void_cookie_t sent =
      xcb_shm_put_image_checked(c, native_->child, native_->gc, w, h, 0, std::uint16_t(top), w, std::uint16_t(rows),
                                0, std::int16_t(top), native_->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                                native_->segment, 0);
  unchecked(c, sent);
  if (fence_) xcb_discard_reply(c, *fence_);  // the new one answers for both
  fence_ = xcb_get_input_focus(c).sequence;
  ++puts_;
  return std::uint16_t(sent.sequence);
}

void PictureSurface::exposed(std::int32_t y, std::int32_t height, std::uint16_t sequence) {
  // An exposure the server made before the last whole put (the map's own)
  // is covered by it already.
  if (!mapped_ || std::int16_t(std::uint16_t(sequence - whole_put_)) < 0) return;
  (void)put_rows(y, height);
  xcb_flush(native_->c);
}

}  // namespace pivra::x11_win
