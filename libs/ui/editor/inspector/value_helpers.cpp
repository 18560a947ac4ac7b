// The inspector's value texts and readers (see values.h).

#include "ui/editor/inspector/values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace pivra::editor {

namespace {

std::string_view trim(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
std::string_view hex_digits(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return text;
}
// An unsigned decimal: digits, optionally after a plus sign; not empty.
std::optional<std::uint64_t> unsigned_part(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t v = 0;
  if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> parse_hex_color(std::string_view text) {
  const std::string_view d = hex_digits(text);
  if (!std::all_of(d.begin(), d.end(), is_hex)) return std::nullopt;
  std::string out = "#";
  if (d.size() == 6) {
    for (char c : d) out += upper(c);
  } else if (d.size() == 3) {
    for (char c : d) out.append(2, upper(c));
  } else {
    return std::nullopt;
  }
  return out;
}

std::string normalize_color_text(std::string_view text) {
  if (auto c = parse_hex_color(text)) return *c;
  std::string t(trim(text));
  for (char& c : t) c = upper(c);
  return t.starts_with('#') ? t : "#" + t;
}

gui::Rgba parse_hex_rgba(std::string_view text) {
  const std::string_view d = hex_digits(text);
  unsigned rgb = 0x1C1C1E;
  if (d.size() == 6 && std::all_of(d.begin(), d.end(), is_hex)) (void)std::from_chars(d.data(), d.data() + 6, rgb, 16);
  return {float((rgb >> 16) & 0xFF) / 255, float((rgb >> 8) & 0xFF) / 255, float(rgb & 0xFF) / 255, 1};
}

std::string seconds_label(std::uint64_t ms) {
  const float s = float(ms) / 1000.0f;
  const float tenths = std::round(s * 10);
  if (std::abs(s * 10 - tenths) < 0.05f) return fmt::format("{:.1f}s", tenths / 10);
  return fmt::format("{:.2f}s", s);
}

std::string number_label(double x) {
  const double whole = std::round(x);
  if (std::abs(x - whole) < 0.05) return fmt::format("{}", static_cast<long long>(whole));
  return fmt::format("{:.1f}", x);
}

double factor_at(const project::NumberRange& range, float f) {
  const float t = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  return range.fit(double(std::round(float(range.at_fraction(t)) * 100.0f) / 100.0f), range.min);
}

std::string factor_text(double factor) { return fmt::format("{:.2f}x", factor); }

std::string plain_number(float x) {
  if (!std::isfinite(x)) return "0";
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
  std::string out(buf.data(), r.ptr);
  return out == "-0" ? "0" : out;
}

std::optional<std::uint64_t> parse_time_text(std::string_view text) {
  text = trim(text);
  if (text.find(':') == std::string_view::npos) {
    double s = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), s);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(s) || s < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(s * 1000));
  }
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(':', from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  std::uint64_t hours = 0;
  if (parts.size() == 3) {
    auto h = unsigned_part(parts[0]);
    if (!h) return std::nullopt;
    hours = *h;
  }
  const auto minutes = unsigned_part(parts[parts.size() - 2]);
  if (!minutes || *minutes > 59) return std::nullopt;
  std::string_view sec = parts.back();
  std::uint64_t fraction_ms = 0;
  if (const std::size_t dot = sec.find('.'); dot != std::string_view::npos) {
    const std::string_view frac = sec.substr(dot + 1, 2);
    const auto f = unsigned_part(frac);
    if (frac.empty() || !f || frac.front() == '+') return std::nullopt;
    fraction_ms = frac.size() == 1 ? *f * 100 : *f * 10;
    sec = sec.substr(0, dot);
  }
  const auto seconds = unsigned_part(sec);
  if (!seconds || *seconds > 59) return std::nullopt;
  return hours * 3'600'000 + *minutes * 60'000 + *seconds * 1000 + fraction_ms;
}

std::optional<float> parse_field_number(std::string_view text) {
  std::string t(text);
  for (std::string_view unit : {"%", "pt", "\u00D7", "x", "s", "S"}) {
    for (std::size_t at; (at = t.find(unit)) != std::string::npos;) t.erase(at, unit.size());
  }
  const std::string_view n = trim(t);
  float v = 0;
  const char* first = n.data();
  if (!n.empty() && n.front() == '+') ++first;  // the standard reader takes a plus sign too
  const auto r = std::from_chars(first, n.data() + n.size(), v);
  if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size()) return std::nullopt;
  return v;
}

std::pair<std::uint64_t, std::uint64_t> clamp_drag_range(std::uint8_t mode, std::uint64_t start, std::uint64_t end,
                                                         std::uint64_t pointer, std::uint64_t anchor,
                                                         std::uint64_t lower, std::uint64_t upper,
                                                         std::uint64_t min_len, std::uint64_t duration) {
  const std::uint64_t limit = std::min(upper, duration);
  const auto sub = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
  if (mode == 0) {
    const std::uint64_t length = std::max(min_len, sub(end, start));
    const std::uint64_t latest = std::max(sub(limit, length), lower);
    const std::int64_t moved = std::int64_t(start) + (std::int64_t(pointer) - std::int64_t(anchor));
    const std::uint64_t s = std::uint64_t(std::clamp<std::int64_t>(moved, std::int64_t(lower), std::int64_t(latest)));
    return {s, std::min(limit, s + length)};
  }
  if (mode == 1) {
    const std::uint64_t latest = std::min(sub(limit, min_len), sub(end, min_len));
    return {std::clamp(pointer, std::min(lower, latest), latest), std::min(end, duration)};
  }
  const std::uint64_t earliest = std::max(start + min_len, lower + min_len);
  return {start, std::clamp(pointer, std::min(earliest, limit), limit)};
}

}  // namespace pivra::editor
