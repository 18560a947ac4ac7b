#include "ui/toolkit/ime.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace pivra::ime {

namespace {

std::size_t byte_of_char(std::string_view text, std::size_t chars) {
  return base::utf8_offset_of_char(text, chars);
}
std::size_t chars_in(std::string_view text) { return base::utf8_char_count(text); }

std::size_t floor_boundary(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  while (byte > 0 && !base::is_utf8_boundary(text, byte)) --byte;
  return byte;
}

}  // namespace

ByteRange utf16_range_to_bytes(std::string_view text, Utf16Range range) {
  return {gui::utf8_offset_of_utf16(text, range.start), gui::utf8_offset_of_utf16(text, range.end)};
}

Utf16Range bytes_to_utf16_range(std::string_view text, ByteRange range) {
  return {gui::utf16_offset_of_utf8(text, range.start), gui::utf16_offset_of_utf8(text, range.end)};
}

Utf16Selection selection(std::string_view text, std::size_t anchor, std::size_t caret) {
  const std::size_t n = chars_in(text);
  anchor = std::min(anchor, n);
  caret = std::min(caret, n);
  const ByteRange bytes{byte_of_char(text, std::min(anchor, caret)),
                        byte_of_char(text, std::max(anchor, caret))};
  return {bytes_to_utf16_range(text, bytes), caret < anchor};
}

Replaced apply_replace(std::string& text, std::optional<Utf16Range> range,
                       std::optional<ByteRange> marked, std::size_t anchor, std::size_t caret,
                       std::string_view inserted, bool mark, std::size_t max_chars) {
  const std::size_t n = chars_in(text);
  anchor = std::min(anchor, n);
  caret = std::min(caret, n);
  ByteRange target;
  if (range) {
    target = utf16_range_to_bytes(text, *range);
    target.start = std::min(target.start, text.size());
  } else if (anchor != caret) {
    target = {byte_of_char(text, std::min(anchor, caret)), byte_of_char(text, std::max(anchor, caret))};
  } else if (marked) {
    target.start = std::min(marked->start, text.size());
    target.end = std::max(target.start, std::min(marked->end, text.size()));
  } else {
    target.start = target.end = byte_of_char(text, caret);
  }
  target.start = floor_boundary(text, target.start);
  target.end = std::max(target.start, floor_boundary(text, target.end));

  const std::size_t kept = chars_in(std::string_view(text).substr(0, target.start)) +
                           chars_in(std::string_view(text).substr(target.end));
  const std::size_t room = kept >= max_chars ? 0 : max_chars - kept;
  const std::string_view taken = inserted.substr(0, byte_of_char(inserted, room));
  text.replace(target.start, target.end - target.start, taken);

  Replaced r;
  r.caret = r.anchor = chars_in(std::string_view(text).substr(0, target.start + taken.size()));
  if (mark && !taken.empty()) r.marked = ByteRange{target.start, target.start + taken.size()};
  return r;
}

bool is_text_control_key(std::string_view key, bool ctrl, bool super) {
  static constexpr std::array<std::string_view, 14> kKeys{
      "up",  "down",  "left",   "right",  "home",      "end",   "pageup",
      "pagedown", "tab", "enter", "return", "escape", "backspace", "delete"};
  return ctrl || super || std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

}  // namespace pivra::ime
