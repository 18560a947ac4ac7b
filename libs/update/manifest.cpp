#include "update/manifest.h"

#include <sys/utsname.h>

#include <string>

#include <fmt/format.h>

#include "update/manifest_json.h"

namespace pivra::update {

std::string_view machine_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#else
  static const std::string machine = [] {
    struct utsname u{};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
  }();
  return machine;
#endif
}

Result<UpdateManifest> UpdateManifest::from_json(std::string_view text) {
  auto parsed = json::from_str<UpdateManifest>(text);
  if (!parsed) return fail(UpdateError::Kind::manifest_parse, parsed.error().message());
  if (parsed->schema_version != 1)
    return fail(UpdateError::Kind::unsupported_schema, std::to_string(parsed->schema_version));
  if (parsed->platform != kPlatform) return fail(UpdateError::Kind::platform_mismatch, parsed->platform);
  return std::move(*parsed);
}

}  // namespace pivra::update
