#include "i18n/manager.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "i18n/resources.h"

namespace pivra::i18n {
namespace {

struct State {
  std::mutex lock;
  Locale locale = en_us();
};

State& state() {
  static State s;
  return s;
}

struct BundleCache {
  std::optional<Locale> locale;
  std::unique_ptr<Bundle> primary;
  std::unique_ptr<Bundle> fallback;
};

thread_local BundleCache cache;

}  // namespace

Bundle build_bundle(const Locale& locale) {
  Bundle bundle(locale.language);
  auto resources = locale == zh_cn() ? zh_cn_resources() : en_us_resources();
  for (const auto& resource : resources) {
    auto parsed = fluent::parse(resource.text);
    auto add_errors = bundle.add_resource(parsed);
    if (!parsed.errors.empty()) {
      std::fprintf(stderr, "i18n parse %.*s: %s\n", static_cast<int>(resource.name.size()), resource.name.data(),
                   fluent::describe(parsed.errors).c_str());
    } else if (!add_errors.empty()) {
      std::string joined;
      for (const auto& e : add_errors) joined += (joined.empty() ? "" : "; ") + e;
      std::fprintf(stderr, "i18n add %.*s: %s\n", static_cast<int>(resource.name.size()), resource.name.data(),
                   joined.c_str());
    }
  }
  return bundle;
}

void init(std::optional<std::string_view> setting, std::span<const std::string> preferred) {
  Locale locale = setting ? negotiate(*setting) : preferred.empty() ? en_us() : negotiate(preferred.front());
  {
    std::lock_guard guard(state().lock);
    state().locale = std::move(locale);
  }
  cache = {};
}

void init(std::optional<std::string_view> setting) {
  auto preferred = system_preferred_languages();
  init(setting, preferred);
}

Locale current_locale() {
  std::lock_guard guard(state().lock);
  return state().locale;
}

std::string translate(std::string_view id, const Args& args) {
  static const Locale english = en_us();
  Locale locale = current_locale();
  if (cache.locale != locale) {
    cache.primary = std::make_unique<Bundle>(build_bundle(locale));
    cache.fallback = std::make_unique<Bundle>(build_bundle(english));
    cache.locale = std::move(locale);
  }
  // English needs no second lookup: both bundles hold the same texts.
  return format_with_fallback(*cache.primary, *cache.locale == english ? nullptr : cache.fallback.get(), id, args);
}

std::string format_with_fallback(const Bundle& primary, const Bundle* fallback, std::string_view id,
                                 const Args& args) {
  if (auto text = primary.format(id, args)) return std::move(*text);
  if (fallback) {
    if (auto text = fallback->format(id, args)) return std::move(*text);
  }
  return std::string(id);
}

}  // namespace pivra::i18n
