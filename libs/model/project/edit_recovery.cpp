#include "model/project/edit_recovery.h"

#include <system_error>

#include "base/bundle_files.h"
#include "base/replace_file.h"
#include "model/project/bundle_file.h"

namespace pivra::project {

namespace fs = std::filesystem;

namespace {
constexpr base::ReadOptions kEditRead{.max_bytes = std::size_t{64} << 20, .follow_link = false};
}  // namespace

std::optional<EditDecision> last_good_edit(const fs::path& bundle) {
  auto text = base::read_file(bundle / kLastGoodEditCopy, kEditRead);
  if (!text) return std::nullopt;
  auto parsed = read_edit_decision(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> unreadable_edit(const fs::path& bundle) {
  auto text = base::read_file(bundle / base::bundle::kEdit, kEditRead);
  if (!text) return is_missing(text.error()) ? std::nullopt : std::optional(system_message(text.error()));
  auto parsed = read_edit_decision(*text);
  if (parsed) return std::nullopt;
  return parsed.error().message();
}

std::expected<void, std::string> replace_unreadable_edit(const fs::path& bundle,
                                                         const std::optional<EditDecision>& replacement) {
  std::error_code ec;
  fs::rename(bundle / base::bundle::kEdit, bundle / kUnreadableEditCopy, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
  if (!replacement) return {};
  auto text = write_edit_decision(*replacement, json::Layout::pretty);
  if (!text) return std::unexpected(text.error().message());
  return write_bundle_file(bundle, base::bundle::kEdit, *text);
}

std::optional<std::string> unreadable_session(const fs::path& bundle) {
  auto text = base::read_file(bundle / base::bundle::kSession, kEditRead);
  if (!text) return is_missing(text.error()) ? std::nullopt : std::optional(system_message(text.error()));
  auto parsed = SessionManifest::deserialize_from_str(*text);
  if (parsed) return std::nullopt;
  return parsed.error().message();
}

std::expected<void, std::string> replace_unreadable_session(const fs::path& bundle, const SessionManifest& replacement) {
  auto text = replacement.serialize();
  if (!text) return std::unexpected(text.error().message());
  std::error_code ec;
  fs::rename(bundle / base::bundle::kSession, bundle / kUnreadableSessionCopy, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
  return write_bundle_file(bundle, base::bundle::kSession, *text);
}

}  // namespace pivra::project
