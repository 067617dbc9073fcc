// Starting the multiplayer client from the launcher directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"
#include "settings/settings_environment.h"

namespace mivo::launch {

inline constexpr std::string_view kLaunchOk = "ok";
inline constexpr std::string_view kGameNotFound = "gta_not_found";
inline constexpr std::string_view kLaunchFailed = "launch_failed";

// Reloads the settings, rewrites the client's registry values, checks for GTA5.exe, then
// starts ragemp_v.exe with the server address as its only argument, or EACLauncher.exe
// with none when the first is missing or refused. Answers one of the three words.
std::string playGame(const settings::SettingsEnvironment& env, platform::ProcessStarter& processes,
                     const std::string& launcherDir);

}  // namespace mivo::launch
