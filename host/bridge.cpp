#include "host/bridge.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "host/bridge_scripts.h"
#include "platform/diagnostic.h"
#include "platform/json_nesting.h"
#include "json/json_reader.h"

namespace mivo::host {
namespace {

using Json = nlohmann::ordered_json;

struct CallMessage {
  std::int64_t id = 0;
  std::string method;
  std::vector<Json> params;
};

const char* kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value";
  }
}

// Reads the message by the launcher's JSON reading rules: keys exact first, then in any
// letter case; null leaves a member at its zero value; a member of another type fails.
std::optional<CallMessage> parseCallMessage(std::string_view text, std::string& problem) {
  // Refused before the parser and the copies below, which recurse per level.
  if (!platform::jsonNestingWithin(text)) {
    problem = "not valid JSON (nested too deeply)";
    return std::nullopt;
  }
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    problem = "not valid JSON";
    return std::nullopt;
  }
  CallMessage message;
  if (json.is_null()) return message;
  if (!json.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  static constexpr std::string_view kKeys[] = {"id", "method", "params"};
  for (const auto& [key, value] : json.items()) {
    const std::size_t field = json::matchFieldKey(key, kKeys);
    if (field == std::size(kKeys) || value.is_null()) continue;
    if (field == 0) {
      if (value.is_number_integer() && !value.is_number_unsigned()) {
        message.id = value.get<std::int64_t>();
      } else if (value.is_number_unsigned() &&
                 value.get<std::uint64_t>() <=
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        message.id = static_cast<std::int64_t>(value.get<std::uint64_t>());
      } else {
        problem = "id is not an integer";
        return std::nullopt;
      }
    } else if (field == 1) {
      if (!value.is_string()) {
        problem = "method is not a string";
        return std::nullopt;
      }
      message.method = value.get<std::string>();
    } else {
      if (!value.is_array()) {
        problem = "params is not an array";
        return std::nullopt;
      }
      message.params.assign(value.begin(), value.end());
    }
  }
  return message;
}

}  // namespace

std::string Bridge::bind(std::string name, BoundFunction function) {
  std::string script = bindingScript(name);
  if (table_.find(name) == table_.end()) order_.push_back(name);
  table_.insert_or_assign(std::move(name), std::move(function));
  return script;
}

std::string answerScript(std::int64_t id, const CallOutcome& outcome) {
  return outcome.succeeded ? resolveScript(id, outcome.payload) : rejectScript(id, outcome.payload);
}

DecodedMessage Bridge::decode(std::string_view text) const {
  std::string problem;
  std::optional<CallMessage> message = parseCallMessage(text, problem);
  if (!message) {
    platform::diagnose({"dropped a bridge message: ", problem});
    return std::monostate{};
  }
  const auto entry = table_.find(message->method);
  if (entry == table_.end()) return resolveScript(message->id, "null");

  const BoundFunction& function = entry->second;
  if (message->params.size() != function.parameterCount) {
    return rejectScript(message->id, kArgumentsMismatch);
  }
  std::vector<std::string> arguments(message->params.size());
  for (std::size_t i = 0; i < message->params.size(); ++i) {
    const Json& param = message->params[i];
    if (param.is_string()) {
      arguments[i] = param.get<std::string>();
    } else if (!param.is_null()) {
      return rejectScript(message->id, "cannot decode argument " + std::to_string(i + 1) + " of " +
                                           message->method + ": expected a string, got " +
                                           kindOf(param));
    }
  }
  return PendingCall{message->id, function.lane,
                     [invoke = function.invoke, arguments = std::move(arguments)]() mutable {
                       return invoke(arguments);
                     }};
}

std::optional<std::string> Bridge::handleMessage(std::string_view text) const {
  DecodedMessage decoded = decode(text);
  if (auto* answer = std::get_if<std::string>(&decoded)) return std::move(*answer);
  auto* call = std::get_if<PendingCall>(&decoded);
  if (!call) return std::nullopt;
  CallOutcome outcome = call->work();
  if (outcome.onWindowThread) outcome = outcome.onWindowThread();
  return answerScript(call->id, outcome);
}

}  // namespace mivo::host
