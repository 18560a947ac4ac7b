#pragma once
// The test's own message bus, and the Qt connections made to it (let go
// with it), for fake desktop services and the code that calls them.

#include <QDBusConnection>
#include <QStringList>

#include "base/testing/private_bus.h"

namespace pivra::gui {

class TestBus {
 public:
  bool up() const { return bus_.up(); }
  QDBusConnection connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name);
  }
  ~TestBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  }

 private:
  pivra::testing::PrivateBus bus_;
  QStringList names_;
};

}  // namespace pivra::gui
