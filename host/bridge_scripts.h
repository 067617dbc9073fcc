// Script texts that the bridge hands to the browser view. The JavaScript lives in
// host/js/*.js and is compiled in by the build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mivo::host {

extern const std::string_view kInvokeShimScript;     // host/js/invoke_shim.js, verbatim
extern const std::string_view kBindingScriptSource;  // host/js/binding.js

// The document-creation script that defines the global `name`.
std::string bindingScript(std::string_view name);

// "window._rpc[<id>].resolve(<json>); window._rpc[<id>] = undefined"
std::string resolveScript(std::int64_t id, std::string_view resultJson);
// "window._rpc[<id>].reject(<error as JSON string>); window._rpc[<id>] = undefined"
std::string rejectScript(std::int64_t id, std::string_view error);

}  // namespace mivo::host
