#include "model/ai/ai_chat.h"

#include <thread>

#include "i18n/manager.h"
#include "json/record.h"
#include "model/ai/quick_answer.h"
#include "model/project/text.h"

namespace pivra::ai_chat {

using ai_chat_job::ChatMsg;
using ai_chat_job::ChatTurn;

std::string answer_text(const std::expected<json::Value, std::string>& answer) {
  if (!answer) return answer.error();
  if (auto pretty = json::to_string_pretty(*answer)) return std::move(*pretty);
  auto text = json::to_string_compact(*answer);
  return text ? std::move(*text) : text.error().message();
}

bool tool_needs_consent(std::string_view name) { return name == "asset_import" || name == "export_start"; }

std::expected<json::Value, std::string> ChatSession::run_tool(const std::string& name, const json::Value& args,
                                                              Workspace ws) {
  if (host_.run) return host_.run(name, args);
  return ai_tools::call_tool(ws.project, ws.assets, name, args, ws.store);
}

void ChatSession::submit(std::string_view text, const settings::AiChatSettings& settings, Workspace ws) {
  const std::string_view message = project::trim_white_space(text);
  if (message.empty() || busy()) return;

  show(ChatLine::Who::user, std::string(message));
  if (auto command = ai_tools::parse_chat_command(message)) {
    // Typed by the user: a quick command runs without asking. Its answer is
    // words for the user, shown whole (a model's calls show as cut JSON).
    const json::Value asked(command->args);
    show(ChatLine::Who::assistant,
         ai_tools::quick_answer_text(command->tool, asked, run_tool(command->tool, asked, ws)));
    return;
  }
  // A "/" line names a command: one that is none gets the commands' forms.
  if (message.starts_with('/')) {
    show(ChatLine::Who::assistant, ai_tools::slash_help(message));
    return;
  }
  if (settings.provider == settings::AiProvider::off || project::trim_white_space(settings.api_key).empty()) {
    show(ChatLine::Who::assistant, manager::t("editor-ai-need-provider"));
    return;
  }
  settings_ = settings;
  conversation_.push_back({ChatMsg::User{std::string(message)}});
  requests_ = 0;
  start_request(ws);
}

void ChatSession::start_request(Workspace ws) {
  if (requests_ >= kMaxRequestsPerMessage) {
    show(ChatLine::Who::assistant, manager::t("editor-ai-too-many-tools"));
    return;
  }
  ++requests_;
  auto [sender, receiver] = base::channel<ai_chat_job::Outcome>();
  reply_ = std::move(receiver);
  // The worker owns copies of everything and ends after one request; an
  // outcome that arrives after the session is gone is dropped by the channel.
  std::thread(ai_chat_job::worker, settings_, conversation_, ai_tools::project_duration_ms(ws.project, ws.store),
              ws.project.edit.view.playhead_ms, endpoints_, std::move(sender))
      .detach();
}

bool ChatSession::poll(Workspace ws) {
  if (!reply_) return false;
  if (auto outcome = reply_->try_recv()) {
    reply_.reset();
    take(std::move(*outcome), ws);
    return true;
  }
  if (!reply_->disconnected()) return false;
  reply_.reset();
  show(ChatLine::Who::assistant, manager::t("editor-ai-request-failed"));
  return true;
}

void ChatSession::take(ai_chat_job::Outcome outcome, Workspace ws) {
  if (!outcome) {
    show(ChatLine::Who::assistant, std::move(outcome.error()));
    return;
  }
  if (auto* text = std::get_if<ChatTurn::Text>(&outcome->value)) {
    conversation_.push_back({ChatMsg::Assistant{text->text, {}}});
    show(ChatLine::Who::assistant, std::move(text->text));
    return;
  }
  auto& calls = std::get<ChatTurn::ToolCalls>(outcome->value).calls;
  conversation_.push_back({ChatMsg::Assistant{"", calls}});
  held_ = std::move(calls);
  asked_ = false;
  run_held(ws);
}

void ChatSession::run_held(Workspace ws) {
  while (!held_.empty()) {
    const ai_chat_job::ToolCall& call = held_.front();
    const bool ask = host_.ask && (host_.needs_consent ? host_.needs_consent(call.name) : tool_needs_consent(call.name));
    if (ask && !asked_) {
      asked_ = true;
      host_.ask(call);
      return;
    }
    asked_ = false;
    std::string result = answer_text(run_tool(call.name, call.input, ws));
    show(ChatLine::Who::tool, call.name + ": " + result);
    conversation_.push_back({ChatMsg::ToolResult{call.id, call.name, std::move(result)}});
    held_.erase(held_.begin());
  }
  start_request(ws);
}

void ChatSession::answer_consent(bool yes, Workspace ws) {
  if (held_.empty() || !asked_) return;
  if (!yes) {
    const ai_chat_job::ToolCall call = held_.front();
    show(ChatLine::Who::tool, call.name + ": " + std::string(kDeclined));
    conversation_.push_back({ChatMsg::ToolResult{call.id, call.name, std::string(kDeclined)}});
    held_.erase(held_.begin());
    asked_ = false;
  }
  run_held(ws);
}

}  // namespace pivra::ai_chat
