// The installer's steps in a process of their own, for the tests that kill
// an install between any two of them:
//   install_tool prepare <archive> <version> <build> <executable> <pid> <updates>
//       the install that the program running at <executable> makes; the
//       helper it starts runs this tool again, as the program would be
//   install_tool --finish-update <state file> <pid>     (the helper's call)
//   install_tool recover <updates> <release>            (the program's start)
// With PIVRA_KILL_AT set to a step's name, or "<step>#<n>" for its n-th
// time, the tool kills itself (SIGKILL) as soon as it has done that step,
// after appending "killed <step>" to the file $PIVRA_TOOL_LOG; a run that
// ends appends "<command> <outcome>". With PIVRA_RENAMES_AS_NFS=1 the tool,
// and every process it starts (the helper), sees renames as on NFS: no
// rename flags, no exchange.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/testing/nfs_renames.h"
#include "update/client.h"
#include "update/installer.h"
#include "update/testing/sample_manifest.h"

namespace {

namespace fs = std::filesystem;
namespace installer = pivra::installer;

void note(std::string_view line) {
  const char* log = std::getenv("PIVRA_TOOL_LOG");
  if (!log) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = fmt::format("{}\n", line);
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// Kills the process at the step PIVRA_KILL_AT names.
installer::StepHook killer() {
  const char* at = std::getenv("PIVRA_KILL_AT");
  if (!at || !*at) return {};
  std::string step = at;
  int times = 1;
  if (const auto hash = step.find('#'); hash != std::string::npos) {
    times = std::atoi(step.c_str() + hash + 1);
    step.resize(hash);
  }
  return [step, times, seen = 0](std::string_view done) mutable {
    if (done != step || ++seen < times) return;
    note(fmt::format("killed {}", step));
    ::kill(::getpid(), SIGKILL);
  };
}

int usage() {
  std::fputs("usage: install_tool prepare <archive> <version> <build> <executable> <pid> <updates>\n"
             "       install_tool --finish-update <state file> <pid>\n"
             "       install_tool recover <updates> <release>\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (const char* nfs = std::getenv("PIVRA_RENAMES_AS_NFS"); nfs && std::string_view(nfs) == "1")
    if (auto ok = pivra::testing::rename_as_on_nfs(); !ok) {
      note(fmt::format("no renames as on NFS: {}", ok.error()));
      return 3;
    }
  const std::string_view command = argv[1];
  if (command == "prepare" && argc == 8) {
    pivra::update::UpdateManifest m = pivra::update::testing::sample_manifest();
    m.version = argv[3];
    m.build = std::strtoull(argv[4], nullptr, 10);
    const fs::path executable = argv[5];
    const auto old = pivra::version::read_release_info(executable.parent_path().parent_path());
    installer::Installation at{executable,
                               static_cast<pid_t>(std::atol(argv[6])),
                               argv[7],
                               {pivra::version::parse_semver(old ? old->version : "0.0.0").value_or(pivra::version::SemVer{}),
                                old ? old->build.value_or(0) : 0},
                               pivra::update::running_executable()};
    auto done = installer::install(m, argv[2], at, killer());
    note(done ? "prepare ok" : fmt::format("prepare failed: {}", done.error().message()));
    if (!done) std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return done ? 0 : 1;
  }
  if (command == "--finish-update" && argc == 4) {
    auto done = installer::finish(argv[2], static_cast<pid_t>(std::atol(argv[3])), killer());
    note(done ? fmt::format("finish {}", done->status) : fmt::format("finish failed: {}", done.error().message()));
    return done ? 0 : 1;
  }
  if (command == "recover" && argc == 4) {
    const auto settled = installer::recover(argv[2], argv[3], killer());
    note(fmt::format("recover {}", settled.size()));
    return 0;
  }
  return usage();
}
