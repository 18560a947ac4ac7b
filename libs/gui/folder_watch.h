#pragma once
// A watch on one folder's entries: `changed` runs on the UI thread, from the
// event loop, whenever an entry is added to the folder, removed from it or
// renamed (by this process or any other), and when the folder itself is
// made, removed or made again. It sleeps on the kernel's notifications:
// nothing wakes while the folder rests. Dropping the watch ends it.

#include <filesystem>
#include <functional>
#include <memory>

namespace pivra::gui {

class FolderWatch {
 public:
  FolderWatch();
  // Made on the UI thread. A folder that does not exist yet is waited for
  // through the nearest parent that does.
  FolderWatch(std::filesystem::path folder, std::function<void()> changed);
  ~FolderWatch();
  FolderWatch(FolderWatch&&) noexcept;
  FolderWatch& operator=(FolderWatch&&) noexcept;

  const std::filesystem::path& folder() const;
  // Whether the watch is in place (on the folder, or on the parent that
  // waits for it): false for an empty watch and where nothing on the way to
  // the folder can be watched.
  bool watching() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pivra::gui
