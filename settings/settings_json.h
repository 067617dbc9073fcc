// The settings record as JSON text: config.json and getSettings' answer, written with the
// launcher's JSON string writer.
#pragma once

#include <string>

#include "settings/app_config.h"

namespace mivo::settings {

// config.json: "{\n  \"gtaPath\": ...,\n  \"playerName\": ...,\n  \"serverIp\": ...\n}"
std::string encodeConfigFile(const AppConfig& config);

// getSettings' compact answer with the keys in byte order.
std::string encodeSettingsAnswer(const AppConfig& config, bool isValid);

}  // namespace mivo::settings
