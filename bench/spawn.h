#pragma once
// A benchmark's child process: its standard streams on /dev/null, and one
// descriptor of ours handed over as one of its own (its standard error, or
// the descriptor a -displayfd style option names).

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pivra::bench {

// -1 when it could not start. `fd` becomes the child's descriptor `as`.
inline pid_t spawn_quiet(const std::vector<std::string>& args, const std::vector<std::string>& env, int fd = -1,
                         int as = 2) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (fd < 0 || as != 2) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, as);
  std::vector<std::string> a = args, e = env;
  std::vector<char*> av, ev;
  for (auto& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (auto& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, av[0], &actions, nullptr, av.data(), ev.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace pivra::bench
