#include "base/reveal.h"

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/command_runner.h"
#include "base/thread_name.h"

namespace pivra::base {

std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) uri += static_cast<char>(c);
    else uri += fmt::format("%{:02X}", c);
  }
  return uri;
}

bool show_in_file_manager(const std::filesystem::path& path) {
  const std::vector<std::string> show = {
      "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
      "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
      fmt::format("['{}']", file_uri(path)), ""};
  const std::vector<std::string> open_folder = {"xdg-open", path.parent_path().string()};
  auto& run = recording_stage::system_command_runner();
  return run.run(show).ok() || run.run(open_folder).ok();
}

std::expected<void, std::error_code> reveal_in_file_manager(const std::filesystem::path& path) {
  try {
    std::thread([path] {
      set_current_thread_name("pivra-reveal");
      (void)show_in_file_manager(path);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  return {};
}

}  // namespace pivra::base
