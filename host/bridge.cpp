/*
 * Turns a text message from the page into an answer script or a call ready to run.
 * parseCallMessage reads the JSON, then decode looks the method up in table_, fits the parameters
 * and packs them with the function as a PendingCall. decode runs no bound function; handleMessage
 * does, both hops at once on the calling thread. bind fills table_ and order_, and the message
 * path only reads them, without a lock.
 */
#include "host/bridge.h"


#include "host/bridge_scripts.h"
#include "platform/diagnostic.h"
#include "platform/json_nesting.h"
#include "json/json_reader.h"
#include "json/json_value.h"

namespace mivo::host {
namespace {

using json::Value;

struct CallMessage {
  std::int64_t id = 0;
  std::string method;
  std::vector<Value> params;
};

const char* kindOf(const Value& value) {
  switch (value.type()) {
    case Value::Type::Boolean:
      return "a boolean";
    case Value::Type::Integer:
    case Value::Type::Unsigned:
    case Value::Type::Float:
      return "a number";
    case Value::Type::Array:
      return "an array";
    case Value::Type::Object:
      return "an object";
    default:
      return "a value";
  }
}

// Reads the message by the launcher's JSON reading rules: keys exact first, then in any
// letter case; null leaves a member at its zero value; a member of another type fails.
std::optional<CallMessage> parseCallMessage(std::string_view text, std::string& problem) {
  // Said apart from other bad JSON: the reader refuses it for its depth alone.
  if (!platform::jsonNestingWithin(text)) {
    problem = "not valid JSON (nested too deeply)";
    return std::nullopt;
  }
  std::optional<Value> document = json::parseJson(text);
  if (!document) {
    problem = "not valid JSON";
    return std::nullopt;
  }
  CallMessage message;
  // A bare null is not dropped: the message keeps its zero values and goes on to decode's lookup.
  if (document->isNull()) return message;
  if (!document->isObject()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  // The order matters: the index that matchFieldKey gives is compared with 0 and 1 below, and
  // params takes the rest.
  static constexpr std::string_view kKeys[] = {"id", "method", "params"};
  for (std::size_t i = 0; i < document->size(); ++i) {
    const std::string& key = document->keys()[i];
    const Value& value = document->items()[i];
    // A key given twice counts once, with its last value.
    const std::size_t field = json::matchFieldKey(key, kKeys);
    // Addresses are compared, not contents. In {"id":5,"id":null} the first entry is passed over
    // as not the last and the second as null, so id stays 0.
    if (field == std::size(kKeys) || value.isNull() || document->find(key) != &value) continue;
    if (field == 0) {
      const auto id = value.asInt64();
      if (!id) {
        problem = "id is not an integer";
        return std::nullopt;
      }
      message.id = *id;
    } else if (field == 1) {
      // A wrong type drops the whole message, even when a usable id was already read: the caller
      // gets only the problem text, so the call is not rejected in the page.
      if (!value.isString()) {
        problem = "method is not a string";
        return std::nullopt;
      }
      message.method = value.text();
    } else {
      if (!value.isArray()) {
        problem = "params is not an array";
        return std::nullopt;
      }
      message.params.assign(value.items().begin(), value.items().end());
    }
  }
  return message;
}

}  // namespace

// Binding a, b and then a again leaves names() as a, b: a replaced function keeps its first place.
// The moves come last because the script, the lookup and order_ all need the name.
std::string Bridge::bind(std::string name, BoundFunction function) {
  std::string script = bindingScript(name);
  if (table_.find(name) == table_.end()) order_.push_back(name);
  table_.insert_or_assign(std::move(name), std::move(function));
  return script;
}

// Expects a finished outcome. One that still holds a window step has an empty payload and
// succeeded set, and would resolve with no value.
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
  // An unknown function gives the page a null result, not an error.
  if (entry == table_.end()) return resolveScript(message->id, "null");

  const BoundFunction& function = entry->second;
  // A null counts as a parameter, so ["a", null] fits a function of two and ["a"] does not.
  // invokeWith indexes the arguments without a check of its own and relies on this one.
  if (message->params.size() != function.parameterCount) {
    return rejectScript(message->id, kArgumentsMismatch);
  }
  std::vector<std::string> arguments(message->params.size());
  for (std::size_t i = 0; i < message->params.size(); ++i) {
    const Value& param = message->params[i];
    // A null parameter leaves its argument as the empty string. For ["a", 5] the call is rejected
    // over argument 2, "expected a string, got a number".
    if (param.isString()) {
      arguments[i] = param.text();
    } else if (!param.isNull()) {
      return rejectScript(message->id, "cannot decode argument " + std::to_string(i + 1) + " of " +
                                           message->method + ": expected a string, got " +
                                           kindOf(param));
    }
  }
  // The function is copied, so a later bind of the same name does not change a call already
  // decoded.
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
  // One step is enough: outcomeOf wraps the step's result as a plain value, with no further hop.
  if (outcome.onWindowThread) outcome = outcome.onWindowThread();
  return answerScript(call->id, outcome);
}

}  // namespace mivo::host
