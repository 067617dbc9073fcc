// Assembling the settings record and saving it to config.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/app_config.h"
#include "settings/detection.h"
#include "json/json_reader.h"
#include "settings/settings_environment.h"

namespace mivo::settings {

using json::JsonDecodeError;

// Detection, then defaults, then config.json, then the client's player_name; each later
// source that supplies a field wins. Never fails.
AppConfig loadConfig(const SettingsEnvironment& env, std::string_view launcherDir);

// The record, and whether its game folder is only detection's fall-back: no source held
// the game and config.json names no folder.
struct LoadedConfig {
  AppConfig config;
  bool gtaPathIsFallback = false;
  // Where detection found the game (None: nowhere), whatever config.json then put over it.
  GameFolderSource detectedFrom = GameFolderSource::None;
};
LoadedConfig loadConfigWithOrigin(const SettingsEnvironment& env, std::string_view launcherDir);

// The client's registry values from a loaded record (start-up and Play). A fall-back
// game folder is a guess: it never replaces a non-empty gta5_path the client holds
// (the game's drive may only be unplugged); the other values are written as usual.
void syncClientValues(const SettingsEnvironment& env, const LoadedConfig& loaded,
                      std::string_view launcherDir);

// Writes config.json (atomically) and then the client's registry values from the
// record, whether or not the file was written. True when the file was written.
bool saveConfig(const SettingsEnvironment& env, std::string_view launcherDir,
                const AppConfig& config);

// Removes the temporary files that writes of config.json cut off by the end of their
// process left beside it (never config.json itself, nor any other file of the folder).
void removeUnfinishedConfigWrites(const SettingsEnvironment& env, std::string_view launcherDir);

// Decodes `text` over `config` by the reading rules, with the record's JSON keys.
JsonDecodeError decodeConfig(std::string_view text, AppConfig& config);

// config.json decoded once: which fields it names, and how the decode went (a missing or
// unreadable file names none).
struct ConfigFileRead {
  JsonDecodeError error = JsonDecodeError::None;
  std::optional<std::string> gtaPath, playerName, serverIp;  // the members it names

  // The game folder as a detection source: only from a file that decoded without any
  // error (one bad member discredits the whole file), and only when it names one.
  std::optional<std::string> cleanGtaPath() const;
  // Lays what the file names over `config`, as decoding it over the record would.
  void applyTo(AppConfig& config) const;
};
ConfigFileRead readConfigFile(const SettingsEnvironment& env, std::string_view launcherDir);

}  // namespace mivo::settings
