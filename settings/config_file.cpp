#include "settings/config_file.h"

#include <optional>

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

namespace {

// No JSON text decodes to this (it is not UTF-8): a game folder still holding it after
// the decode was not named by the file.
constexpr std::string_view kNotNamed = "\xFF";

}  // namespace

LoadedConfig loadConfigWithOrigin(const SettingsEnvironment& env, std::string_view launcherDir) {
  LoadedConfig loaded;
  AppConfig& config = loaded.config;
  const DetectedGameFolder detected = detectGameFolder(env, launcherDir);
  config.GtaPath = detected.path;
  config.PlayerName = "Player";
  config.ServerIP = env.defaultServer;
  loaded.gtaPathIsFallback = !detected.holdsGame;

  const std::string file = env.files.join({launcherDir, kConfigFileName});
  if (env.files.fileExists(file)) {
    if (const auto text = env.files.readFile(file)) {
      // A decode error keeps whatever was applied before it; nothing is reported.
      config.GtaPath = kNotNamed;
      decodeConfig(*text, config);
      if (config.GtaPath == kNotNamed) {
        config.GtaPath = detected.path;
      } else {
        loaded.gtaPathIsFallback = false;
      }
    }
  }

  const auto name =
      env.registry.readString(platform::RegistryRoot::CurrentUser, kRageKey, "player_name");
  if (name && !name->empty()) config.PlayerName = *name;
  return loaded;
}

AppConfig loadConfig(const SettingsEnvironment& env, std::string_view launcherDir) {
  return loadConfigWithOrigin(env, launcherDir).config;
}

void syncClientValues(const SettingsEnvironment& env, const LoadedConfig& loaded,
                      std::string_view launcherDir) {
  std::optional<std::string_view> gtaPath = loaded.config.GtaPath;
  if (loaded.gtaPathIsFallback) {
    const auto stored =
        env.registry.readString(platform::RegistryRoot::CurrentUser, kRageKey, "gta5_path");
    if (stored && !stored->empty()) gtaPath.reset();
  }
  syncRageRegistry(env.registry, gtaPath, launcherDir, loaded.config.PlayerName);
}

bool saveConfig(const SettingsEnvironment& env, std::string_view launcherDir,
                const AppConfig& config) {
  const bool written = env.files.replaceFile(env.files.join({launcherDir, kConfigFileName}),
                                             encodeConfigFile(config));
  // The client's values are written whether or not the file was.
  syncRageRegistry(env.registry, config.GtaPath, launcherDir, config.PlayerName);
  return written;
}

}  // namespace mivo::settings
