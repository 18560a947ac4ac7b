#pragma once
// Crash reporting. A handler for fatal signals (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) and for exceptions that nobody caught
// writes one JSON crash record into the "pending" folder of the crash root;
// the next start uploads the pending records (a few per start, one multipart
// POST each) to the endpoint of the advanced settings and moves each to
// "uploaded" after a 2xx reply; a file there that is not such a record is
// moved to "rejected" unsent. Nothing is sent without an endpoint, and only
// over https.
//
// The handler runs where almost nothing is allowed (a signal handler of a
// broken process): everything the record needs besides the backtrace, the
// breadcrumbs and the clock is gathered by `init`, and the record is written
// with write(2) from fixed buffers, without allocating or taking a lock that
// the crashing thread could hold (a fault inside the allocator holds its
// lock): the frames are named from the objects' symbol tables, read with
// pread(2) (crash_symbols.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings/settings.h"

namespace pivra::crash {

// The fixed tag of every record.
inline constexpr std::string_view kCrashType = "native_panic";

// No record the handler writes is larger (its variable parts are cut to
// fit); a pending file that is larger is not one of them.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// Records sent by one start; the others wait for a later one.
inline constexpr std::size_t kMaxUploadsPerStart = 8;

// With it set to 1, an endpoint on http://127.0.0.1 is accepted as well: the
// tests post to a local server. Real uploads need https.
inline constexpr const char* kAllowLoopbackHttpVariable = "PIVRA_TEST_CRASH_UPLOAD_LOOPBACK";

// "crashes" beside the diagnostic log: $XDG_STATE_HOME/cobrune/logs/crashes
// ("./cobrune/logs/crashes" without a home folder).
std::filesystem::path crashes_root();

// With crash reporting on: creates "pending" and "uploaded", gathers the
// record's fixed fields and installs the handlers (the previous ones run after
// ours). Off: logs "crash: disabled" and installs nothing. Called once, on the
// main thread, before other threads exist.
void init(const settings::AdvancedSettings& advanced);

// The records waiting in "pending" (extension exactly "json"), in descending
// order of their paths; empty when the folder is missing.
std::vector<std::filesystem::path> pending_artifacts();

// The endpoint that uploads go to: `crash_upload_url` trimmed, when crash
// reporting is on and it is an https URL (or a loopback http one while the
// test variable is set); none otherwise. A refused endpoint is logged.
std::optional<std::string> upload_endpoint(const settings::AdvancedSettings& advanced);

// Starts the detached thread "pivra-crash-upload" when there is an endpoint;
// it lists what is pending and uploads it. Returns at once.
void spawn_upload(const settings::AdvancedSettings& advanced);

// The thread's work, in list order, for at most kMaxUploadsPerStart records:
// each posted as the file part "upload_file_minidump" (application/json) of a
// multipart form; moved to "uploaded" on a 2xx reply ("crash: uploaded
// <path>"), kept otherwise ("crash: upload <path> failed: <error>"). A file
// that is not a record the handler wrote (a link, anything but a regular
// file, larger than kMaxRecordBytes, or not such a record) is never read
// through or sent: it is moved to "rejected" with a log line.
void upload_all(const std::vector<std::filesystem::path>& records, const std::string& url);

// The multipart body of one record and its Content-Type value.
struct MultipartForm {
  std::string content_type;
  std::string body;
};
MultipartForm multipart_form(std::string_view file_name, std::string_view content);

// The primary display's size for later records (0 x 0 until it is called).
void note_screen_size(std::uint32_t width, std::uint32_t height);

// The line with every URL's "user:password@" and "?query" left out (the
// fragment stays). URLs are "scheme://..." and the application's own
// "cobrune:", "vantrel:" and "pivra:" addresses. Writes through `put`, so
// that the handler can use it without allocating.
void scrub_urls(std::string_view line, void (*put)(std::string_view piece, void* context), void* context);
std::string scrub_urls(std::string_view line);

}  // namespace pivra::crash
