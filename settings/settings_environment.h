// What the settings routines need from the platform, wired once by each composition root.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/registry.h"

namespace mivo::settings {

struct SettingsEnvironment {
  platform::FileSystem& files;
  platform::Registry& registry;
  std::string defaultServer;  // build setting: a host name or IPv4 address, colon, a port
  // The folder of the Epic Games launcher's install manifests (under %ProgramData%, in
  // Epic\EpicGamesLauncher\Data\Manifests); empty where there is none.
  std::string epicManifestsFolder = {};
  // The platform's usual install folders, probed in order; the first is also the final
  // default. None where the platform has no such places.
  std::span<const std::string_view> fixedGameFolders = {};
  // Where the server used to be (the operator profile's): a stored address that is one of
  // these is read as the default server, so a server that moves takes its players along.
  std::span<const std::string_view> previousServers = {};
};

inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kGameExecutable = "GTA5.exe";
inline constexpr std::string_view kRageKey = "Software\\RAGE";

}  // namespace mivo::settings
