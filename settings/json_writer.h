// The launcher's JSON writer. The escapes go beyond what a generic library does: <, >
// and & become \u003c, \u003e, \u0026; U+2028/U+2029 are escaped; each byte that is not
// part of valid UTF-8 is written as \ufffd. Output is byte-exact and deterministic.
#pragma once

#include <string>
#include <string_view>

#include "settings/app_config.h"

namespace mivo::settings {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);
std::string quoteJsonString(std::string_view text);

// config.json: "{\n  \"gtaPath\": ...,\n  \"playerName\": ...,\n  \"serverIp\": ...\n}"
std::string encodeConfigFile(const AppConfig& config);

// getSettings' compact answer with the keys in byte order.
std::string encodeSettingsAnswer(const AppConfig& config, bool isValid);

}  // namespace mivo::settings
