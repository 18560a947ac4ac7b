#include "i18n/locale.h"

#include <cstdlib>

namespace pivra::locale {

std::string Locale::tag() const {
  std::string out = language;
  for (const auto* part : {&script, &region}) {
    if (!part->empty()) out += '-' + *part;
  }
  for (const auto& v : variants) out += '-' + v;
  return out;
}

Locale en_us() { return {"en", "", "US", {}}; }
Locale zh_cn() { return {"zh", "", "CN", {}}; }

Locale negotiate(std::string_view tag) {
  std::string t(tag);
  for (char& c : t) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t.size() >= 2 && t.starts_with("zh")) return zh_cn();
  return en_us();
}

namespace {

// "zh_CN.UTF-8@pinyin" -> "zh_CN": the codeset and modifier say nothing about language.
std::string strip_codeset(std::string_view locale) {
  auto cut = locale.find_first_of(".@");
  return std::string(locale.substr(0, cut));
}

}  // namespace

std::vector<std::string> preferred_languages(const EnvLookup& env) {
  std::optional<std::string> messages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    messages = env(name);
    if (messages && !messages->empty()) break;
    messages.reset();
  }
  if (!messages) return {};
  std::string base = strip_codeset(*messages);
  if (base.empty() || base == "C" || base == "POSIX") return {};

  std::vector<std::string> out;
  if (auto list = env("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      auto item = strip_codeset(rest.substr(0, colon));
      if (!item.empty()) out.push_back(std::move(item));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  out.push_back(std::move(base));
  return out;
}

std::vector<std::string> system_preferred_languages() {
  return preferred_languages([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace pivra::locale
