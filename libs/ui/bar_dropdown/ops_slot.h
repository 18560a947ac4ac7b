#pragma once
// An operations object kept as an App global: the built-in one (default
// constructed) until someone installs another, as the window layer does.

#include <memory>

#include "gui/app.h"

namespace pivra::bar_dropdown {

template <class Ops>
struct OpsSlot {
  std::shared_ptr<Ops> ops;
};

template <class Ops>
Ops& installed_ops(gui::App& app) {
  auto* slot = app.try_global<OpsSlot<Ops>>();
  if (!slot || !slot->ops) {
    app.set_global(OpsSlot<Ops>{std::make_shared<Ops>()});
    slot = app.try_global<OpsSlot<Ops>>();
  }
  return *slot->ops;
}

template <class Ops>
void install_ops(gui::App& app, std::shared_ptr<Ops> ops) {
  app.set_global(OpsSlot<Ops>{std::move(ops)});
}

}  // namespace pivra::bar_dropdown
