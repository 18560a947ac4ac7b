#include "ui/services/workers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "capture/x11/shareable_content.h"
#include "gui/executor.h"
#include "model/transcription/transcribe_job.h"

namespace pivra::workers {

void request_permission(capture::PermissionKind kind) {
  gui::BackgroundExecutor::shared().post([kind] { capture::permissions::request(kind); });
}

void warm_up_shareable_content() {
  gui::BackgroundExecutor::shared().post([] { (void)capture::screen::fetch_shareable_content(); });
}

std::string collect_stderr(const base::UniqueFd& pipe) {
  std::string kept;
  std::string line;
  bool full = false;
  char buffer[8192];
  auto take_line = [&] {
    if (full) return;
    kept += base::to_valid_utf8(line);
    kept += '\n';
    full = kept.size() - 1 > kStderrKeepBytes;
  };
  for (;;) {
    ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::string_view chunk(buffer, static_cast<std::size_t>(n)); !chunk.empty();) {
      auto end = chunk.find('\n');
      // A line longer than what is kept is cut: it fills the text anyway.
      if (!full && line.size() <= kStderrKeepBytes)
        line.append(chunk.substr(0, std::min(end, kStderrKeepBytes + 1 - line.size())));
      if (end == std::string_view::npos) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      take_line();
      line.clear();
      chunk.remove_prefix(end + 1);
    }
  }
  if (!line.empty()) take_line();
  return std::string(base::trim_space(kept));
}

void spawn_stderr_collector(base::UniqueFd pipe) {
  auto owned = std::make_shared<base::UniqueFd>(std::move(pipe));
  gui::BackgroundExecutor::shared().post([owned] {
    std::string text = collect_stderr(*owned);
    owned->reset();
    if (!text.empty()) diag::log("export stderr: " + text);
  });
}

std::function<void(std::uint8_t)> download_progress(job::JobHandle handle) {
  return [handle = std::move(handle)](std::uint8_t percent) { transcribe_job::report_download(handle, percent); };
}

}  // namespace pivra::workers
