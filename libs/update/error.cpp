#include "update/error.h"

namespace pivra::update {

std::string UpdateError::message() const {
  switch (kind) {
    case Kind::network: return "network: " + detail;
    case Kind::manifest_parse: return "manifest parse: " + detail;
    case Kind::unsupported_schema: return "unsupported schema version " + detail;
    case Kind::platform_mismatch: return "platform mismatch: " + detail;
    case Kind::bad_manifest_signature: return "bad manifest signature";
    case Kind::sha256_mismatch: return "sha256 mismatch";
    case Kind::bad_artifact_signature: return "bad artifact signature";
    case Kind::invalid_bundle: return "invalid bundle: " + detail;
    case Kind::not_app_bundle: return "not running from a release folder";
    case Kind::cancelled: return "cancelled";
    case Kind::io: return "io: " + detail;
    case Kind::product_mismatch: return "product mismatch: " + detail;
    case Kind::channel_mismatch: return "channel mismatch: " + detail;
    case Kind::package_managed: return "updates come from the system's package manager";
    case Kind::architecture_mismatch: return "architecture mismatch: " + detail;
  }
  return detail;
}

}  // namespace pivra::update
