#include "i18n/manager.h"

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/diag.h"
#include "i18n/resources.h"

namespace pivra::manager {

using i18n::Bundle;
using locale::en_us;
using locale::zh_cn;

namespace {

struct State {
  std::mutex lock;
  Locale locale = en_us();
};

State& state() {
  static State s;
  return s;
}

// The lock only fails when the process is already broken; carrying on with
// an unknown locale would be worse than stopping.
std::unique_lock<std::mutex> lock_state() {
  try {
    return std::unique_lock(state().lock);
  } catch (const std::system_error&) {
    diag::warn("i18n lock");
    std::abort();
  }
}

// Each locale's texts are parsed once for the process (a bundle is only read
// once built, so threads share it); each thread keeps the pair it last used,
// so that a lookup takes no lock.
std::shared_ptr<const Bundle> shared_bundle(const Locale& locale) {
  static std::mutex mutex;
  static std::vector<std::pair<Locale, std::shared_ptr<const Bundle>>> built;
  const std::lock_guard guard(mutex);
  for (const auto& [known, bundle] : built)
    if (known == locale) return bundle;
  auto bundle = std::make_shared<const Bundle>(build_bundle(locale));
  built.emplace_back(locale, bundle);
  return bundle;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct BundleCache {
  std::optional<Locale> locale;
  std::shared_ptr<const Bundle> primary;
  std::shared_ptr<const Bundle> fallback;  // none for English itself
  // The texts without arguments looked up so far: windows ask for their
  // labels again with every frame they build.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> plain;
};

thread_local BundleCache cache;

}  // namespace

Bundle build_bundle(const Locale& locale) {
  return build_bundle(locale.language, locale == zh_cn() ? i18n::zh_cn_resources() : i18n::en_us_resources());
}

Bundle build_bundle(std::string language, std::span<const i18n::ResourceText> resources) {
  Bundle bundle(std::move(language));
  for (const auto& resource : resources) {
    auto parsed = i18n::fluent::parse(resource.text);
    auto add_errors = bundle.add_resource(parsed);
    if (!parsed.errors.empty()) {
      diag::warn(fmt::format("i18n parse {}: {}", resource.name, i18n::fluent::describe(parsed.errors)));
    } else if (!add_errors.empty()) {
      std::string joined;
      for (const auto& e : add_errors) joined += (joined.empty() ? "" : "; ") + e;
      diag::warn(fmt::format("i18n add {}: {}", resource.name, joined));
    }
  }
  return bundle;
}

void init(std::optional<std::string_view> setting, std::span<const std::string> preferred) {
  Locale chosen = setting             ? locale::negotiate(*setting)
                  : preferred.empty() ? en_us()
                                      : locale::negotiate(preferred.front());
  {
    auto guard = lock_state();
    state().locale = std::move(chosen);
  }
  cache = {};
}

void init(std::optional<std::string_view> setting) {
  auto preferred = locale::system_preferred_languages();
  init(setting, preferred);
}

Locale current_locale() {
  auto guard = lock_state();
  return state().locale;
}

std::string translate(std::string_view id, const Args& args) {
  static const Locale english = en_us();
  Locale current = current_locale();
  if (cache.locale != current) {
    cache.primary = shared_bundle(current);
    // English needs no second lookup: both bundles would hold the same texts.
    cache.fallback = current == english ? nullptr : shared_bundle(english);
    cache.locale = std::move(current);
    cache.plain.clear();
  }
  if (!args.empty()) return format_with_fallback(*cache.primary, cache.fallback.get(), id, args);
  if (const auto known = cache.plain.find(id); known != cache.plain.end()) return known->second;
  std::string text = format_with_fallback(*cache.primary, cache.fallback.get(), id, args);
  cache.plain.emplace(std::string(id), text);
  return text;
}

std::string format_with_fallback(const Bundle& primary, const Bundle* fallback, std::string_view id,
                                 const Args& args) {
  if (auto text = primary.format(id, args)) return std::move(*text);
  if (fallback) {
    if (auto text = fallback->format(id, args)) return std::move(*text);
  }
  return std::string(id);
}

}  // namespace pivra::manager
