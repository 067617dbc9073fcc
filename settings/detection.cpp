/*
 * Tries candidate game folders in a fixed order and returns the first that contains the game's
 * executable, along with the kind of source it came from. The probing goes through the
 * environment's files and registry; the path-only entry point first reads the config file, then
 * runs the same search. A source that is missing, empty or points at a folder without the game
 * falls through to the next, so a stale setting does not end the search.
 */
#include "settings/detection.h"

#include <optional>

#include "settings/config_file.h"
#include "settings/game_libraries.h"

namespace mivo::settings {
namespace {

using platform::RegistryRoot;

// Present but empty counts as missing, so an empty setting is not probed as a folder.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string_view gameFolderSourceName(GameFolderSource source) {
  switch (source) {
    case GameFolderSource::ConfigFile:
      return "config.json";
    case GameFolderSource::ClientRegistry:
      return "the client's gta5_path";
    case GameFolderSource::FixedFolder:
      return "a usual install folder";
    case GameFolderSource::Steam:
      return "Steam";
    case GameFolderSource::Rockstar:
      return "the Rockstar Games Launcher";
    case GameFolderSource::SteamLibrary:
      return "another Steam library";
    case GameFolderSource::Epic:
      return "the Epic Games Launcher";
    case GameFolderSource::None:
      // None leaves the switch for the shared return below, which also gives a value outside the
      // enum a name.
      break;
  }
  return "nowhere";
}

bool folderHoldsGame(const platform::FileSystem& files, std::string_view folder) {
  return files.fileExists(files.join({folder, kGameExecutable}));
}

std::string detectGtaPath(const SettingsEnvironment& env, std::string_view launcherDir) {
  return detectGameFolder(env, readConfigFile(env, launcherDir).cleanGtaPath()).path;
}

DetectedGameFolder detectGameFolder(const SettingsEnvironment& env,
                                    const std::optional<std::string>& configuredFolder) {
  using enum GameFolderSource;
  const auto found = [](std::string folder, GameFolderSource source) {
    return DetectedGameFolder{std::move(folder), source};
  };
  // A missing folder fails here before the disk is touched.
  const auto hit = [&](const std::optional<std::string>& folder) {
    return folder && folderHoldsGame(env.files, *folder);
  };

  if (auto fromFile = nonEmpty(configuredFolder); hit(fromFile)) {
    return found(*fromFile, ConfigFile);
  }
  if (auto fromClient =
          nonEmpty(env.registry.readString(RegistryRoot::CurrentUser, kRageKey, "gta5_path"));
      hit(fromClient)) {
    return found(*fromClient, ClientRegistry);
  }
  for (std::string_view folder : env.fixedGameFolders) {
    if (folderHoldsGame(env.files, folder)) return found(std::string(folder), FixedFolder);
  }
  // Kept for two steps: Steam's own library is probed now, its other libraries only after
  // Rockstar's folder misses, which puts off parsing Steam's files.
  const auto steam = nonEmpty(
      env.registry.readString(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath"));
  if (steam) {
    std::string library = env.files.join({*steam, "steamapps", "common", "Grand Theft Auto V"});
    if (folderHoldsGame(env.files, library)) return found(library, Steam);
  }
  if (auto rockstar = nonEmpty(env.registry.readString(
          RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto V",
          "InstallFolder"));
      hit(rockstar)) {
    return found(*rockstar, Rockstar);
  }
  // Beyond the usual places: Steam's other libraries, then Epic's installs.
  if (steam) {
    // These are built paths, not confirmed installs, so each still needs the executable check.
    for (std::string& folder : steamLibraryGameFolders(env.files, *steam)) {
      if (folderHoldsGame(env.files, folder)) return found(std::move(folder), SteamLibrary);
    }
  }
  // Manifests of other titles give locations too; the executable check picks out the game.
  for (std::string& location : epicInstallLocations(env.files, env.epicManifestsFolder)) {
    if (folderHoldsGame(env.files, location)) return found(std::move(location), Epic);
  }
  // The first fixed folder has already failed its probe, so it goes out with None and holdsGame()
  // is false. The empty check comes first because front() on an empty list is undefined.
  const std::string_view fallback =
      env.fixedGameFolders.empty() ? std::string_view() : env.fixedGameFolders.front();
  return DetectedGameFolder{std::string(fallback), None};
}

}  // namespace mivo::settings
