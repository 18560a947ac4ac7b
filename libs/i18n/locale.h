#pragma once
// The two interface locales and how any language tag maps onto them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::locale {

struct Locale {
  std::string language;
  std::string script;
  std::string region;
  std::vector<std::string> variants;

  bool operator==(const Locale&) const = default;
  std::string tag() const;  // "en-US"
};

Locale en_us();
Locale zh_cn();

// Any tag ("zh_Hant_HK", "en-GB", "") to en-US or zh-CN: every Chinese tag
// gets the Simplified Chinese interface, everything else English.
Locale negotiate(std::string_view tag);

// Reads one environment variable; empty or unset give nothing.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The user's preferred languages from the locale environment, most preferred
// first, as tags such as "zh_CN". The first of LC_ALL, LC_MESSAGES and LANG
// that is set decides the messages locale; LANGUAGE (a colon-separated list)
// refines it unless that locale is C/POSIX, where messages stay untranslated.
std::vector<std::string> preferred_languages(const EnvLookup& env);

// The same from this process's environment.
std::vector<std::string> system_preferred_languages();

}  // namespace pivra::locale
