// Assembling the settings record and saving it to config.json.
#pragma once

#include <string_view>

#include "settings/app_config.h"
#include "settings/json_reader.h"
#include "settings/settings_environment.h"

namespace mivo::settings {

// Detection, then defaults, then config.json, then the client's player_name; each later
// source that supplies a field wins. Never fails.
AppConfig loadConfig(const SettingsEnvironment& env, std::string_view launcherDir);

// Writes config.json (atomically; a failed write is ignored) and then the client's
// registry values from the record, whether or not the file was written.
void saveConfig(const SettingsEnvironment& env, std::string_view launcherDir,
                const AppConfig& config);

// Decodes `text` over `config` by the reading rules, with the record's JSON keys.
JsonDecodeError decodeConfig(std::string_view text, AppConfig& config);

}  // namespace mivo::settings
