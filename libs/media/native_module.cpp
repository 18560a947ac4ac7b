#include "media/native_module.h"

namespace pivra::media::native {

const pivra::native::ModuleFile& module() { return kMediaModule; }

std::expected<const void*, std::string> table(const char* entry) { return pivra::native::table(module(), entry); }

std::optional<std::filesystem::path> loaded_path() { return pivra::native::loaded_path(module()); }

}  // namespace pivra::media::native
