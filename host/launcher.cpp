#include "host/launcher.h"

#include <mutex>

#include "host/account_request.h"
#include "host/shell_programs.h"
#include "platform/diagnostic.h"
#include "launch/play_game.h"
#include "mivo/build_settings.h"
#include "settings/config_file.h"
#include "settings/rage_registry.h"
#include "settings/settings_api.h"
#include "status/online_count.h"

namespace mivo::host {
namespace {

void bind(Bridge& bridge, BrowserHost& host, std::string name, BoundFunction function) {
  host.addDocumentCreationScript(bridge.bind(std::move(name), std::move(function)));
}

// The poller's way to the page. It may hand over work at any moment, also while the host
// is being taken down; the gate closes first, so nothing reaches a host that is gone.
struct HostGate {
  std::mutex mutex;
  BrowserHost* host = nullptr;

  void deliver(std::string script) {
    std::lock_guard lock(mutex);
    if (!host) return;
    BrowserHost* target = host;
    target->dispatch([target, script = std::move(script)] { target->evaluateScript(script); });
  }
  void close() {
    std::lock_guard lock(mutex);
    host = nullptr;
  }
};

}  // namespace

void registerBoundFunctions(Bridge& bridge, BrowserHost& host, const std::string& launcherDir,
                            const settings::SettingsEnvironment& env,
                            platform::ProcessStarter& processes,
                            status::OnlinePoller::Fetch fetchOnline, platform::HttpsClient& https,
                            const ServiceAddress& accountService) {
  bind(bridge, host, "dragWindow", makeBoundFunction([&host] { host.dragWindow(); }));
  bind(bridge, host, "minimizeWindow", makeBoundFunction([&host] { host.minimizeWindow(); }));
  bind(bridge, host, "toggleMaximize", makeBoundFunction([&host] { host.toggleMaximize(); }));
  bind(bridge, host, "closeWindow", makeBoundFunction([&host] { host.terminate(); }));
  // Only web addresses reach the link handler; anything else opens nothing.
  bind(bridge, host, "openUrl", makeBoundFunction([&host](const std::string& text) {
         if (isWebAddress(text)) host.openUrl(text);
       }));
  bind(bridge, host, "getSettings",
       makeBoundFunction([&env, launcherDir] { return settings::getSettings(env, launcherDir); }));
  bind(bridge, host, "saveSettings",
       makeBoundFunction([&env, launcherDir](const std::string& text) {
         return settings::saveSettings(env, launcherDir, text);
       }));
  bind(bridge, host, "selectGtaFolder", makeBoundFunction([&host, &env, launcherDir] {
         return host.selectFolder(settings::loadConfig(env, launcherDir).GtaPath);
       }));
  bind(bridge, host, "playGame", makeBoundFunction([&env, &processes, launcherDir] {
         return launch::playGame(env, processes, launcherDir);
       }));
  bind(bridge, host, "getOnlineCount",
       makeBoundFunction([fetchOnline = std::move(fetchOnline)] { return fetchOnline(); }));
  // The page's account requests, made here: see host/account_request.h.
  bind(bridge, host, "accountRequest",
       makeBoundFunction(
           [&https, service = accountService](const std::string& path, const std::string& body) {
             return accountRequest(https, service, path, body);
           }));
}

int runLauncher(LauncherPlatform& platform, std::string_view pageText) {
  const std::string launcherDir = platform.launcherDirectory();
  const settings::SettingsEnvironment& env = platform.settings();
  settings::syncClientValues(env, settings::loadConfigWithOrigin(env, launcherDir), launcherDir);

  std::unique_ptr<BrowserHost> host;
  switch (platform.createHost(host)) {
    case HostCreation::Created:
      break;
    case HostCreation::FailedLate:
      return 1;
    case HostCreation::Failed:
    case HostCreation::ClosedDuringCreation:
      return 0;
  }

  host->removeFrame();
  Bridge bridge;
  host->setMessageHandler([&bridge, &host](const std::string& message) {
    if (auto answer = bridge.handleMessage(message)) {
      host->dispatch([&host, script = std::move(*answer)] { host->evaluateScript(script); });
    }
  });
  platform::HttpsClient& https = platform.https();
  const status::OnlinePoller::Fetch fetchOnline = [&https] {
    return status::fetchServerOnline(https, std::string(build::kWebHost));
  };
  const std::optional<ServiceAddress> accountService = parseServiceUrl(build::kAccountUrl);
  registerBoundFunctions(bridge, *host, launcherDir, env, platform.processes(), fetchOnline, https,
                         accountService.value_or(ServiceAddress{}));

  auto gate = std::make_shared<HostGate>();
  gate->host = host.get();
  platform.startOnlinePoller(fetchOnline,
                             [gate](std::string script) { gate->deliver(std::move(script)); });

  int status = 0;
  if (host->loadHtml(pageText)) {
    host->runLoop();
  } else {
    platform::diagnose({"the browser view refused the page"});
    status = 1;
  }
  gate->close();
  return status;
}

}  // namespace mivo::host
