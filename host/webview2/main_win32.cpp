// The Windows launcher's entry: COM on the window thread, then the shared start-up.
#include <objbase.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <windows.h>
#include <shellapi.h>

#include "host/launcher.h"
#include "host/page_text.h"
#include "host/thread_lanes.h"
#include "host/account_channel.h"
#include "host/former_data_folder.h"
#include "host/update_channel.h"
#include "host/webview2/runtime_loader.h"
#include "host/webview2/single_instance.h"
#include "host/webview2/webview2_host.h"
#include "mivo/build_settings.h"
#include "platform/path_join.h"
#include "platform/windows_game_folders.h"
#include "platform/diagnostic.h"
#include "platform/log_file.h"
#include "platform/win32/process_facts.h"
#include "platform/win32/win32_log_storage.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_process_starter.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/bcrypt_signature.h"
#include "platform/win32/crash_reports.h"
#include "platform/win32/dpapi_session_store.h"
#include "platform/win32/win32_update_system.h"
#include "platform/win32/winhttp_client.h"
#include "update/update_schedule.h"

namespace {

using namespace mivo;

platform::QueuedLog* startedLog = nullptr;  // set by startLog
std::string tookOverFrom;  // the replaced launcher whose data folder this start took over

#ifdef MIVO_TEST_CRASH
// MIVO_TEST_CRASH_KIND=terminate: an exception nobody catches; otherwise a bad access.
[[noreturn, gnu::noinline]] void crashOnPurpose() {
  if (startedLog) startedLog->flush(std::chrono::milliseconds(2000));
  const char* kind = std::getenv("MIVO_TEST_CRASH_KIND");
  if (kind && std::string_view(kind) == "terminate") throw std::runtime_error("on purpose");
  *static_cast<volatile int*>(nullptr) = 1;
  std::abort();
}
#endif

// The command line's arguments (without the program), as Windows splits them.
std::vector<std::string> commandArguments() {
  int count = 0;
  wchar_t** items = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; items && i < count; ++i) arguments.push_back(platform::win32::fromWide(items[i]));
  if (items) ::LocalFree(items);
  return arguments;
}

class WindowsPlatform final : public host::LauncherPlatform {
 public:
  // %LocalAppData%\mivo-launcher; "" without that variable.
  static std::string dataFolder() { return dataFolderOf(build::kShortName); }
  // %LocalAppData%\<shortName>; "" without that variable.
  static std::string dataFolderOf(std::string_view shortName) {
    const std::wstring localAppData = platform::win32::environmentVariable(L"LocalAppData");
    if (localAppData.empty()) return {};
    return platform::windowsPathJoin(
        {platform::win32::fromWide(localAppData), std::string(shortName)});
  }

  std::string launcherDirectory() override {
    const auto executable = platform::win32::executablePath();
    if (!executable) return ".";
    const std::wstring& path = *executable;
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return ".";
    return platform::win32::fromWide(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
  }
  host::SystemFacts systemFacts() override {
    host::SystemFacts facts;
    facts.system = windowsVersion();
    const auto runtime = webview2::installedRuntimeVersion();
    facts.browser = runtime ? "WebView2 Runtime " + platform::win32::fromWide(*runtime)
                            : std::string("no WebView2 Runtime");
    facts.profileFolder =
        platform::win32::fromWide(platform::win32::environmentVariable(L"USERPROFILE"));
    facts.profileName = "%USERPROFILE%";
    facts.caseInsensitivePaths = true;
    facts.tookOverFrom = tookOverFrom;
    return facts;
  }
  std::string logFolder() override { return dataFolder(); }
  std::string crashFolder() override {
    return dataFolder().empty() ? std::string() : platform::windowsPathJoin({dataFolder(), "crashes"});
  }
  const settings::SettingsEnvironment& settings() override { return settings_; }
  platform::ProcessStarter& processes() override { return processes_; }
  host::HostCreation createHost(std::unique_ptr<host::BrowserHost>& out) override {
#ifdef MIVO_TEST_VIEW_NEVER_UP
    // A test build only: a version broken at start, whose view never comes up.
    return host::HostCreation::FailedExitFailure;
#endif
#ifdef MIVO_TEST_CRASH
    // A test build only: it crashes where the window would be made, once the log has the
    // start's lines.
    crashOnPurpose();
#endif
    return host::win32::WebView2Host::create(out, processes_, https_,
                                             host::win32::builtInRuntimeSource());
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
    // Named now, before any swap: Windows keeps giving the old name of a renamed executable.
    const auto executable = platform::win32::executablePath();
    const host::UpdateChannel channel = host::builtInUpdateChannel();
    auto settings = update::updateSettingsFrom(
        channel.keys, channel.manifestUrl, build::kVersion,
        executable ? platform::win32::fromWide(*executable) : "", dataFolder());
    if (!settings) return nullptr;
    return std::make_unique<update::SelfUpdater>(
        std::move(*settings),
        update::UpdatePorts{https_, verifier_, &platform::win32::startBcryptSha256, updates_},
        std::move(report));
  }
  void startUpdateChecks(std::function<void()> prepare, std::function<void()> check) override {
    update::startUpdateChecks(std::move(prepare), std::move(check));
  }

 private:
  platform::win32::Win32FileSystem files_;
  platform::win32::Win32Registry registry_;
  platform::win32::Win32ProcessStarter processes_;
  platform::win32::WinHttpClient https_;
  platform::win32::BcryptSignatureVerifier verifier_;
  platform::win32::Win32UpdateSystem updates_;
  platform::win32::DpapiSessionStore sessions_{dataFolder(), "session.bin"};
  platform::win32::DpapiSessionStore signInAddress_{dataFolder(), "last-sign-in.bin"};
  // The account service's and the status host's addresses that answered last (a mirror,
  // when the main one is blocked).
  platform::win32::DpapiSessionStore accountAddress_{dataFolder(), "account-address.bin"};
  platform::win32::DpapiSessionStore news_{dataFolder(), "news.bin"};
  platform::win32::DpapiSessionStore crashReports_{dataFolder(), "crash-reports.bin"};
  platform::win32::DpapiSessionStore statusAddress_{dataFolder(), "status-address.bin"};
  // The player's proxy, with its sign-in.
  platform::win32::DpapiSessionStore proxy_{dataFolder(), "proxy.bin"};
  host::ThreadLanes lanes_;
  settings::SettingsEnvironment settings_{files_, registry_, std::string(build::kDefaultServer),
                                          epicManifestsFolder(), platform::kWindowsGameFolders,
                                          build::kPreviousServers};

  // "Windows 10.0.19045" from ntdll (GetVersionEx answers what the manifest claims), and
  // Wine's own version where Wine runs the launcher.
  static std::string windowsVersion() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return {};
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineGetVersion = const char*(CDECL*)();
    const auto getVersion = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!getVersion || getVersion(&info) != 0) return {};
    std::string text = "Windows " + std::to_string(info.dwMajorVersion) + "." +
                       std::to_string(info.dwMinorVersion) + "." +
                       std::to_string(info.dwBuildNumber);
    if (const auto wine = reinterpret_cast<WineGetVersion>(
            reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "wine_get_version")))) {
      text += std::string(" (Wine ") + wine() + ")";
    }
    return text;
  }

  static std::string epicManifestsFolder() {
    const std::wstring programData = platform::win32::environmentVariable(L"ProgramData");
    if (programData.empty()) return {};
    return platform::windowsPathJoin(
        {platform::win32::fromWide(programData), "Epic", "EpicGamesLauncher", "Data", "Manifests"});
  }
};

// Diagnostics also go to %LocalAppData%\mivo-launcher\launcher.log: a -mwindows program's
// standard error is nowhere a player could read it. A crash leaves a report in the crashes
// folder beside it. The log, or none without that folder.
platform::QueuedLog* startLog() {
  // Before anything is written there: a renamed launcher's first start takes the folder of
  // the one it replaces.
  tookOverFrom =
      host::takeOverFormerDataFolder(
          &WindowsPlatform::dataFolderOf, build::kShortName, build::kReplacedShortNames,
          {[](const std::string& folder) {
             return ::GetFileAttributesW(platform::win32::toWide(folder).c_str()) !=
                    INVALID_FILE_ATTRIBUTES;
           },
           [](const std::string& from, const std::string& to) {
             return ::MoveFileExW(platform::win32::toWide(from).c_str(),
                                  platform::win32::toWide(to).c_str(), 0) != 0;
           }})
          .value_or("");
  const std::string folder = WindowsPlatform::dataFolder();
  if (folder.empty()) return nullptr;
  static platform::win32::Win32LogStorage storage(folder, "launcher.log");
  static platform::QueuedLog log(storage);
  platform::setDiagnosticSink([](std::string_view line) { log.write(line); });
  platform::win32::installCrashReports(
      platform::win32::toWide(platform::windowsPathJoin({folder, "crashes"})),
      platform::win32::toWide(platform::windowsPathJoin({folder, "launcher.log"})));
  startedLog = &log;
  return &log;
}

}  // namespace

// How long a launcher started by its predecessor's update waits for it to end.
constexpr unsigned long kPredecessorWaitMs = 30000;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Started by an update: the old launcher is still ending, and must have ended before the
  // one-launcher check below, or this one would hand over to it and quit.
  platform::win32::waitForPredecessor(::GetCommandLineW(), kPredecessorWaitMs);
  // A second start while the launcher runs only brings the running one forward, before
  // anything is read or written.
  if (host::win32::handOverToRunningLauncher()) ::ExitProcess(0);
  platform::QueuedLog* log = startLog();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  static WindowsPlatform platform;  // never destroyed: the poller may still be using it
  const int status = host::runLauncher(platform, host::kPageText);
  // Ends at once, whatever the poller is doing (waiting or fetching); the last lines of the
  // log are given a moment to reach the disk.
  if (log) log->flush(std::chrono::milliseconds(300));
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(status));
}
