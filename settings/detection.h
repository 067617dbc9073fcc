// Finding the Grand Theft Auto V folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_environment.h"

namespace mivo::settings {

// True when GTA5.exe joined to `folder` is a file (a directory of that name is not).
bool folderHoldsGame(const platform::FileSystem& files, std::string_view folder);

// The first folder holding the game from: config.json's gtaPath, the client's gta5_path,
// the fixed folders, Steam's SteamPath + steamapps\common\Grand Theft Auto V, Rockstar's
// InstallFolder, Steam's other libraries, Epic's install manifests; otherwise the first
// fixed folder ("" where there are none). Each source's own text is returned, except
// Steam's, which come back as the cleaned join.
std::string detectGtaPath(const SettingsEnvironment& env, std::string_view launcherDir);

// Which kind of place held the game (for the log: never the folder itself, which may
// carry the player's name).
enum class GameFolderSource {
  None,  // no source held the game: the final default
  ConfigFile,
  ClientRegistry,
  FixedFolder,
  Steam,
  Rockstar,
  SteamLibrary,
  Epic,
};
std::string_view gameFolderSourceName(GameFolderSource source);

// The same answer, and whether a source held the game (false: the final default) and
// which. `configuredFolder` is config.json's gtaPath as the caller decoded it: none when
// the file is missing, unreadable, has no such member or failed to decode in any member.
struct DetectedGameFolder {
  std::string path;
  GameFolderSource source = GameFolderSource::None;
  bool holdsGame() const { return source != GameFolderSource::None; }
};
DetectedGameFolder detectGameFolder(const SettingsEnvironment& env,
                                    const std::optional<std::string>& configuredFolder);

}  // namespace mivo::settings
