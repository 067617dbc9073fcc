// The settings as the page sees them (exposed as bound functions by the host).
#pragma once

#include <string>
#include <string_view>

#include "settings/settings_environment.h"

namespace mivo::settings {

// A fresh load as compact JSON: gtaPath, isValid (GTA5.exe in gtaPath), playerName,
// serverIp.
std::string getSettings(const SettingsEnvironment& env, std::string_view launcherDir);

// Decodes `text` over an empty record; any decode error answers false and saves
// nothing. An empty serverIp becomes the default server; then the record is saved.
bool saveSettings(const SettingsEnvironment& env, std::string_view launcherDir,
                  std::string_view text);

}  // namespace mivo::settings
