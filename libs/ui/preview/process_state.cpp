#include "ui/preview/process_state.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace pivra::preview {

std::optional<ProcessState> process_state(pid_t pid) {
  std::FILE* stat = std::fopen(fmt::format("/proc/{}/stat", pid).c_str(), "re");
  if (!stat) return std::nullopt;
  char line[1024];
  const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  line[n] = '\0';
  // "pid (name) S ppid …": the name may hold spaces and parentheses, the
  // state follows its last ')'; utime and stime are the 14th and 15th
  // fields, the 12th and 13th after the state.
  const char* close = std::strrchr(line, ')');
  if (!close || close[1] != ' ' || close[2] == '\0') return std::nullopt;
  ProcessState state;
  state.state = close[2];
  std::string_view rest(close + 3, line + n - (close + 3));
  for (int field = 1; field <= 13; ++field) {
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return state;
    rest.remove_prefix(space + 1);
    if (field < 12) continue;
    std::uint64_t ticks = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), ticks).ec != std::errc{}) return state;
    state.cpu += ticks;
  }
  return state;
}

bool process_stopped(pid_t pid) {
  const auto state = process_state(pid);
  return state && state->stopped();
}

std::optional<std::string> OwedOutput::lost(pid_t pid, Clock::time_point since) {
  const auto now = Clock::now();
  const std::optional<ProcessState> state = process_state(pid);
  if (!state) return std::nullopt;  // gone: its end tells why
  if (pid != pid_ || since != since_) {
    pid_ = pid;
    since_ = since;
    cpu_ = state->cpu;
    worked_at_ = now;
  } else if (state->cpu != cpu_) {
    cpu_ = state->cpu;
    worked_at_ = now;
  }
  const auto owed = now - since;
  if (owed < kIdleAfter) return std::nullopt;
  if (state->stopped()) return std::string("stopped");
  if (now - worked_at_ >= kIdleAfter) return fmt::format("idle in state {}", state->state);
  if (owed >= kBusyAfter) return std::string("busy");
  return std::nullopt;
}

}  // namespace pivra::preview
