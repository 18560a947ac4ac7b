#include "update/manifest.h"

#include <fmt/format.h>

#include "update/manifest_json.h"

namespace pivra::update {

Result<UpdateManifest> UpdateManifest::from_json(std::string_view text) {
  auto parsed = json::from_str<UpdateManifest>(text);
  if (!parsed) return fail(UpdateError::Kind::manifest_parse, parsed.error().message());
  if (parsed->schema_version != 1)
    return fail(UpdateError::Kind::unsupported_schema, std::to_string(parsed->schema_version));
  if (parsed->platform != kPlatform) return fail(UpdateError::Kind::platform_mismatch, parsed->platform);
  return std::move(*parsed);
}

}  // namespace pivra::update
