#pragma once
// Modules of the application: parts that run on large libraries (FFmpeg,
// Tesseract, libcurl) are shared modules of their own, loaded with dlopen the
// first time one of them is used, so that the application starts without
// those libraries and the dozens behind them.
//
// A module gives one table of functions per component. Each table names its
// module (a `ModuleFile`) and its entry, whose name carries the table's version:
//
//   struct OcrNative {
//     static constexpr const char* kEntry = "pivra_ocr_native_v1";
//     decltype(&engines::read_layout) read_layout;
//   };
//   native::get<OcrNative>(kOcrModule)
//
// Where a module is looked for, first found wins:
//   1. <folder of the executable>/../lib/cobrune/<file>, the layout of the
//      build folder (bin/cobrune) and of an installed or unpacked release;
//   2. the file this build made, for the tests and benchmarks that run from
//      other folders of the build.
// Each module is loaded once per process and stays loaded.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::native {

inline constexpr const char* kModuleFolderFromBin = "../lib/cobrune";

// What the loader hands a module once it is loaded, so that its lines land
// in the process's log (diag_forward.h), and its copies of libraries that
// keep state for the whole process reach the process's copy (`shared`).
struct Host {
  void (*log)(std::string_view line, bool warning);
  const void* (*shared)(std::string_view name);
};
using AttachFn = void (*)(const Host* host);

// In a module, from its attach entry: its own copy of the diagnostic log
// hands every line to the process's log through `host`, and
// `shared_by_host` finds the process's tables.
void forward_log_to_host(const Host* host);

// A library whose state is the process's (what it asked a system service
// for, a signal handler) offers its entries under `name` (which carries
// their version) from the process's own copy; a module's copy of it, which
// would otherwise keep a second state beside the first, takes them with
// `shared_by_host`. Null in the process itself, and for a name the process
// does not offer.
void share_with_modules(std::string_view name, const void* table);
const void* shared_by_host(std::string_view name);

// One module of the application.
struct ModuleFile {
  const char* file;          // "cobrune-ocr.so"
  const char* title;         // in messages: "the text recognition module"
  const char* attach_entry;  // called once with the Host, right after loading
};

// The places looked at, in order, for `file` and an executable in
// `exe_folder`; `built_folder`: where this build puts its modules (none in a
// packager's build, which has no tests or benchmarks).
std::vector<std::filesystem::path> module_candidates(const std::filesystem::path& exe_folder,
                                                     std::string_view file,
                                                     const std::optional<std::filesystem::path>& built_folder);

// The table that the module's entry `entry` gives, the module loaded on the
// first call; the reason when the module or the entry cannot be found.
std::expected<const void*, std::string> table(const ModuleFile& module, const char* entry);

// The path of the module, loaded when it was not yet; none when it cannot be.
std::optional<std::filesystem::path> loaded_path(const ModuleFile& module);

// One component's table, looked up once: `Table::kEntry` names its entry.
template <class Table>
std::expected<const Table*, std::string> get(const ModuleFile& module) {
  static const std::expected<const void*, std::string> found = table(module, Table::kEntry);
  if (!found) return std::unexpected(found.error());
  return static_cast<const Table*>(*found);
}

}  // namespace pivra::native

// A module's exported entries.
#define PIVRA_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
