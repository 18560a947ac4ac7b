#include "base/native_module.h"

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/diag_forward.h"

namespace pivra::native {
namespace {

namespace fs = std::filesystem;

struct DlClose {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using Library = std::unique_ptr<void, DlClose>;

// A module as loaded once for the process; `why` when it could not be.
struct Loaded {
  Library library;
  fs::path path;
  std::string why;
};

void host_log(std::string_view line, bool warning) {
  if (warning) {
    diag::warn(line);
  } else {
    diag::log(line);
  }
}
// The tables the process's libraries offer its modules, by name.
struct Offered {
  std::mutex mutex;
  std::map<std::string, const void*, std::less<>> tables;
};
Offered& offered() {
  static Offered o;
  return o;
}

const void* offered_table(std::string_view name) {
  Offered& o = offered();
  const std::lock_guard lock(o.mutex);
  const auto found = o.tables.find(name);
  return found == o.tables.end() ? nullptr : found->second;
}

constexpr Host kHost{&host_log, &offered_table};

std::optional<fs::path> built_folder() {
#ifdef PIVRA_MODULE_BUILT_DIR
  return fs::path(PIVRA_MODULE_BUILT_DIR);
#else
  return std::nullopt;
#endif
}

Loaded load(const ModuleFile& module) {
  const auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string tried;
  for (const fs::path& candidate : module_candidates(exe.parent_path(), module.file, built_folder())) {
    if (!fs::exists(candidate, ec)) {
      tried += fmt::format("{}{}", tried.empty() ? "" : ", ", candidate.string());
      continue;
    }
    // Bound at once, so that a module that does not fit this system fails
    // here and not in the middle of a job; never unloaded, since its
    // libraries keep threads and thread-local data of their own.
    Library library(::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!library) {
      const char* error = ::dlerror();
      return {nullptr, candidate,
              fmt::format("{} {} cannot be loaded: {}", module.title, candidate.string(), error ? error : "unknown error")};
    }
    const auto attach = reinterpret_cast<AttachFn>(::dlsym(library.get(), module.attach_entry));
    if (attach == nullptr) {
      return {nullptr, candidate,
              fmt::format("{} {} is of another version (no {})", module.title, candidate.string(), module.attach_entry)};
    }
    attach(&kHost);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    diag::log(fmt::format("modules: loaded {} {} in {} ms", module.title, candidate.string(), ms.count()));
    return {std::move(library), candidate, {}};
  }
  return {nullptr, {}, fmt::format("{} {} is not installed (looked at {})", module.title, module.file, tried)};
}

// Loaded once per module, whichever thread asks first; the others wait.
const Loaded& loaded(const ModuleFile& module) {
  static std::mutex mutex;
  static std::map<std::string, Loaded, std::less<>> modules;
  const std::lock_guard lock(mutex);
  auto found = modules.find(module.file);
  if (found == modules.end()) found = modules.emplace(module.file, load(module)).first;
  return found->second;  // map nodes stay where they are
}

const Host* g_host = nullptr;

void to_host(std::string_view line, bool warning) { g_host->log(line, warning); }

}  // namespace

void forward_log_to_host(const Host* host) {
  if (host == nullptr || host->log == nullptr) return;
  g_host = host;
  diag::forward_to(&to_host);
}

void share_with_modules(std::string_view name, const void* table) {
  Offered& o = offered();
  const std::lock_guard lock(o.mutex);
  o.tables.insert_or_assign(std::string(name), table);
}

const void* shared_by_host(std::string_view name) {
  if (g_host == nullptr || g_host->shared == nullptr) return nullptr;
  return g_host->shared(name);
}

std::vector<fs::path> module_candidates(const fs::path& exe_folder, std::string_view file,
                                        const std::optional<fs::path>& built_folder) {
  std::vector<fs::path> out;
  if (!exe_folder.empty()) out.push_back((exe_folder / kModuleFolderFromBin / file).lexically_normal());
  if (built_folder) {
    const fs::path built = (*built_folder / file).lexically_normal();
    if (out.empty() || built != out.front()) out.push_back(built);
  }
  return out;
}

std::expected<const void*, std::string> table(const ModuleFile& module, const char* entry) {
  const Loaded& found = loaded(module);
  if (!found.library) return std::unexpected(found.why);
  using EntryFn = const void* (*)();
  const auto give = reinterpret_cast<EntryFn>(::dlsym(found.library.get(), entry));
  if (give == nullptr) {
    return std::unexpected(fmt::format("{} {} is of another version (no {})", module.title, found.path.string(), entry));
  }
  return give();
}

std::optional<fs::path> loaded_path(const ModuleFile& module) {
  const Loaded& found = loaded(module);
  if (!found.library) return std::nullopt;
  return found.path;
}

}  // namespace pivra::native
