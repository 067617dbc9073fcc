#include "launch/play_game.h"

#include "settings/config_file.h"
#include "settings/detection.h"
#include "settings/rage_registry.h"

namespace mivo::launch {

std::string playGame(const settings::SettingsEnvironment& env, platform::ProcessStarter& processes,
                     const std::string& launcherDir) {
  const settings::LoadedConfig loaded = settings::loadConfigWithOrigin(env, launcherDir);
  const settings::AppConfig& config = loaded.config;
  // Before any check: the client's values are rewritten even when the game is missing.
  settings::syncClientValues(env, loaded, launcherDir);
  if (!settings::folderHoldsGame(env.files, config.GtaPath)) return std::string(kGameNotFound);

  const std::string server = config.ServerIP.empty() ? env.defaultServer : config.ServerIP;
  const std::string client = env.files.join({launcherDir, "ragemp_v.exe"});
  if (env.files.fileExists(client) && processes.startDetached(client, {server}, launcherDir)) {
    return std::string(kLaunchOk);
  }
  const std::string fallback = env.files.join({launcherDir, "EACLauncher.exe"});
  if (env.files.fileExists(fallback) && processes.startDetached(fallback, {}, launcherDir)) {
    return std::string(kLaunchOk);
  }
  return std::string(kLaunchFailed);
}

}  // namespace mivo::launch
