// Start-up and the main loop, shared by both platforms.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/account_request.h"
#include "host/bridge.h"
#include "host/news_feed.h"
#include "host/support_report.h"
#include "host/crash_reporter.h"
#include "host/browser_host.h"
#include "host/lanes.h"
#include "host/proxy_choice.h"
#include "host/start_line.h"
#include "platform/https_client.h"
#include "platform/process.h"
#include "platform/session_store.h"
#include "status/online_poller.h"
#include "settings/settings_environment.h"
#include "update/self_updater.h"

namespace mivo::host {

enum class HostCreation {
  Created,
  FailedExitSuccess,     // no runtime, no view (the player was told): the process ends with 0
  FailedExitFailure,     // the runtime failed after it had started: the process ends with 1
  ClosedDuringCreation,  // the window was closed before the view was ready: ends with 0
};

// What start-up needs from the platform, in the order it needs it.
class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;
  // The directory of the running executable, or "." when it cannot be had.
  virtual std::string launcherDirectory() = 0;
  // The system, its browser engine and the user's profile folder, for the log's first line.
  virtual SystemFacts systemFacts() = 0;
  // The folder of the log and the crash reports ("" when there is none), which the page
  // can open for the player.
  virtual std::string logFolder() = 0;
  // Where crash reports (minidumps) lie; "": this platform writes none (its crash lines
  // are in the log).
  virtual std::string crashFolder() { return {}; }
  virtual const settings::SettingsEnvironment& settings() = 0;
  virtual platform::ProcessStarter& processes() = 0;
  virtual platform::HttpsClient& https() = 0;
  // Where a player's sign-in is kept between starts (saveSession and the rest).
  virtual platform::SessionStore& sessions() = 0;
  // Where the address of the last sign-in on this PC is kept (saveLastSignIn), kept like
  // the sign-in: a player's address is nobody else's business.
  virtual platform::SessionStore& signInAddress() = 0;
  // The account service's base URLs, comma-separated: the main one, then mirrors
  // (builtInAccountUrl in the product).
  virtual std::string_view accountUrl() = 0;
  // The status host's addresses, comma-separated: the main one, then mirrors
  // (builtInWebHost in the product).
  virtual std::string_view webHost() = 0;
  // Where the address of `service` ("account", "status") that answered last is kept
  // between starts; none: each start begins with the main address.
  virtual platform::SessionStore* addressMemory(std::string_view service) {
    static_cast<void>(service);
    return nullptr;
  }
  // The operator's news feed (builtInNewsUrl in the product); empty: no news.
  virtual std::string_view newsUrl() { return {}; }
  // Where the last good copy of the news and the items seen are kept; none: nothing is.
  virtual platform::SessionStore* newsStore() { return nullptr; }
  // The crash receiver's upload address (builtInCrashReportUrl in the product); empty: none.
  virtual std::string_view crashReportUrl() { return {}; }
  // Where the player's answer about crash reports and what was sent are kept.
  virtual platform::SessionStore* crashReportStore() { return nullptr; }
  // Where the player's proxy setting is kept, sealed like the sign-in (it may hold a
  // password); none: the system's proxy, every start.
  virtual platform::SessionStore* proxyStore() { return nullptr; }
  // The launcher's command-line arguments, without the program (--proxy is read from them).
  virtual std::vector<std::string> arguments() { return {}; }
  // Creates the window (shown, framed) and its browser view.
  virtual HostCreation createHost(std::unique_ptr<BrowserHost>& host) = 0;
  // Where bound functions run off the window thread (ThreadLanes in the product).
  virtual LaneExecutor& lanes() = 0;
  // Starts the online poller on a task of its own (status::startOnlinePoller in the
  // product); it fetches with `fetch` and hands its scripts to `deliver`.
  virtual void startOnlinePoller(status::OnlinePoller::Fetch fetch,
                                 status::OnlinePoller::Deliver deliver) = 0;
  // The launcher's own update over the platform's ports, telling the page through
  // `report`; null when this build does not update itself.
  virtual std::unique_ptr<update::SelfUpdater> selfUpdater(update::UpdateReport report) = 0;
  // Runs `check` now and then every kNewsPeriod on a task of its own (detached, as the
  // online poller).
  virtual void startNewsChecks(std::function<void()> check) = 0;
  // Starts the update checks on a task of their own (update::startUpdateChecks in the
  // product): `prepare` at once, `check` later and again and again.
  virtual void startUpdateChecks(std::function<void()> prepare, std::function<void()> check) = 0;
};

// Registers the bound functions on `bridge` and their scripts on `host`, in the order of
// the page's table of bound functions, then accountRequest, restartToUpdate and the kept
// sign-in's saveSession, loadSession and forgetSession, the last sign-in's address
// (saveLastSignIn, loadLastSignIn), notifyPlayer, the news (getNews, keepNews,
// saveNewsSeen), the support report (saveSupportReport, showSupportReport, lastRunCrashed),
// getCrashReporting and setCrashReporting, the proxy (getProxy, saveProxy) and openLogFolder; each
// with its lane.
// `updater` may be null (restartToUpdate then answers false).
struct BoundServices {
  platform::ProcessStarter& processes;
  status::OnlinePoller::Fetch fetchOnline;
  platform::HttpsClient& https;
  std::shared_ptr<AccountReach> accountService;
  update::SelfUpdater* updater = nullptr;
  platform::SessionStore& sessions;
  platform::SessionStore& signInAddress;
  std::string logFolder;
  std::shared_ptr<ProxyChoice> proxy;  // none: no getProxy or saveProxy
  std::shared_ptr<NewsFeed> news;      // none: no getNews, keepNews or saveNewsSeen
  std::shared_ptr<SupportDesk> support;  // none: no support report
  std::shared_ptr<CrashReporter> crashReports;  // none: no getCrashReporting or setCrashReporting
};
void registerBoundFunctions(Bridge& bridge, BrowserHost& host, const std::string& launcherDir,
                            const settings::SettingsEnvironment& settings,
                            const BoundServices& services);

// The whole launcher: a version on trial checked first, then settings, client registry values,
// window and view, frame removal, bound functions, background work, page, main loop, and a staged
// update put in place at the end. Returns the exit status (1 when the view could not be created or
// kept failing).
int runLauncher(LauncherPlatform& platform, std::string_view pageText);

}  // namespace mivo::host
