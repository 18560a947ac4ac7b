#pragma once
// The desktop portal's ScreenCast dialogue over GDBus: a session, the source
// choice (kept by the portal's restore token, so the user picks once), the
// start and the PipeWire remote the stream is read from.
//
// Every call waits for the portal's Response on a main context of its own,
// iterated on the calling thread, so it works on any thread and needs no
// application event loop. It blocks while the desktop asks the user.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "capture/error.h"

namespace pivra::capture::portal {

// What SelectSources may offer (the portal's `types` bits).
enum class SourceKind : std::uint32_t { Monitor = 1, Window = 2 };
// The portal's `cursor_mode` bits.
enum CursorMode : std::uint32_t { kCursorHidden = 1, kCursorEmbedded = 2, kCursorMetadata = 4 };

// How a portal request ended (its Response code).
enum class Answer : std::uint32_t { Granted = 0, Cancelled = 1, Failed = 2 };

// The error of a request to the portal `iface` (ScreenCast by default) that
// did not end in Granted: the user's cancel is a denied permission naming
// what was declined, the rest a failure with the portal's words.
CaptureError answer_error(Answer answer, std::string_view what,
                          std::string_view iface = "org.freedesktop.portal.ScreenCast");

struct StreamInfo {
  std::uint32_t node = 0;  // the PipeWire node of the stream
  std::int32_t x = 0, y = 0;  // position in the compositor's space, when told
  std::uint32_t width = 0, height = 0;  // 0 when the portal did not say
};

// What a stream shows of the pointer: a recording follows it (its place
// from the stream's metadata, or drawn into the pictures where the portal
// offers nothing else); the frames of a scrolling capture keep it out,
// since a pointer standing still over a page that moves would be stitched
// into it again and again.
enum class PointerInStream : std::uint8_t { Followed, LeftOut };

// The `cursor_mode` to ask for among the portal's `available` modes; 0
// asks for none (the portal's own default).
std::uint32_t cursor_mode_for(std::uint32_t available, PointerInStream pointer);
// "hidden", "embedded", "metadata", or for 0 (none asked) the portal's own choice.
std::string_view cursor_mode_name(std::uint32_t mode);

struct ScreenCastChoice {
  SourceKind kind = SourceKind::Monitor;
  std::optional<std::string> restore_token;
  PointerInStream pointer = PointerInStream::Followed;
};

struct PortalInfo {
  std::uint32_t version = 0;  // 0: no ScreenCast on this bus
  std::uint32_t source_types = 0;
  std::uint32_t cursor_modes = 0;
};

// One open ScreenCast session; closed with it.
class ScreenCastSession {
 public:
  // Asks the portal: CreateSession, SelectSources, Start. The restore token it
  // gives back is in restore_token().
  static CaptureResult<ScreenCastSession> open(const ScreenCastChoice& choice);
  // The portal's ScreenCast properties; version 0 when the portal is not there.
  static PortalInfo probe();

  ScreenCastSession(ScreenCastSession&&) noexcept;
  ScreenCastSession& operator=(ScreenCastSession&&) noexcept;
  ~ScreenCastSession();

  const std::vector<StreamInfo>& streams() const;
  const std::optional<std::string>& restore_token() const;
  std::uint32_t cursor_mode() const;
  // The PipeWire socket that reaches this session's streams.
  CaptureResult<base::UniqueFd> open_pipewire_remote();

 private:
  struct State;
  explicit ScreenCastSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The token that lets the portal skip the choice next time, kept per source
// kind in the state folder ($XDG_STATE_HOME/cobrune/screencast/), with the
// last answer the portal gave. A token names the one output granted with
// it, so each display has its own (`display`: its name; empty where the
// display is not known).
namespace memory {
std::optional<std::string> restore_token(SourceKind kind, std::string_view display = {});
void remember(SourceKind kind, const std::optional<std::string>& token, std::string_view display = {});
void remember_denied(SourceKind kind, std::string_view display = {});
// Granted once a token is kept (for any display), Denied after a refusal,
// else not yet asked.
enum class Remembered { NotAsked, Granted, Denied };
Remembered last_answer(SourceKind kind);
}  // namespace memory

// Whether a kept token is used or the desktop asked afresh.
enum class Choice : std::uint8_t { Kept, Asked };

// A session for `kind` (of `display`, by its name) opened with the token
// kept for it, unless `choice` asks afresh; its answer kept: the new token
// of a grant, or the refusal when the user cancelled the dialog.
CaptureResult<ScreenCastSession> open_remembered(SourceKind kind,
                                                 PointerInStream pointer = PointerInStream::Followed,
                                                 std::string_view display = {}, Choice choice = Choice::Kept);

}  // namespace pivra::capture::portal
