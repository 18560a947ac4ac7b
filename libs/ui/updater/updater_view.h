#pragma once
// The Software Update window: checks for a new version, shows what it
// found, downloads and verifies the archive with a progress figure, and
// installs it, after which the application quits so that the installer's
// helper can swap the releases and start the new one. Its handle lives in
// the state's `updater` slot; `windows::open_updater` opens it.
//
// The engine runs off the UI thread; the window's tasks hold only a weak
// handle on the view, so a result that comes back after the window closed
// is dropped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"
#include "update/client.h"
#include "update/download.h"
#include "update/installer.h"

namespace pivra::windows {


// The engine's operations as the window calls them; an App global that
// tests replace. Without it the real engine runs.
struct UpdaterEngine {
  std::function<update::UpdateCheck(const update::UpdateManager&)> check;
  std::function<update::Result<std::filesystem::path>(const update::UpdateManifest&, const download::Progress&,
                                                       const std::atomic<bool>&, const client::Connection&)>
      download;
  std::function<update::Result<void>(const std::filesystem::path&, const update::Artifact&)> verify;
  std::function<update::Result<void>(const update::UpdateManifest&, const std::filesystem::path&)> install;
  std::function<void(const std::string& url)> open_url;
  std::function<void(gui::App&)> quit;
  static UpdaterEngine real();
};
const UpdaterEngine& updater_engine(gui::App& app);

namespace updater {
struct Checking {};
struct UpToDate {};
struct Available {
  update::UpdateManifest manifest;
  bool mandatory = false;
};
struct Downloading {
  std::uint64_t total = 0;
};
struct Verifying {};
struct Ready {
  update::UpdateManifest manifest;
  std::string archive;
};
struct Failed {
  std::string message;
  // The check for an update failed (nothing was being updated), not the update.
  bool check = false;
};
// What the window says of a failure, in the user's language.
std::string failure_text(const update::UpdateError& error);
// Whole percent of the download: 0 without a total, never above 100.
std::uint32_t percent(std::uint64_t downloaded, std::uint64_t total);
float fraction(std::uint64_t downloaded, std::uint64_t total);
// The release notes open only at an https address.
void open_release_notes(gui::App& app, const std::string& url);
}  // namespace updater

using UpdaterState = std::variant<updater::Checking, updater::UpToDate, updater::Available, updater::Downloading,
                                  updater::Verifying, updater::Ready, updater::Failed>;

// The manifest address's product slug; a manifest must name it as its app.
inline constexpr std::string_view kUpdateProduct = "cobrune";
inline constexpr std::string_view kUpdateChannel = "stable";

struct UpdaterView {
  // `initial`, when given, is the available update that the start-up check
  // found: shown at once, no check of its own.
  UpdaterView(StateHandle app_state, std::optional<update::UpdateCheck> initial, gui::Context<UpdaterView>& cx);

  StateHandle app_state;
  UpdaterState state = updater::Checking{};
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> cancel;
  bool installing = false;  // an Update Now is under way
  gui::Subscription observing;

  // A fresh manager from the current settings; a missing installation id is
  // made and saved first.
  static update::UpdateManager build_manager(const StateHandle& app_state, gui::App& app);
  void start_check(gui::Context<UpdaterView>& cx);
  void start_download(updater::Available what, gui::Context<UpdaterView>& cx);
  void cancel_download(gui::Context<UpdaterView>& cx);
  void install_and_quit(updater::Ready what, gui::Context<UpdaterView>& cx);

  gui::Element render(gui::Window& window, gui::Context<UpdaterView>& cx);
};

// The start-up check (lib::UpdateCheckSlot) over the real engine; the
// update it finds is what the next opening of the window shows.
void install_startup_update_check(gui::App& app);
// The update the start-up check found and no window has shown yet.
std::optional<update::UpdateCheck> take_startup_update(gui::App& app);

}  // namespace pivra::windows
