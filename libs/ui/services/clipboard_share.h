#pragma once
// Puts a GIF file on the clipboard so that another application pastes it as
// GIF image data (image/gif) or as the file itself (a file URI list). Called
// after an area recording was saved as GIF and after a GIF export.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace pivra::clipboard_share {

// The largest GIF whose bytes go on the clipboard; a larger one is offered
// as the file alone. The clipboard holds what it offers for as long as this
// process owns it: a five-minute 1080p GIF export is 650 MB, which the
// process once held (twice over while it was copied in) until another
// application took the clipboard.
inline constexpr std::uintmax_t kClipboardGifBytes = std::uintmax_t{64} << 20;

// On the UI thread only. Fails with "not a gif" (the extension, any case, is
// not gif), the system's text when the file cannot be read, "gif is empty" (5
// bytes or fewer) or "clipboard must be written on the main thread"; the
// clipboard keeps what it held then.
std::expected<void, std::string> copy_gif_file(const std::filesystem::path& path);
// The same for a GIF of our own temporary folder: the file is removed once
// another application owns the clipboard (it no longer offers the file).
std::expected<void, std::string> offer_temporary_gif(const std::filesystem::path& path);

}  // namespace pivra::clipboard_share
