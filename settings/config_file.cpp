#include "settings/config_file.h"

#include <optional>

#include "settings/detection.h"
#include "settings/settings_json.h"
#include "settings/rage_registry.h"

namespace mivo::settings {

JsonDecodeError decodeConfig(std::string_view text, AppConfig& config) {
  const json::StringField fields[] = {{"gtaPath", &config.GtaPath},
                                      {"playerName", &config.PlayerName},
                                      {"serverIp", &config.ServerIP}};
  return json::decodeStringFields(text, fields);
}

namespace {

// No JSON text decodes to this (it is not UTF-8): a field still holding it after the
// decode was not named by the file.
constexpr std::string_view kNotNamed = "\xFF";

std::optional<std::string> named(std::string& field) {
  if (field == kNotNamed) return std::nullopt;
  return std::move(field);
}

}  // namespace

ConfigFileRead readConfigFile(const SettingsEnvironment& env, std::string_view launcherDir) {
  ConfigFileRead result;
  const std::string file = env.files.join({launcherDir, kConfigFileName});
  if (!env.files.fileExists(file)) return result;
  const std::optional<std::string> text = env.files.readFile(file);
  if (!text) return result;
  AppConfig fields{std::string(kNotNamed), std::string(kNotNamed), std::string(kNotNamed)};
  result.error = decodeConfig(*text, fields);
  result.gtaPath = named(fields.GtaPath);
  result.playerName = named(fields.PlayerName);
  result.serverIp = named(fields.ServerIP);
  return result;
}

std::optional<std::string> ConfigFileRead::cleanGtaPath() const {
  if (error != JsonDecodeError::None) return std::nullopt;
  return gtaPath;
}

void ConfigFileRead::applyTo(AppConfig& config) const {
  if (gtaPath) config.GtaPath = *gtaPath;
  if (playerName) config.PlayerName = *playerName;
  if (serverIp) config.ServerIP = *serverIp;
}

LoadedConfig loadConfigWithOrigin(const SettingsEnvironment& env, std::string_view launcherDir) {
  // config.json is read and decoded once: detection's first source and the record's
  // overlay both come from this one decode.
  const ConfigFileRead file = readConfigFile(env, launcherDir);
  const DetectedGameFolder detected = detectGameFolder(env, file.cleanGtaPath());
  LoadedConfig loaded;
  AppConfig& config = loaded.config;
  config.GtaPath = detected.path;
  config.PlayerName = "Player";
  config.ServerIP = env.defaultServer;
  // A decode error keeps whatever was applied before it; nothing is reported.
  file.applyTo(config);
  // An address the server has moved away from follows it; one the player typed stays.
  for (const std::string_view previous : env.previousServers) {
    if (config.ServerIP == previous) config.ServerIP = env.defaultServer;
  }
  loaded.gtaPathIsFallback = !detected.holdsGame() && !file.gtaPath;
  loaded.detectedFrom = detected.source;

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

void removeUnfinishedConfigWrites(const SettingsEnvironment& env, std::string_view launcherDir) {
  const std::string prefix =
      std::string(kConfigFileName) + std::string(platform::FileSystem::kTemporarySuffix);
  for (const std::string& name : env.files.listFileNames(std::string(launcherDir))) {
    if (name.starts_with(prefix)) env.files.removeFile(env.files.join({launcherDir, name}));
  }
}

}  // namespace mivo::settings
