// The Linux launcher's entry: the shared start-up over GTK and WebKitGTK, with POSIX
// files and the registry stand-in.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/launcher.h"
#include "host/page_text.h"
#include "host/thread_lanes.h"
#include "host/account_channel.h"
#include "host/former_data_folder.h"
#include "host/update_channel.h"
#include "host/webkitgtk/webkit_host.h"
#include "mivo/build_settings.h"
#include "platform/diagnostic.h"
#include "platform/log_file.h"
#include "platform/posix/crash_reports.h"
#include "platform/posix/json_file_registry.h"
#include "platform/posix/posix_log_storage.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/curl_https_client.h"
#include "platform/posix/openssl_signature.h"
#include "platform/posix/posix_process_starter.h"
#include "platform/posix/posix_session_store.h"
#include "platform/posix/posix_update_system.h"
#include "update/update_schedule.h"

namespace {

using namespace mivo;

platform::QueuedLog* startedLog = nullptr;  // set by startLog
std::string tookOverFrom;  // the replaced launcher whose data folder this start took over

#ifdef MIVO_TEST_CRASH
[[noreturn]] void crashOnPurpose() {
  if (startedLog) startedLog->flush(std::chrono::milliseconds(2000));
  *static_cast<volatile int*>(nullptr) = 1;
  std::abort();
}
#endif

std::string executablePath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::string userDataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share";
  return ".";
}

// The command line's arguments (without the program), as main was given them.
std::vector<std::string>& commandArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

class LinuxPlatform final : public host::LauncherPlatform {
 public:
  std::string launcherDirectory() override {
    const std::string path = executablePath();
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  host::SystemFacts systemFacts() override {
    host::SystemFacts facts;
    if (struct utsname name{}; ::uname(&name) == 0) {
      facts.system = std::string(name.sysname) + " " + name.release + " " + name.machine;
    }
    facts.browser = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                    std::to_string(webkit_get_minor_version()) + "." +
                    std::to_string(webkit_get_micro_version());
    if (const char* home = std::getenv("HOME"); home && *home == '/') facts.profileFolder = home;
    facts.profileName = "~";
    facts.tookOverFrom = tookOverFrom;
    return facts;
  }
  std::string logFolder() override { return dataFolder(); }
  static std::string dataFolder() { return userDataHome() + "/" + std::string(build::kShortName); }
  const settings::SettingsEnvironment& settings() override { return settings_; }
  host::HostCreation createHost(std::unique_ptr<host::BrowserHost>& out) override {
#ifdef MIVO_TEST_VIEW_NEVER_UP
    // A test build only: a version broken at start, whose view never comes up.
    (void)out;
    return host::HostCreation::FailedExitFailure;
#endif
#ifdef MIVO_TEST_CRASH
    // A test build only: it crashes where the window would be made, once the log has the
    // start's lines.
    crashOnPurpose();
#endif
    const std::string path = executablePath();
    const std::string name =
        path.empty() ? std::string(build::kShortName) : path.substr(path.find_last_of('/') + 1);
    return host::gtk::WebKitHost::create(out, userDataHome() + "/" + name, processes_);
  }
  platform::ProcessStarter& processes() override {
    return processes_;
  }
  platform::HttpsClient& https() override {
    return https_;
  }
  platform::SessionStore& sessions() override {
    return sessions_;
  }
  platform::SessionStore& signInAddress() override {
    return signInAddress_;
  }
  platform::SessionStore* addressMemory(std::string_view service) override {
    if (service == "account") return &accountAddress_;
    if (service == "status") return &statusAddress_;
    return nullptr;
  }
  platform::SessionStore* proxyStore() override { return &proxy_; }
  std::vector<std::string> arguments() override { return commandArguments(); }
  std::string_view accountUrl() override {
    return host::builtInAccountUrl();
  }
  std::string_view webHost() override { return host::builtInWebHost(); }
  std::string_view newsUrl() override { return host::builtInNewsUrl(); }
  std::string_view crashReportUrl() override { return host::builtInCrashReportUrl(); }
  platform::SessionStore* crashReportStore() override { return &crashReports_; }
  platform::SessionStore* newsStore() override { return &news_; }
  void startNewsChecks(std::function<void()> check) override { host::startNewsChecks(std::move(check)); }
  host::LaneExecutor& lanes() override {
    return lanes_;
  }
  void startOnlinePoller(status::OnlinePoller::Fetch fetch,
                         status::OnlinePoller::Deliver deliver) override {
    status::startOnlinePoller(std::move(fetch), std::move(deliver));
  }
  std::unique_ptr<update::SelfUpdater> selfUpdater(update::UpdateReport report) override {
    // Named now, before any swap: /proc/self/exe then names a deleted file.
    const host::UpdateChannel channel = host::builtInUpdateChannel();
    auto settings = update::updateSettingsFrom(channel.keys, channel.manifestUrl, build::kVersion,
                                               executablePath(), dataFolder());
    if (!settings) return nullptr;
    return std::make_unique<update::SelfUpdater>(
        std::move(*settings),
        update::UpdatePorts{https_, verifier_, &platform::startOpensslSha256, updates_},
        std::move(report));
  }
  void startUpdateChecks(std::function<void()> prepare, std::function<void()> check) override {
    update::startUpdateChecks(std::move(prepare), std::move(check));
  }

 private:
  platform::PosixFileSystem files_;
  platform::PosixProcessStarter processes_;
  platform::CurlHttpsClient https_;
  platform::OpensslSignatureVerifier verifier_;
  platform::PosixUpdateSystem updates_;
  platform::PosixSessionStore sessions_{dataFolder(), "session.json"};
  platform::PosixSessionStore signInAddress_{dataFolder(), "last-sign-in.json"};
  // The account service's and the status host's addresses that answered last (a mirror,
  // when the main one is blocked).
  platform::PosixSessionStore accountAddress_{dataFolder(), "account-address.txt"};
  platform::PosixSessionStore news_{dataFolder(), "news.json"};
  platform::PosixSessionStore crashReports_{dataFolder(), "crash-reports.json"};
  platform::PosixSessionStore statusAddress_{dataFolder(), "status-address.txt"};
  // The player's proxy, with its sign-in.
  platform::PosixSessionStore proxy_{dataFolder(), "proxy.json"};
  host::ThreadLanes lanes_;
  platform::JsonFileRegistry registry_{files_, platform::defaultRegistryStorePath(build::kShortName)};
  settings::SettingsEnvironment settings_{
      files_, registry_, std::string(build::kDefaultServer), {}, {}, build::kPreviousServers};
};

// Diagnostics also go to $XDG_DATA_HOME/mivo-launcher/launcher.log, beside standard error;
// so does a fatal signal's backtrace. The log.
platform::QueuedLog* startLog() {
  // Before anything is written there: a renamed launcher's first start takes the folder of
  // the one it replaces.
  tookOverFrom = host::takeOverFormerDataFolder(
                     [](std::string_view name) { return userDataHome() + "/" + std::string(name); },
                     build::kShortName, build::kReplacedShortNames,
                     {[](const std::string& folder) {
                        struct stat info {};
                        return ::lstat(folder.c_str(), &info) == 0;
                      },
                      [](const std::string& from, const std::string& to) {
                        return ::rename(from.c_str(), to.c_str()) == 0;
                      }})
                     .value_or("");
  static platform::PosixLogStorage storage(LinuxPlatform::dataFolder(), "launcher.log");
  static platform::QueuedLog log(storage);
  platform::setDiagnosticSink([](std::string_view line) { log.write(line); });
  platform::installCrashReports(LinuxPlatform::dataFolder() + "/launcher.log");
  startedLog = &log;
  return &log;
}

}  // namespace

// How long a launcher started by its predecessor's update waits for it to end.
constexpr int kPredecessorWaitSeconds = 30;

int main(int argc, char** argv) {
  platform::waitForPredecessor(argc, argv, kPredecessorWaitSeconds);
  commandArguments().assign(argv + 1, argv + argc);
  platform::QueuedLog& log = *startLog();
  static LinuxPlatform platform;  // never destroyed: the poller may still be using it
  const int status = host::runLauncher(platform, host::kPageText);
  // Ends at once, whatever the poller is doing (waiting or fetching); the last lines of the
  // log are given a moment to reach the disk.
  log.flush(std::chrono::milliseconds(300));
  std::fflush(nullptr);
  std::_Exit(status);
}
