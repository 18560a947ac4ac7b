#include "gui/frame_presenter.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "gui/app.h"
#include "gui/paint.h"

namespace pivra::gui {

namespace {

struct InstalledPresenters {
  std::shared_ptr<FramePresenters> presenters;
};

}  // namespace

void set_frame_presenters(App& app, std::shared_ptr<FramePresenters> presenters) {
  app.set_global(InstalledPresenters{std::move(presenters)});
}

FramePresenters* frame_presenters(App& app) {
  const InstalledPresenters* installed = app.try_global<InstalledPresenters>();
  return installed ? installed->presenters.get() : nullptr;
}

QRegion presented_region(const FramePresenter::Place& place) {
  QRegion put;
  for (const Bounds& r : place.shown)
    put += QRect(int(r.left()), int(r.top()), int(r.size.width), int(r.size.height));
  return put;
}

void paint_presented(QPainter& q, QPointF at, const QImage& own, const FramePresenter& presenter) {
  const auto place = presenter.placed();
  const auto shown = place ? presenter.shown() : std::nullopt;
  if (!shown || shown->picture->image.size() != own.size()) {
    q.drawImage(at, own);
    return;
  }
  const QRegion put = presented_region(*place);
  q.save();
  q.setClipRegion(QRegion(QRectF(at, own.deviceIndependentSize()).toAlignedRect()).subtracted(put), Qt::IntersectClip);
  q.drawImage(at, own);
  q.restore();
  q.save();
  q.setClipRegion(put, Qt::IntersectClip);
  q.drawImage(at, shown->picture->image);
  q.restore();
}

}  // namespace pivra::gui
