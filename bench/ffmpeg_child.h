#pragma once
// The ffmpeg command line as a benchmark peer and as a measuring tool: runs it
// as a child process and reads the PSNR its psnr filter prints.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "scratch.h"

extern char** environ;

namespace pivra::bench {

// Runs `ffmpeg args...`, its standard error into `log` when given; true when it exited 0.
inline bool run_ffmpeg(const std::vector<std::string>& args,
                       const std::filesystem::path* log = nullptr) {
  std::vector<std::string> all = {"ffmpeg"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (log)
    posix_spawn_file_actions_addopen(&actions, 2, log->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) == 0 &&
                  waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// The average PSNR (dB) that `ffmpeg inputs... -lavfi graph -f null -` prints
// for a graph ending in `psnr`; 0 when it cannot be measured.
inline double ffmpeg_psnr(std::vector<std::string> inputs, const std::string& graph) {
  const auto log = scratch_folder() / "psnr.log";
  std::vector<std::string> args = {"-v", "info", "-nostdin"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"-lavfi", graph, "-f", "null", "-"});
  const bool ok = run_ffmpeg(args, &log);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(log);
  const auto s = text.str();
  const auto at = s.rfind("average:");
  if (!ok || at == std::string::npos) return 0;
  return std::atof(s.c_str() + at + 8);
}

}  // namespace pivra::bench
