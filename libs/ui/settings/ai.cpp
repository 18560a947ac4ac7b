// The AI page: the chat model that edits projects when asked, its key in the
// keyring, the model's name and, for the OpenAI-style API, its address.

#include <algorithm>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using settings::AiProvider;

bool chat_on(const Settings& s) { return s.ai_chat.provider != AiProvider::off; }

std::optional<std::string> set_base_url(Settings& s, std::string_view text) {
  const std::string_view t = base::trim_space(text);
  const bool web = base::ascii_lower(t.substr(0, 8)) == "https://" || base::ascii_lower(t.substr(0, 7)) == "http://";
  if (!t.empty() && (!web || t.find_first_of(" \t") != std::string_view::npos)) return manager::t("settings-invalid-url");
  s.ai_chat.base_url = std::string(t);
  return std::nullopt;
}

const Row kRows[] = {
    ChoiceRow{.id = "ai-provider",
              .key = "ai_chat.provider",
              .label = "settings-ai-provider",
              .hint = "settings-ai-provider-hint",
              // The services' names, the same in every language.
              .choices = [](const Settings&) {
                return std::vector<std::string>{manager::t("settings-ai-off"), "OpenAI", "Anthropic"};
              },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.ai_chat.provider); },
              .option = PIVRA_CHOICE_SET(s.ai_chat.provider = static_cast<AiProvider>(std::min<std::size_t>(p, 2)))},
    KeyRow{.id = "ai-key",
           .key = "ai_chat.api_key",
           .label = "settings-ai-key",
           .hint = "settings-ai-key-hint",
           .credential = settings::Credential::ai_chat_api_key,
           .shown = chat_on},
    FieldRow{.id = "ai-model",
             .key = "ai_chat.model",
             .label = "settings-ai-model",
             .hint = "settings-ai-model-hint",
             .value = [](const Settings& s) { return s.ai_chat.model; },
             .apply = [](Settings& s, std::string_view text) -> std::optional<std::string> {
               s.ai_chat.model = std::string(base::trim_space(text));
               return std::nullopt;
             },
             // What an empty name uses.
             .placeholder = [](const Settings& s) { return s.ai_chat.resolved_model(); },
             .shown = chat_on},
    FieldRow{.id = "ai-base-url",
             .key = "ai_chat.base_url",
             .label = "settings-ai-base-url",
             .hint = "settings-ai-base-url-hint",
             .value = [](const Settings& s) { return s.ai_chat.base_url; },
             .apply = set_base_url,
             .placeholder = [](const Settings&) { return std::string(settings::kOpenAiBaseUrl); },
             .shown = [](const Settings& s) { return s.ai_chat.provider == AiProvider::open_ai; }},
};

}  // namespace

std::span<const Row> ai_rows() { return kRows; }

}  // namespace pivra::settings_window
