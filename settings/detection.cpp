#include "settings/detection.h"

#include <optional>

#include "settings/app_config.h"
#include "settings/game_libraries.h"
#include "settings/json_reader.h"

namespace mivo::settings {
namespace {

using platform::RegistryRoot;

std::optional<std::string> gtaPathFromConfigFile(const SettingsEnvironment& env,
                                                 std::string_view launcherDir) {
  const std::string file = env.files.join({launcherDir, kConfigFileName});
  if (!env.files.fileExists(file)) return std::nullopt;
  const std::optional<std::string> text = env.files.readFile(file);
  if (!text) return std::nullopt;
  AppConfig fromFile;
  const StringField fields[] = {{"gtaPath", &fromFile.GtaPath},
                                {"playerName", &fromFile.PlayerName},
                                {"serverIp", &fromFile.ServerIP}};
  // Any decode error, even in another member, discredits the whole file as a source.
  if (decodeStringFields(*text, fields) != JsonDecodeError::None) return std::nullopt;
  return fromFile.GtaPath;
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

bool folderHoldsGame(const platform::FileSystem& files, std::string_view folder) {
  return files.fileExists(files.join({folder, kGameExecutable}));
}

std::string detectGtaPath(const SettingsEnvironment& env, std::string_view launcherDir) {
  return detectGameFolder(env, launcherDir).path;
}

DetectedGameFolder detectGameFolder(const SettingsEnvironment& env, std::string_view launcherDir) {
  const auto found = [](std::string folder) { return DetectedGameFolder{std::move(folder), true}; };
  const auto hit = [&](const std::optional<std::string>& folder) {
    return folder && folderHoldsGame(env.files, *folder);
  };

  if (auto fromFile = nonEmpty(gtaPathFromConfigFile(env, launcherDir)); hit(fromFile)) {
    return found(*fromFile);
  }
  if (auto fromClient =
          nonEmpty(env.registry.readString(RegistryRoot::CurrentUser, kRageKey, "gta5_path"));
      hit(fromClient)) {
    return found(*fromClient);
  }
  for (std::string_view folder : kFixedGameFolders) {
    if (folderHoldsGame(env.files, folder)) return found(std::string(folder));
  }
  const auto steam = nonEmpty(
      env.registry.readString(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath"));
  if (steam) {
    std::string library = env.files.join({*steam, "steamapps", "common", "Grand Theft Auto V"});
    if (folderHoldsGame(env.files, library)) return found(library);
  }
  if (auto rockstar = nonEmpty(env.registry.readString(
          RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto V",
          "InstallFolder"));
      hit(rockstar)) {
    return found(*rockstar);
  }
  // Beyond the usual places: Steam's other libraries, then Epic's installs.
  if (steam) {
    for (std::string& folder : steamLibraryGameFolders(env.files, *steam)) {
      if (folderHoldsGame(env.files, folder)) return found(std::move(folder));
    }
  }
  for (std::string& location : epicInstallLocations(env.files, env.epicManifestsFolder)) {
    if (folderHoldsGame(env.files, location)) return found(std::move(location));
  }
  return DetectedGameFolder{std::string(kFixedGameFolders.front()), false};
}

}  // namespace mivo::settings
