#pragma once
// Where a benchmark writes its files: a private folder of its own, made on
// first use and removed when the program ends. Fixed names under the
// temporary folder would be shared with, and overwritten by, every other run
// on the machine (and are another user's to plant).

#include <filesystem>

#include "base/testing/temp_dir.h"

namespace pivra::bench {

inline const std::filesystem::path& scratch_folder() {
  static const pivra::testing::TempDir folder;
  return folder.path();
}

// The folder a benchmark works in: argv[index] when the command line names
// one (kept afterwards, so that what was generated there is used again),
// else its scratch folder.
inline std::filesystem::path work_folder(int argc, char** argv, int index) {
  return argc > index ? std::filesystem::path(argv[index]) : scratch_folder();
}

}  // namespace pivra::bench
