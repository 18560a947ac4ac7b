#include "model/project/step_label.h"

#include <algorithm>
#include <optional>

#include "model/project/text.h"
#include "base/ascii.h"

namespace pivra::overlay {

namespace {

constexpr std::int64_t kMaxShifted = 2147483647;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal digits with one optional leading "+", within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::int64_t shifted(std::int64_t v, std::int64_t delta, std::int64_t hi) {
  return std::clamp<std::int64_t>(v + delta, 1, hi);
}

std::string letters(std::uint64_t n, bool upper) {
  std::string out;
  while (n > 0) {
    --n;
    out.push_back(static_cast<char>((upper ? 'A' : 'a') + n % 26));
    n /= 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string roman(std::uint32_t n) {
  static constexpr std::pair<std::uint32_t, const char*> kPairs[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  n = std::min<std::uint32_t>(n, 3999);
  std::string out;
  for (auto [v, s] : kPairs)
    while (n >= v) {
      out += s;
      n -= v;
    }
  return out;
}

std::optional<std::string> shift_dotted(const std::string& s, std::int32_t delta) {
  if (s.front() == '.' || s.back() == '.' || s.find("..") != std::string::npos) return std::nullopt;
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    auto part = parse_u32(std::string_view(s).substr(start, dot - start));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  std::uint32_t v = parts.back();
  if (delta < 0 && v < 2) {
    if (parts.size() > 1) parts.pop_back();
  } else {
    parts.back() = static_cast<std::uint32_t>(shifted(v, delta, kMaxShifted));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(parts[i]);
  }
  return out;
}

std::optional<std::string> shift_roman(const std::string& s, std::int32_t delta) {
  auto value_of = [](char c) -> int {
    switch (c) {
      case 'I': return 1; case 'V': return 5; case 'X': return 10; case 'L': return 50;
      case 'C': return 100; case 'D': return 500; case 'M': return 1000; default: return 0;
    }
  };
  const std::string upper = base::ascii_upper(s);
  std::int64_t value = 0;
  int largest = 0;
  for (auto it = upper.rbegin(); it != upper.rend(); ++it) {
    int v = value_of(*it);
    if (v == 0) return std::nullopt;
    if (v < largest) {
      value -= v;
    } else {
      value += v;
      largest = v;
    }
  }
  if (value < 1 || roman(static_cast<std::uint32_t>(std::min<std::int64_t>(value, 3999))) != upper)
    return std::nullopt;
  std::string out = roman(static_cast<std::uint32_t>(shifted(value, delta, 3999)));
  bool has_lower = std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return has_lower ? base::ascii_lower(out) : out;
}

std::optional<std::string> shift_letters(const std::string& s, std::int32_t delta) {
  if (!std::all_of(s.begin(), s.end(), is_ascii_letter)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    value = value * 26 + static_cast<std::uint64_t>(base::ascii_lower(c) - 'a' + 1);
    if (value > 0xFFFFFFFFull) {
      value = 0xFFFFFFFFull;
      break;
    }
  }
  std::string out = letters(
      static_cast<std::uint64_t>(shifted(static_cast<std::int64_t>(value), delta, kMaxShifted)), true);
  // Each letter keeps the case of the letter it replaces, counted from the
  // right, so "Intro" becomes "Intrp"; new leading letters follow the first.
  auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t from_right = out.size() - 1 - i;
    char model = from_right < s.size() ? s[s.size() - 1 - from_right] : s.front();
    if (!is_upper(model)) out[i] = base::ascii_lower(out[i]);
  }
  return out;
}

std::optional<std::string> shift_trailing_number(const std::string& s, std::int32_t delta) {
  std::size_t start = s.size();
  while (start > 0 && is_ascii_digit(s[start - 1])) --start;
  if (start == s.size()) return std::nullopt;
  auto n = parse_u32(std::string_view(s).substr(start));
  if (!n) return std::nullopt;
  return s.substr(0, start) + std::to_string(shifted(*n, delta, kMaxShifted));
}

}  // namespace

std::string format_step_number(StepNumberFormat format, std::uint32_t n) {
  n = std::max<std::uint32_t>(n, 1);
  switch (format) {
    case StepNumberFormat::decimal: return std::to_string(n);
    case StepNumberFormat::upper_alpha: return letters(n, true);
    case StepNumberFormat::lower_alpha: return letters(n, false);
    case StepNumberFormat::upper_roman: return roman(n);
    case StepNumberFormat::lower_roman: return base::ascii_lower(roman(n));
  }
  return std::to_string(n);
}

std::string sanitize_step_label(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size() && kept < kMaxStepLabelChars;) {
    std::size_t begin = pos;
    char32_t c = project::next_char(text, pos);
    if (project::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(text.substr(begin, pos - begin));
    ++kept;
  }
  return out;
}

std::string shift_step_label(std::string_view label, StepNumberFormat format, std::int32_t delta) {
  std::string s = sanitize_step_label(label);
  if (delta == 0) return s;
  if (s.empty()) return format_step_number(format, 1);
  if (auto r = shift_dotted(s, delta)) return *r;
  bool roman_format =
      format == StepNumberFormat::upper_roman || format == StepNumberFormat::lower_roman;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < s.size(); ++chars) project::next_char(s, pos);
  if (roman_format || chars >= 2)
    if (auto r = shift_roman(s, delta)) return *r;
  if (auto r = shift_letters(s, delta)) return *r;
  if (auto r = shift_trailing_number(s, delta)) return *r;
  return delta < 1 ? s : s + "2";
}

std::string next_step_label_skip(const OverlayList& segments, std::size_t skip) {
  std::optional<std::uint32_t> largest;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i == skip || segments[i].mode != OverlayMode::step) continue;
    auto n = parse_u32(project::trim_white_space(segments[i].active().view().text));
    if (n && (!largest || *n > *largest)) largest = n;
  }
  if (!largest) return "1";
  return std::to_string(*largest == 0xFFFFFFFFu ? *largest : *largest + 1);
}

}  // namespace pivra::overlay
