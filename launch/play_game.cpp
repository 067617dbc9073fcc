#include "launch/play_game.h"

#include "platform/diagnostic.h"
#include "settings/config_file.h"
#include "settings/detection.h"
#include "settings/rage_registry.h"

namespace mivo::launch {
namespace {

constexpr std::string_view kClient = "ragemp_v.exe";
constexpr std::string_view kFallback = "EACLauncher.exe";

// Each Play leaves one line in the log: the answer and what was started, or why nothing
// was. Program names only: the folders may carry the player's name.
std::string answered(std::string_view word, std::initializer_list<std::string_view> why) {
  std::string line = "play: ";
  line.append(word);
  for (std::string_view part : why) line.append(part);
  platform::diagnose({line});
  return std::string(word);
}

}  // namespace

std::string playGame(const settings::SettingsEnvironment& env, platform::ProcessStarter& processes,
                     const std::string& launcherDir) {
  const settings::LoadedConfig loaded = settings::loadConfigWithOrigin(env, launcherDir);
  const settings::AppConfig& config = loaded.config;
  // Before any check: the client's values are rewritten even when the game is missing.
  settings::syncClientValues(env, loaded, launcherDir);
  if (!settings::folderHoldsGame(env.files, config.GtaPath)) {
    return answered(kGameNotFound, {", no GTA5.exe in the game folder (detection: ",
                                    settings::gameFolderSourceName(loaded.detectedFrom), ")"});
  }

  // What became of each program: started, refused by the system, or not there.
  const auto tryStart = [&](std::string_view program, std::vector<std::string> arguments,
                            std::string_view& outcome) {
    const std::string path = env.files.join({launcherDir, program});
    if (!env.files.fileExists(path)) {
      outcome = " missing";
      return false;
    }
    if (processes.startDetached(path, arguments, launcherDir)) return true;
    outcome = " refused to start";
    return false;
  };
  const std::string server = config.ServerIP.empty() ? env.defaultServer : config.ServerIP;
  std::string_view client;
  if (tryStart(kClient, {server}, client)) return answered(kLaunchOk, {", started ", kClient});
  std::string_view fallback;
  if (tryStart(kFallback, {}, fallback)) {
    return answered(kLaunchOk, {", started ", kFallback, " (", kClient, client, ")"});
  }
  return answered(kLaunchFailed, {", ", kClient, client, ", ", kFallback, fallback});
}

}  // namespace mivo::launch
