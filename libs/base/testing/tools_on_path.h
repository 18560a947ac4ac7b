#pragma once
// Stand-in tools found first on PATH, for a whole test program.
//
// PATH is changed once, as the program starts and before any of its threads
// (setenv beside a thread that reads the environment, as every spawn does,
// is a race; a test's application and export threads spawn tools all the
// time): `tools_on_path` puts a folder of this process's own in front of it.
// A test then writes a stand-in into that folder and takes it out again,
// which changes files, never the environment; a tool with no stand-in is
// found where it was before.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/child_process.h"

namespace pivra::testing {

class ToolsOnPath {
 public:
  ToolsOnPath()
      : dir_(std::filesystem::temp_directory_path() / ("pivra-tools-" + std::to_string(::getpid()))),
        path_before_(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") {
    std::error_code ignored;
    std::filesystem::create_directories(dir_, ignored);
    ::setenv("PATH", (dir_.string() + ":" + path_before_).c_str(), 1);
  }
  ~ToolsOnPath() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ToolsOnPath(const ToolsOnPath&) = delete;
  ToolsOnPath& operator=(const ToolsOnPath&) = delete;

  // A stand-in while it lives: `name` is a shell script with `body` after
  // its "#!/bin/sh" line. It is written beside and renamed into place, so
  // that a spawn meanwhile runs the old script or the new one, whole. A
  // stand-in of the same name already there (one a whole test program
  // keeps) is back when this one goes, not removed with it.
  class Tool {
   public:
    Tool(const ToolsOnPath& tools, std::string_view name, std::string_view body)
        : path_(tools.dir_ / name),
          kept_(tools.dir_ / ("." + std::string(name) + ".kept-" + std::to_string(++tools.kept_count_))) {
      const std::filesystem::path part = tools.dir_ / ("." + std::string(name) + ".part");
      std::ofstream(part, std::ios::binary) << "#!/bin/sh\n" << body;
      std::filesystem::permissions(part, std::filesystem::perms::owner_all);
      std::error_code none;
      std::filesystem::create_hard_link(path_, kept_, none);
      if (none) kept_.clear();
      std::filesystem::rename(part, path_);
    }
    ~Tool() {
      std::error_code ignored;
      if (kept_.empty()) std::filesystem::remove(path_, ignored);
      else std::filesystem::rename(kept_, path_, ignored);
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;
    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
    std::filesystem::path kept_;  // the stand-in this one covers, if any
  };

  [[nodiscard]] Tool put(std::string_view name, std::string_view body) const { return Tool(*this, name, body); }

  // The tool a stand-in stands in for, found on PATH as it was before.
  std::string real(std::string_view name) const {
    return base::search_path(name, path_before_).value_or("/usr/bin/" + std::string(name));
  }

 private:
  std::filesystem::path dir_;
  std::string path_before_;
  mutable unsigned kept_count_ = 0;  // names the stand-ins covered by others
};

// Made as the program starts, before main and any thread: a program that
// includes this header has its folder first on PATH from its start.
inline const ToolsOnPath tools_on_path;

}  // namespace pivra::testing
