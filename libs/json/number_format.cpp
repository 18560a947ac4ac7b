#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pivra::json {
namespace {

// Lays out shortest digits d (no point) with decimal exponent e of the first
// digit. Plain between min_e and max_e inclusive, else d[.ddd]e±x.
char* layout_float(const char* digits, int ndigits, int e, int min_e, int max_e, char* out) {
  if (e >= min_e && e <= max_e) {
    if (e >= ndigits - 1) {
      // Every digit before the point: 1500 -> 1500.0
      std::memcpy(out, digits, static_cast<std::size_t>(ndigits));
      out += ndigits;
      for (int i = ndigits; i <= e; ++i) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    } else if (e < 0) {
      // 0.00025
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -(e + 1); ++i) *out++ = '0';
      std::memcpy(out, digits, static_cast<std::size_t>(ndigits));
      out += ndigits;
    } else {
      // 12.75
      std::memcpy(out, digits, static_cast<std::size_t>(e + 1));
      out += e + 1;
      *out++ = '.';
      std::memcpy(out, digits + e + 1, static_cast<std::size_t>(ndigits - e - 1));
      out += ndigits - e - 1;
    }
    return out;
  }
  *out++ = digits[0];
  if (ndigits > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, static_cast<std::size_t>(ndigits - 1));
    out += ndigits - 1;
  }
  *out++ = 'e';
  *out++ = e < 0 ? '-' : '+';
  return std::to_chars(out, out + 8, e < 0 ? -e : e).ptr;
}

template <class F>
char* format_float(F v, char* out, int min_e, int max_e) {
  if (v == 0) {
    if (std::signbit(v)) *out++ = '-';
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  if (v < 0) {
    *out++ = '-';
    v = -v;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char sci[kNumberBufferSize];
  char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  char digits[kNumberBufferSize];
  int nd = 0;
  const char* p = sci;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int e = 0;
  ++p;  // 'e'
  bool neg = *p == '-';
  ++p;
  std::from_chars(p, end, e);
  if (neg) e = -e;
  return layout_float(digits, nd, e, min_e, max_e, out);
}

}  // namespace

char* format_u64(std::uint64_t v, char* out) { return std::to_chars(out, out + 20, v).ptr; }
char* format_i64(std::int64_t v, char* out) { return std::to_chars(out, out + 21, v).ptr; }
char* format_f64(double v, char* out) { return format_float(v, out, -5, 15); }
char* format_f32(float v, char* out) { return format_float(v, out, -6, 12); }
char* format_f64_plain(double v, char* out) {
  const bool whole = std::isfinite(v) && v == std::trunc(v);
  return format_float(v, out, -5, whole ? std::numeric_limits<int>::max() : 15);
}

}  // namespace pivra::json
