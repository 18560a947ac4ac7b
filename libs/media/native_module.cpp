#include "media/native_module.h"

#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/diag.h"

namespace pivra::media::native {
namespace {

namespace fs = std::filesystem;

struct DlClose {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using Library = std::unique_ptr<void, DlClose>;

// The module as loaded once for the process; `why` when it could not be.
struct Loaded {
  Library library;
  fs::path path;
  std::string why;
};

std::optional<fs::path> built_module() {
#ifdef PIVRA_MEDIA_MODULE_BUILT
  return fs::path(PIVRA_MEDIA_MODULE_BUILT);
#else
  return std::nullopt;
#endif
}

void host_log(std::string_view line, bool warning) {
  if (warning) {
    diag::warn(line);
  } else {
    diag::log(line);
  }
}
constexpr Host kHost{&host_log};

Loaded load() {
  const auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string tried;
  for (const fs::path& candidate : module_candidates(exe.parent_path(), built_module())) {
    if (!fs::exists(candidate, ec)) {
      tried += fmt::format("{}{}", tried.empty() ? "" : ", ", candidate.string());
      continue;
    }
    // Bound at once, so that a module that does not fit this system fails
    // here and not in the middle of a take; never unloaded, since its
    // libraries keep threads and thread-local data of their own.
    Library library(::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!library) {
      const char* error = ::dlerror();
      return {nullptr, candidate, fmt::format("the media module {} cannot be loaded: {}", candidate.string(),
                                              error ? error : "unknown error")};
    }
    const auto attach = reinterpret_cast<AttachFn>(::dlsym(library.get(), kAttachEntry));
    if (attach == nullptr) {
      return {nullptr, candidate,
              fmt::format("the media module {} is of another version (no {})", candidate.string(), kAttachEntry)};
    }
    attach(&kHost);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    diag::log(fmt::format("media: loaded the media module {} in {} ms", candidate.string(), ms.count()));
    return {std::move(library), candidate, {}};
  }
  return {nullptr, {}, fmt::format("the media module {} is not installed (looked at {})", kModuleFile, tried)};
}

const Loaded& loaded() {
  static const Loaded module = load();
  return module;
}

}  // namespace

std::vector<fs::path> module_candidates(const fs::path& exe_folder, const std::optional<fs::path>& built) {
  std::vector<fs::path> out;
  if (!exe_folder.empty()) out.push_back((exe_folder / kModuleFolderFromBin / kModuleFile).lexically_normal());
  if (built && (out.empty() || *built != out.front())) out.push_back(*built);
  return out;
}

std::expected<const void*, std::string> table(const char* entry) {
  const Loaded& module = loaded();
  if (!module.library) return std::unexpected(module.why);
  using EntryFn = const void* (*)();
  const auto give = reinterpret_cast<EntryFn>(::dlsym(module.library.get(), entry));
  if (give == nullptr) {
    return std::unexpected(
        fmt::format("the media module {} is of another version (no {})", module.path.string(), entry));
  }
  return give();
}

std::optional<fs::path> loaded_path() {
  const Loaded& module = loaded();
  if (!module.library) return std::nullopt;
  return module.path;
}

}  // namespace pivra::media::native
