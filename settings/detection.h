// Finding the Grand Theft Auto V folder.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "settings/settings_environment.h"

namespace mivo::settings {

// Usual install folders, probed in this order; the first is also the final default.
inline constexpr std::array<std::string_view, 10> kFixedGameFolders = {
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V",
    "C:\\Program Files\\Steam\\steamapps\\common\\Grand Theft Auto V",
    "D:\\Steam\\steamapps\\common\\Grand Theft Auto V",
    "D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V",
    "E:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V",
    "C:\\Games\\Grand Theft Auto V",
    "D:\\Games\\Grand Theft Auto V",
    "C:\\Program Files\\Epic Games\\GTAV",
    "D:\\Program Files\\Epic Games\\GTAV",
    "C:\\Program Files\\Rockstar Games\\Grand Theft Auto V",
};

// True when GTA5.exe joined to `folder` is a file (a directory of that name is not).
bool folderHoldsGame(const platform::FileSystem& files, std::string_view folder);

// The first folder holding the game from: config.json's gtaPath, the client's gta5_path,
// the fixed folders, Steam's SteamPath + steamapps\common\Grand Theft Auto V, Rockstar's
// InstallFolder, Steam's other libraries, Epic's install manifests; otherwise the first
// fixed folder. Each source's own text is returned, except Steam's, which come back as
// the cleaned join.
std::string detectGtaPath(const SettingsEnvironment& env, std::string_view launcherDir);

// The same answer, and whether a source held the game (false: the final default).
struct DetectedGameFolder {
  std::string path;
  bool holdsGame = false;
};
DetectedGameFolder detectGameFolder(const SettingsEnvironment& env, std::string_view launcherDir);

}  // namespace mivo::settings
