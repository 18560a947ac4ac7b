#include "media/native_module.h"

namespace pivra::media::native {

const pivra::native::Spec& module() {
#ifdef PIVRA_MEDIA_MODULE_BUILT
  static constexpr const char* kBuilt = PIVRA_MEDIA_MODULE_BUILT;
#else
  static constexpr const char* kBuilt = nullptr;
#endif
  static constexpr pivra::native::Spec kMedia{kModuleFile, "the media module", kAttachEntry, kBuilt};
  return kMedia;
}

std::expected<const void*, std::string> table(const char* entry) { return pivra::native::table(module(), entry); }

std::optional<std::filesystem::path> loaded_path() { return pivra::native::loaded_path(module()); }

}  // namespace pivra::media::native
