/*
 * Builds the JavaScript that defines a bound function in the page and the scripts that settle its
 * calls.
 */
#include "host/bridge_scripts.h"

#include "json/json_writer.h"

namespace mivo::host {
namespace {

std::string settleScript(std::int64_t id, std::string_view how, std::string_view argumentJson) {
  const std::string slot = "window._rpc[" + std::to_string(id) + "]";
  std::string script;
  // The 32 spare bytes cover the fixed text: with "resolve" it comes to 24.
  script.reserve(2 * slot.size() + argumentJson.size() + 32);
  script.append(slot).append(".").append(how).append("(").append(argumentJson);
  script.append("); ").append(slot).append(" = undefined");
  return script;
}

}  // namespace

std::string bindingScript(std::string_view name) {
  std::string script(kBindingScriptSource);
  while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.pop_back();
  // Calls the expression that the source ends with, so the source must not end in a semicolon.
  script += "(";
  json::appendJsonString(script, name);
  script += ");";
  return script;
}

std::string resolveScript(std::int64_t id, std::string_view resultJson) {
  return settleScript(id, "resolve", resultJson);
}

// The error is plain text and is quoted here, while resolveScript takes finished JSON and inserts
// it unchanged.
std::string rejectScript(std::int64_t id, std::string_view error) {
  return settleScript(id, "reject", json::quoteJsonString(error));
}

}  // namespace mivo::host
