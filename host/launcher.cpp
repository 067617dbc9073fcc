#include "host/launcher.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "host/account_request.h"
#include "host/call_runner.h"
#include "host/host_gate.h"
#include "host/kept_session.h"
#include "host/shell_programs.h"
#include "host/start_line.h"
#include "json/json_writer.h"
#include "platform/diagnostic.h"
#include "launch/play_game.h"
#include "mivo/build_settings.h"
#include "settings/config_file.h"
#include "settings/rage_registry.h"
#include "settings/settings_api.h"
#include "status/online_count.h"

namespace mivo::host {
namespace {

// How long the end of the process waits for the settings writes the player made: the one
// that has started and those queued behind it.
constexpr std::chrono::milliseconds kSettingsWriteGrace{2000};

// The last script a background task gave the page, shared between its thread and the
// window thread.
class LatestScript {
 public:
  void keep(const std::string& script) {
    std::lock_guard lock(mutex_);
    script_ = script;
  }
  std::string latest() const {
    std::lock_guard lock(mutex_);
    return script_;
  }

 private:
  mutable std::mutex mutex_;
  std::string script_;
};

// 64 random bits from the system's source (report IDs, upload boundaries, sampling).
std::uint64_t randomBits() {
  std::random_device source;
  return static_cast<std::uint64_t>(source()) << 32 | source();
}

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void registerBoundFunctions(Bridge& bridge, BrowserHost& host, const std::string& launcherDir,
                            const settings::SettingsEnvironment& env,
                            const BoundServices& services) {
  using enum Lane;
  platform::ProcessStarter& processes = services.processes;
  platform::HttpsClient& https = services.https;
  platform::SessionStore& sessions = services.sessions;
  platform::SessionStore& signInAddress = services.signInAddress;
  update::SelfUpdater* const updater = services.updater;
  const status::OnlinePoller::Fetch fetchOnline = services.fetchOnline;
  // The page's table of bound functions, then accountRequest and restartToUpdate; each
  // with the lane it runs on. Window: the window and the view; Settings: files and the
  // registry, one at a time in call order; Network: the page's requests, side by side.
  struct Binding {
    const char* name;
    BoundFunction function;
  };
  const Binding table[] = {
      {"dragWindow", makeBoundFunction([&host] { host.dragWindow(); }, Window)},
      {"minimizeWindow", makeBoundFunction([&host] { host.minimizeWindow(); }, Window)},
      {"toggleMaximize", makeBoundFunction([&host] { host.toggleMaximize(); }, Window)},
      {"closeWindow", makeBoundFunction([&host] { host.terminate(); }, Window)},
      // Only web addresses (and a mail to support) reach the link handler; anything else
      // opens nothing.
      {"openUrl", makeBoundFunction(
                      [&host](const std::string& text) {
                        if (isWebAddress(text) || isSupportMailLink(text, build::kSupportEmail)) {
                          host.openUrl(text);
                        }
                      },
                      Window)},
      {"getSettings",
       makeBoundFunction([&env, launcherDir] { return settings::getSettings(env, launcherDir); },
                         Settings)},
      {"saveSettings", makeBoundFunction(
                           [&env, launcherDir](const std::string& text) {
                             return settings::saveSettings(env, launcherDir, text);
                           },
                           SettingsWrite)},
      // Two hops: the game folder in use is read on the settings lane, then the dialog
      // opens on the window thread, starting there.
      {"selectGtaFolder", makeBoundFunction(
                              [&host, &env, launcherDir] {
                                std::string start = settings::loadConfig(env, launcherDir).GtaPath;
                                return OnWindowThread<std::string>{
                                    [&host, start] { return host.selectFolder(start); }};
                              },
                              Settings)},
      {"playGame",
       makeBoundFunction([&env, &processes,
                          launcherDir] { return launch::playGame(env, processes, launcherDir); },
                         Settings)},
      // A number as it always was: 0 when the fetch failed.
      {"getOnlineCount",
       makeBoundFunction([fetchOnline] { return fetchOnline().count.value_or(0); }, Network)},
      // The page's account requests, made here: see host/account_request.h.
      {"accountRequest", makeBoundFunction(
                             [&https, service = services.accountService](const std::string& path,
                                                                         const std::string& body) {
                               return accountRequest(https, *service, path, body);
                             },
                             Network)},
      // The staged update put in place (files, and a brief fetch of the manifest: on the
      // settings lane, never the window thread), the new launcher started, and this one
      // closed from the window thread.
      {"restartToUpdate", makeBoundFunction(
                              [&host, updater] {
                                const bool restarting =
                                    updater && updater->apply() && updater->startUpdated();
                                return OnWindowThread<bool>{[&host, restarting] {
                                  if (restarting) host.terminate();
                                  return restarting;
                                }};
                              },
                              Settings)},
      // The kept sign-in (host/kept_session.h): files, so on the settings lane; keeping and
      // forgetting are writes that a close does not drop.
      {"saveSession", makeBoundFunction(
                          [&sessions](const std::string& token, const std::string& username) {
                            return saveSession(sessions, token, username);
                          },
                          SettingsWrite)},
      {"loadSession", makeBoundFunction([&sessions] { return loadSession(sessions); }, Settings)},
      {"forgetSession",
       makeBoundFunction([&sessions] { return forgetSession(sessions); }, SettingsWrite)},
      // The log and the crash reports, in the desktop's file manager, for a player to send.
      {"openLogFolder", makeBoundFunction(
                            [&host, folder = services.logFolder] {
                              if (!folder.empty()) host.openUrl(folder);
                              return !folder.empty();
                            },
                            Window)},
      // The address the player last signed in with, to fill the sign-in field next time.
      {"saveLastSignIn", makeBoundFunction(
                             [&signInAddress](const std::string& address) {
                               return saveSignInAddress(signInAddress, address);
                             },
                             SettingsWrite)},
      {"loadLastSignIn",
       makeBoundFunction([&signInAddress] { return loadSignInAddress(signInAddress); }, Settings)},
      // The game started on its own once the server opened: the player, maybe elsewhere,
      // is told (the taskbar button flashes, the notification sound plays).
      {"notifyPlayer", makeBoundFunction([&host] { return host.drawAttention(); }, Window)},
  };
  for (const Binding& binding : table) {
    host.addDocumentCreationScript(bridge.bind(binding.name, binding.function));
  }
  // The news: the kept copy at load, a fetched copy kept once the page has read it as a
  // feed, and the items the player has seen.
  if (const std::shared_ptr<NewsFeed> news = services.news) {
    host.addDocumentCreationScript(
        bridge.bind("getNews", makeBoundFunction([news] { return news->forPage(); }, Settings)));
    host.addDocumentCreationScript(
        bridge.bind("keepNews", makeBoundFunction([news] { return news->keepFetched(); }, SettingsWrite)));
    host.addDocumentCreationScript(bridge.bind(
        "saveNewsSeen",
        makeBoundFunction([news](const std::string& ids) { return news->saveSeen(ids); }, SettingsWrite)));
  }
  // The support report: saved on the settings lane (files), shown in the file manager
  // (only a report of this data folder), and whether the last run crashed (asked at load).
  if (const std::shared_ptr<SupportDesk> support = services.support) {
    host.addDocumentCreationScript(bridge.bind(
        "saveSupportReport", makeBoundFunction(
                                 [support, &env] {
                                   const auto saved = saveSupportReport(
                                       env.files, {support->dataFolder, support->crashFolder, support->facts()},
                                       randomBits(), secondsNow());
                                   if (!saved) {
                                     platform::diagnose({"support: the report could not be saved"});
                                     return std::string("{\"ok\":false}");
                                   }
                                   platform::diagnose({"support: report ", saved->id, " saved"});
                                   return "{\"ok\":true,\"id\":" + json::quoteJsonString(saved->id) +
                                          ",\"file\":" + json::quoteJsonString(saved->path) +
                                          ",\"support\":" + json::quoteJsonString(build::kSupportEmail) + "}";
                                 },
                                 SettingsWrite)));
    host.addDocumentCreationScript(bridge.bind(
        "showSupportReport", makeBoundFunction(
                                 [support, &host](const std::string& file) {
                                   const std::string folder = support->dataFolder;
                                   const std::string name = file.substr(std::min(file.size(), folder.size() + 1));
                                   const bool ours = !folder.empty() && file.starts_with(folder) &&
                                                     file.size() > folder.size() + 1 &&
                                                     name.starts_with("support-") && name.ends_with(".zip") &&
                                                     name.find_first_of("/\\") == std::string::npos;
                                   if (ours) host.revealFile(file);
                                   return ours;
                                 },
                                 Window)));
    host.addDocumentCreationScript(bridge.bind(
        "lastRunCrashed", makeBoundFunction([support] { return support->lastRunCrashed; }, Settings)));
  }
  // Crash reports: the player's answer, asked once after the first crash and changeable in
  // the settings; a yes sends what waits (on a thread of its own: dumps take their time).
  if (const std::shared_ptr<CrashReporter> reporter = services.crashReports) {
    host.addDocumentCreationScript(bridge.bind(
        "getCrashReporting", makeBoundFunction([reporter] { return reporter->forPage(); }, Settings)));
    host.addDocumentCreationScript(bridge.bind(
        "setCrashReporting", makeBoundFunction(
                                 [reporter](const std::string& answer) {
                                   const bool kept = reporter->answer(answer);
                                   if (kept && answer == "yes") std::thread([reporter] { reporter->sendPending(); }).detach();
                                   return kept;
                                 },
                                 SettingsWrite)));
  }
  // The proxy, read and changed from the settings dialog (also on the sign-in screen,
  // while nothing answers).
  if (services.proxy) {
    host.addDocumentCreationScript(bridge.bind(
        "getProxy", makeBoundFunction([proxy = services.proxy] { return proxy->forPage(); }, Settings)));
    host.addDocumentCreationScript(bridge.bind(
        "saveProxy", makeBoundFunction([proxy = services.proxy](const std::string& text) { return proxy->save(text); },
                                       SettingsWrite)));
  }
}

int runLauncher(LauncherPlatform& platform, std::string_view pageText) {
  // The page hears of an update and of the counter through the host's gate, there once
  // the host is (the first update check waits for the page to be up).
  auto gateSlot = std::make_shared<std::shared_ptr<HostGate>>();
  const auto toPage = [gateSlot](std::string script) {
    if (const std::shared_ptr<HostGate> gate = *gateSlot) {
      gate->post(
          [script = std::move(script)](BrowserHost& target) { target.evaluateScript(script); });
    }
  };
  // Shared with the checks' thread, which outlives this function.
  const std::shared_ptr<update::SelfUpdater> updater = platform.selfUpdater(toPage);
  const std::string launcherDir = platform.launcherDirectory();
  const SystemFacts facts = platform.systemFacts();
  const settings::SettingsEnvironment& env = platform.settings();
  // Before this run's first line: whether the last one ended in a crash.
  auto support = std::make_shared<SupportDesk>();
  support->dataFolder = platform.logFolder();
  support->crashFolder = platform.crashFolder();
  if (!support->dataFolder.empty()) {
    const auto log = env.files.readFile(env.files.join({support->dataFolder, "launcher.log"}));
    support->lastRunCrashed = log && lastRunCrashed(*log, build::kProductName);
  }
  support->facts = [&env, facts, launcherDir, updating = updater != nullptr] {
    const settings::AppConfig config = settings::loadConfig(env, launcherDir);
    return "Launcher: " + std::string(build::kProductName) + " " + std::string(build::kVersion) + " (" +
           std::string(build::kShortName) + "), updating " + (updating ? "on" : "off") + "\n" +
           "System: " + facts.system + "\nView: " + facts.browser + "\n" +
           "Launcher folder: " + withProfileNamed(launcherDir, facts) + "\n" +
           "Game folder: " + withProfileNamed(config.GtaPath, facts) + "\n" +
           "Player name: " + config.PlayerName + "\nServer: " + config.ServerIP + "\n";
  };
  platform::diagnose({startLine(build::kVersion, facts, updater != nullptr, launcherDir)});
  if (!facts.tookOverFrom.empty()) {
    platform::diagnose({"start: took over the data folder of ", facts.tookOverFrom,
                        ", the launcher this one replaces"});
  }
  // Before any request: the proxy every one of them goes through.
  const auto proxy = std::make_shared<ProxyChoice>(platform.https(), platform.proxyStore(),
                                                   proxyArgument(platform.arguments()));
  proxy->applyAtStart();
  // First of all, before any window: a version on trial that keeps failing to come up is
  // replaced by the launcher before it.
  if (updater && updater->beginStart() == update::StartOutcome::RolledBack) return 0;

  settings::removeUnfinishedConfigWrites(env, launcherDir);
  const settings::LoadedConfig loaded = settings::loadConfigWithOrigin(env, launcherDir);
  if (loaded.detectedFrom == settings::GameFolderSource::None) {
    platform::diagnose({"detection: the game was found nowhere",
                        loaded.gtaPathIsFallback ? "; the default folder stands in" : ""});
  } else {
    platform::diagnose(
        {"detection: the game was found by ", settings::gameFolderSourceName(loaded.detectedFrom)});
  }
  settings::syncClientValues(env, loaded, launcherDir);

  std::unique_ptr<BrowserHost> host;
  switch (platform.createHost(host)) {
    case HostCreation::Created:
      break;
    case HostCreation::FailedExitFailure:
      return 1;
    case HostCreation::FailedExitSuccess:
    case HostCreation::ClosedDuringCreation:
      return 0;
  }

  host->removeFrame();
  Bridge bridge;
  auto gate = std::make_shared<HostGate>(*host);
  *gateSlot = gate;
  LaneExecutor& lanes = platform.lanes();
  CallRunner calls(lanes, gate);
  // A message is taken out of the view's event handler and handled from the main loop,
  // together with the page load it came from.
  host->setMessageHandler([&bridge, &calls, &host](const std::string& message) {
    const std::uint64_t pageLoad = host->pageLoads();
    host->dispatch([&bridge, &calls, &host, message, pageLoad] {
      calls.handle(bridge, *host, message, pageLoad);
    });
  });
  platform::HttpsClient& https = platform.https();
  const auto statusService = std::make_shared<status::StatusService>(
      status::statusAddresses(platform.webHost()), platform.addressMemory("status"));
  const status::OnlinePoller::Fetch fetchOnline = [&https, statusService] {
    return statusService->fetch(https);
  };
  // A build's URLs are checked when it is configured; an address that is none reaches
  // nothing (no answer), as before.
  const auto accountService = std::make_shared<AccountReach>(
      parseServiceUrls(platform.accountUrl()).value_or(std::vector<ServiceAddress>{ServiceAddress{}}),
      platform.addressMemory("account"));
  const auto news = std::make_shared<NewsFeed>(update::updateTarget(platform.newsUrl()), https,
                                               platform.newsStore());
  std::optional<CrashReceiver> receiver;
  if (const auto address = update::updateTarget(platform.crashReportUrl())) {
    receiver = CrashReceiver{*address, build::kCrashReportShare, build::kCrashReportsPerDay};
  }
  const auto crashReports = std::make_shared<CrashReporter>(
      receiver, env.files, support->crashFolder, platform.crashReportStore(), https,
      CrashAnnotations{std::string(build::kProductName), std::string(build::kVersion), std::string(update::kUpdatePlatform), {}, 100},
      randomBits, secondsNow);
  registerBoundFunctions(bridge, *host, launcherDir, env,
                         BoundServices{platform.processes(), fetchOnline, https,
                                       accountService, updater.get(),
                                       platform.sessions(), platform.signInAddress(),
                                       platform.logFolder(), proxy, news, support, crashReports});

  // The counter's latest script is kept: the first count may arrive before the page is
  // up, and a page loaded again starts from its own text.
  auto counter = std::make_shared<LatestScript>();
  platform.startOnlinePoller(fetchOnline, [counter, toPage](std::string script) {
    counter->keep(script);
    toPage(std::move(script));
  });
  // The page is up when the view says its load completed, whether or not the player ever
  // touches it: the counter is written again, the start counts as healthy, and the update
  // checks begin (never competing with start-up). A page loaded again (after its view
  // failed) is told again of a staged update.
  host->setPageUpHandler([&platform, &lanes, &host, updater, counter, news, toPage, crashReports,
                          started = false, backgroundStarted = false](std::uint64_t) mutable {
    if (const std::string script = counter->latest(); !script.empty()) {
      host->evaluateScript(script);
    }
    // Once, when the page is first up: the crash reports the player agreed to send (those
    // left by the last run, and those an earlier start could not send), and the news (the
    // kept copy shows meanwhile), then every 10 minutes.
    if (!backgroundStarted) {
      backgroundStarted = true;
      std::thread([crashReports] { crashReports->sendPending(); }).detach();
      if (news->enabled()) {
        platform.startNewsChecks([news, toPage] {
          if (auto script = news->fetch()) toPage(std::move(*script));
        });
      }
    }
    if (!updater) return;
    if (!started) {
      started = true;
      platform.startUpdateChecks([updater] { updater->pageUp(); }, [updater] { updater->check(); });
    } else {
      lanes.run(Lane::Settings, [updater] { updater->remindPage(); });  // never waits here
    }
  });

  int status = 0;
  switch (host->loadHtml(pageText)) {
    case PageLoad::Started:
      status = host->runLoop();
      break;
    case PageLoad::Refused:
      platform::diagnose({"the browser view refused the page"});
      status = 1;
      break;
    case PageLoad::WindowClosed:
      break;
  }
  gate->close();
  // Work in flight is left behind: network calls end with the process, reads are dropped,
  // and the settings writes are waited for, briefly, so that what the player saved is kept
  // and config.json is never left half.
  lanes.stop(kSettingsWriteGrace);
  // Closed with an update staged: it takes this launcher's place for the next start.
  if (updater) updater->apply();
  return status;
}

}  // namespace mivo::host
