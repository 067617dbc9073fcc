/*
 * Serves the page's two settings requests: one loads the stored record afresh and encodes it with
 * a check of the game folder, the other decodes the page's text and stores it only when it decoded
 * fully.
 */
#include "settings/settings_api.h"

#include "settings/config_file.h"
#include "settings/detection.h"
#include "settings/settings_json.h"

namespace mivo::settings {

std::string getSettings(const SettingsEnvironment& env, std::string_view launcherDir) {
  const AppConfig config = loadConfig(env, launcherDir);
  return encodeSettingsAnswer(config, folderHoldsGame(env.files, config.GtaPath));
}

bool saveSettings(const SettingsEnvironment& env, std::string_view launcherDir,
                  std::string_view text) {
  AppConfig config;
  if (decodeConfig(text, config) != JsonDecodeError::None) return false;
  if (config.ServerIP.empty()) config.ServerIP = env.defaultServer;
  return saveConfig(env, launcherDir, config);
}

}  // namespace mivo::settings
