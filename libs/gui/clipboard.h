#pragma once
// The system clipboard: text, PNG and GIF images, file lists, or several
// entries at once in the order the writer gives (receivers take the first
// format they understand). UI thread only, as Qt's clipboard is.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::gui {

// UTF-8; X clients also get it as UTF8_STRING and text/plain;charset=utf-8.
inline constexpr std::string_view kMimeText = "text/plain";
inline constexpr std::string_view kMimePng = "image/png";
inline constexpr std::string_view kMimeGif = "image/gif";
inline constexpr std::string_view kMimeUriList = "text/uri-list";

struct ClipboardEntry {
  std::string mime;
  std::string bytes;

  static ClipboardEntry text(std::string_view utf8) {
    return {std::string(kMimeText), std::string(utf8)};
  }
  static ClipboardEntry png(std::string bytes) { return {std::string(kMimePng), std::move(bytes)}; }
  static ClipboardEntry gif(std::string bytes) { return {std::string(kMimeGif), std::move(bytes)}; }
  // file:// URIs, one per line, as file managers expect.
  static ClipboardEntry files(const std::vector<std::filesystem::path>& paths);
  friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};

// Replaces the clipboard's content with these entries, in this order.
void write_clipboard(const std::vector<ClipboardEntry>& entries);
void write_clipboard_text(std::string_view utf8);
void clear_clipboard();

// The formats on offer, in the owner's order, with their bytes.
std::vector<ClipboardEntry> read_clipboard();
std::optional<std::string> read_clipboard_text();
// PNG bytes: the owner's own PNG, or any image it offers encoded as PNG.
std::optional<std::string> read_clipboard_png();
std::optional<std::string> read_clipboard_gif();
// Local files only; other URIs are left out.
std::vector<std::filesystem::path> read_clipboard_files();

}  // namespace pivra::gui
