#include "model/commands/readers.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "json/record.h"
#include "model/project/text.h"

namespace pivra::command {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> digits(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> rounded(double f) {
  if (std::isnan(f)) return std::nullopt;
  if (f <= 0) return 0;
  double r = std::round(f);
  if (r >= 18446744073709551616.0) return kU64Max;
  return static_cast<std::uint64_t>(r);
}

std::optional<double> number(const json::Value* v) {
  const json::Number* n = v ? v->as_number() : nullptr;
  if (!n) return std::nullopt;
  return n->as_f64();
}

std::expected<std::optional<std::uint64_t>, HostError> time_value(const json::Value& args, std::string_view key,
                                                                  std::string_view context) {
  const json::Value* v = args.get(key);
  if (!v) return std::optional<std::uint64_t>{};
  auto t = json::from_value<TimeMs>(*v);
  if (!t) return invalid(fmt::format("{}: {}", key, t.error().message()));
  if (t->clock != TimeClock::source) return invalid(fmt::format("{} expects source clock", context));
  return t->ms;
}

}  // namespace

std::expected<std::uint64_t, HostError> read_source_time(const json::Value& args, std::string_view key,
                                                         std::string_view context) {
  auto t = time_value(args, key, context);
  if (!t) return std::unexpected(t.error());
  if (!*t) return invalid(fmt::format("missing argument: {}", key));
  return **t;
}

std::expected<std::optional<std::uint64_t>, HostError> read_optional_source_time(
    const json::Value& args, std::string_view key, std::string_view context) {
  return time_value(args, key, context);
}

std::optional<std::uint64_t> whole_number(const json::Value* v) {
  const json::Number* n = v ? v->as_number() : nullptr;
  if (!n) return std::nullopt;
  switch (n->kind) {
    case json::Number::Kind::unsigned_int: return n->u;
    case json::Number::Kind::negative_int: break;  // no index, id or time is below 0
    case json::Number::Kind::floating: break;
  }
  return std::nullopt;
}

std::expected<std::uint64_t, HostError> read_required_whole(const json::Value& args, std::string_view key) {
  if (auto v = whole_number(args.get(key))) return *v;
  return invalid(fmt::format("missing or invalid argument: {}", key));
}

std::expected<std::optional<std::uint64_t>, HostError> read_optional_whole(const json::Value& args,
                                                                           std::string_view key) {
  const json::Value* v = args.get(key);
  if (!v) return std::optional<std::uint64_t>{};
  if (auto w = whole_number(v)) return w;
  return invalid(fmt::format("missing or invalid argument: {}", key));
}

std::optional<std::uint64_t> read_lenient_whole(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return digits(*s);
  if (auto w = whole_number(v)) return w;
  if (auto f = number(v)) return rounded(*f);  // a negative one counts as 0
  return std::nullopt;
}

std::expected<std::optional<double>, HostError> read_f64(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  auto f = number(v);
  if (v && !f) return invalid(fmt::format("{} must be a number", key));
  if (f && !std::isfinite(*f)) return invalid(fmt::format("{} must be a finite number", key));
  return f;
}

std::expected<std::optional<float>, HostError> read_f32(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  auto f = number(v);
  if (v && !f) return invalid(fmt::format("{} must be a number", key));
  if (!f) return std::optional<float>{};
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!std::isfinite(*f) || *f > kMax || *f < -kMax) return invalid(fmt::format("{} must be a finite number", key));
  return static_cast<float>(*f);
}

bool is_too_long(std::string_view text) { return project::prefix_bytes(text, kMaxTextChars) < text.size(); }

HostError too_long(std::string_view key) {
  return HostError::invalid_argument(fmt::format("{} is too long (at most {} characters)", key, kMaxTextChars));
}

std::expected<std::optional<std::string>, HostError> read_bounded_text(const json::Value& args,
                                                                       std::string_view key) {
  auto text = read_text(args, key);
  if (text && is_too_long(*text)) return std::unexpected(too_long(key));
  return text;
}

std::optional<std::string> read_text(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  if (!v) return std::nullopt;
  if (const std::string* s = v->as_string()) return *s;
  if (const json::Number* n = v->as_number()) {
    if (n->kind == json::Number::Kind::unsigned_int) return std::to_string(n->u);
    if (n->kind == json::Number::Kind::negative_int) return std::to_string(n->i);
  }
  return std::nullopt;
}

bool is_hex_color(std::string_view text) {
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::expected<std::optional<std::string>, HostError> read_color(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  if (!v) return std::optional<std::string>{};
  const std::string* s = v->as_string();
  if (!s || !is_hex_color(*s)) return invalid(fmt::format("{} must be a colour such as #RRGGBB", key));
  return *s;
}

std::optional<bool> read_flag(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  if (!v || !v->as_bool()) return std::nullopt;
  return *v->as_bool();
}

}  // namespace pivra::command
