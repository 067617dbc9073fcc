#include "settings/config_file.h"

#include "settings/detection.h"
#include "settings/json_writer.h"
#include "settings/rage_registry.h"

namespace mivo::settings {

JsonDecodeError decodeConfig(std::string_view text, AppConfig& config) {
  const StringField fields[] = {{"gtaPath", &config.GtaPath},
                                {"playerName", &config.PlayerName},
                                {"serverIp", &config.ServerIP}};
  return decodeStringFields(text, fields);
}

AppConfig loadConfig(const SettingsEnvironment& env, std::string_view launcherDir) {
  AppConfig config;
  config.GtaPath = detectGtaPath(env, launcherDir);
  config.PlayerName = "Player";
  config.ServerIP = env.defaultServer;

  const std::string file = env.files.join({launcherDir, kConfigFileName});
  if (env.files.fileExists(file)) {
    if (const auto text = env.files.readFile(file)) {
      // A decode error keeps whatever was applied before it; nothing is reported.
      decodeConfig(*text, config);
    }
  }

  const auto name =
      env.registry.readString(platform::RegistryRoot::CurrentUser, kRageKey, "player_name");
  if (name && !name->empty()) config.PlayerName = *name;
  return config;
}

void saveConfig(const SettingsEnvironment& env, std::string_view launcherDir,
                const AppConfig& config) {
  // A failed write is deliberately ignored: the registry values are written regardless.
  env.files.replaceFile(env.files.join({launcherDir, kConfigFileName}), encodeConfigFile(config));
  syncRageRegistry(env.registry, config.GtaPath, launcherDir, config.PlayerName);
}

}  // namespace mivo::settings
