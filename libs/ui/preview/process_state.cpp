#include "ui/preview/process_state.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace pivra::preview {

bool process_stopped(pid_t pid) {
  std::FILE* stat = std::fopen(fmt::format("/proc/{}/stat", pid).c_str(), "re");
  if (!stat) return false;
  char line[512];
  const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  line[n] = '\0';
  // "pid (name) S …": the name may hold spaces and parentheses, the state
  // follows its last ')': 'T' stopped, 't' stopped by a debugger.
  const char* close = std::strrchr(line, ')');
  if (!close || close[1] != ' ' || close[2] == '\0') return false;
  return close[2] == 'T' || close[2] == 't';
}

}  // namespace pivra::preview
