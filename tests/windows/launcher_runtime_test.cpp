// The real launcher executable against the stand-in WebView2 Runtime (tests/windows/
// standin), and against no runtime at all, in the test's private Wine prefix.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "launcher_profile.h"
#include "launcher_run.h"
#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::win32::fromWide;
using platform::win32::toWide;

constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kCurrentVersion[] = L"120.0.2210.91";

// Where the Evergreen runtime is recorded: HKLM's 32-bit view, or the user's hive.
struct RuntimeRecord {
  HKEY root;
  REGSAM view;
};
const RuntimeRecord kMachineWide{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const RuntimeRecord kPerUser{HKEY_CURRENT_USER, 0};

// What a loaded page's line in the stand-in's log ends with: every bound function's script
// (and the bridge's own), each confirmed, in the launcher's order.
const std::string kEveryBinding =
    " scripts=30 confirmed=30 bindings=dragWindow,minimizeWindow,toggleMaximize,closeWindow,"
    "openUrl,getSettings,saveSettings,selectGtaFolder,playGame,getOnlineCount,accountRequest,"
    "restartToUpdate,saveSession,loadSession,forgetSession,openLogFolder,saveLastSignIn,"
    "loadLastSignIn,notifyPlayer,getNews,keepNews,saveNewsSeen,saveSupportReport,"
    "showSupportReport,lastRunCrashed,getCrashReporting,setCrashReporting,getProxy,saveProxy";

void recordRuntime(RuntimeRecord where, const std::wstring& versionFolder) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(where.root, kClientState, 0, nullptr, 0, KEY_WRITE | where.view,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(versionFolder.c_str()),
                   static_cast<DWORD>((versionFolder.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

void forgetRuntime(RuntimeRecord where) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(where.root, L"Software\\Microsoft\\EdgeUpdate", 0,
                      KEY_ALL_ACCESS | where.view, &key) == ERROR_SUCCESS) {
    ::RegDeleteTreeW(key, nullptr);
    ::RegCloseKey(key);
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class StandInRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = root_.path() / L"RAGE MP";
    fs::create_directories(client_);
    launcher_ = installLauncher(client_);
    ASSERT_FALSE(launcher_.empty());
    log_ = root_.path() / L"runtime-log.txt";
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_LOG", log_.c_str());
    for (const wchar_t* name : {L"MIVO_STANDIN_FAIL", L"MIVO_STANDIN_PAGE", L"MIVO_STANDIN_SOURCES",
                                L"MIVO_RECORD_FILE"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
    forgetRuntime(kMachineWide);
    forgetRuntime(kPerUser);
    deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");
  }
  void TearDown() override {
    forgetRuntime(kMachineWide);
    forgetRuntime(kPerUser);
  }

  // Puts a runtime DLL into a version folder named `version` and records it.
  void installRuntime(RuntimeRecord where, const wchar_t* version = kCurrentVersion,
                      const char* dllVariable = "MIVO_STANDIN_DLL") {
    const std::wstring dll = builtFile(dllVariable);
    ASSERT_FALSE(dll.empty()) << dllVariable;
    const fs::path versionFolder = root_.path() / L"EdgeWebView" / L"Application" / version;
    fs::create_directories(versionFolder / L"EBWebView" / L"x64");
    ASSERT_TRUE(::CopyFileW(
        dll.c_str(),
        (versionFolder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").c_str(), FALSE));
    recordRuntime(where, versionFolder.wstring());
  }

  LauncherOutcome runLauncher(std::chrono::milliseconds timeout = 60s, int answer = IDNO) {
    LauncherProcess launcher(launcher_, root_.path());
    EXPECT_TRUE(launcher.started());
    return launcher.finish(timeout, answer);
  }

  std::vector<std::string> log() const { return linesOf(readFile(log_)); }

  bool logged(const std::string& line) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::vector<std::string> logStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : log()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // No faults, no wrong-thread calls, every object released by the end.
  void expectCleanRuntimeUse() const {
    EXPECT_TRUE(logStartingWith("fault").empty()) << readFile(log_);
    EXPECT_TRUE(logStartingWith("wrong-thread").empty()) << readFile(log_);
    EXPECT_TRUE(logged("alive 0")) << readFile(log_);
  }

  const LauncherProfile profile_ = launcherProfile();
  TempFolder root_;
  fs::path client_;
  fs::path launcher_;
  fs::path log_;
};

// An HTTP service on a loopback port: each request (its head and, by its Content-Length,
// its body) gets the answer `answer` gives, which may wait on `stop` (set when the test
// ends).
class LoopbackService {
 public:
  using Answer = std::function<std::string(const std::string& request, HANDLE stop)>;
  LoopbackService(unsigned short port, Answer answer) : answer_(std::move(answer)) {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 4) == 0;
    if (listening_) worker_ = std::thread([this] { serve(); });
  }
  ~LoopbackService() {
    ::SetEvent(stop_);
    ::closesocket(listener_);
    if (worker_.joinable()) worker_.join();
    ::CloseHandle(stop_);
    ::WSACleanup();
  }
  bool listening() const { return listening_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    for (;;) {
      const SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      ++requests_;
      const std::string answer = answer_(requestOn(client), stop_);
      for (std::size_t sent = 0; sent < answer.size();) {
        const int step =
            ::send(client, answer.data() + sent,
                   static_cast<int>(std::min<std::size_t>(answer.size() - sent, 65536)), 0);
        if (step <= 0) break;
        sent += static_cast<std::size_t>(step);
      }
      ::closesocket(client);
    }
  }

  // The whole request: the head, then as many bytes as its Content-Length names.
  static std::string requestOn(SOCKET client) {
    std::string request;
    char buffer[65536];
    for (;;) {
      const std::size_t headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const std::size_t length = request.find("Content-Length: ");
        const std::size_t body = length < headEnd ? std::stoul(request.substr(length + 16)) : 0;
        if (request.size() >= headEnd + 4 + body) return request;
      }
      const int got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return request;
      request.append(buffer, static_cast<std::size_t>(got));
    }
  }

  Answer answer_;
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  std::atomic<int> requests_ = 0;
  HANDLE stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker_;
};

std::string httpAnswer(const char* status, const std::string& body) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(StandInRuntime, PlaysThePageThroughTheBridgeAndRefusesEverythingElse) {
  installRuntime(kMachineWide);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"full");
  const LauncherOutcome outcome = runLauncher(120s);
  ASSERT_TRUE(outcome.ended) << readFile(log_);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_TRUE(outcome.boxes.empty());

  // The environment: the per-user folder, and the page's colour as the first one.
  const auto created = logStartingWith("create ");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].rfind("create checkSecurity=1 runtimeType=0 options=0 folder=", 0), 0u);
  EXPECT_NE(created[0].find("\\" + fromWide(profile_.shortName) + ".exe background=FF0D0D0D"),
            std::string::npos)
      << created[0];
  // Every binding was added and confirmed before the page loaded, in the page's order.
  const auto loads = logStartingWith("navigate-to-string ");
  ASSERT_EQ(loads.size(), 1u);
  const std::string bindings = kEveryBinding;
  ASSERT_GT(loads[0].size(), bindings.size());
  EXPECT_EQ(loads[0].substr(loads[0].size() - bindings.size()), bindings) << loads[0];
  // Programs started later do not inherit the colour.
  EXPECT_TRUE(logged("background-variable-at-load unset"));
  EXPECT_TRUE(logged("setting AreDefaultContextMenusEnabled 0"));
  EXPECT_TRUE(logged("setting AreDevToolsEnabled 0"));
  EXPECT_TRUE(logged("setting AreBrowserAcceleratorKeysEnabled 0"));

  // The page's own load is let through; its calls are answered with the answer scripts.
  EXPECT_TRUE(logged("own-load allowed"));
  const auto answers = logStartingWith("execute-script window._rpc[");
  const auto answerTo = [&](int id) {
    const std::string prefix = "execute-script window._rpc[" + std::to_string(id) + "]";
    for (const auto& line : answers) {
      if (line.rfind(prefix, 0) == 0) return line.substr(15);
    }
    return std::string("(none)");
  };
  EXPECT_EQ(answerTo(1).rfind("window._rpc[1].resolve(\"{\\\"gtaPath\\\":", 0), 0u) << answerTo(1);
  EXPECT_EQ(answerTo(2), "window._rpc[2].resolve(0); window._rpc[2] = undefined");
  EXPECT_EQ(answerTo(3),
            "window._rpc[3].reject(\"function arguments mismatch\"); window._rpc[3] = undefined");
  EXPECT_EQ(answerTo(4), "window._rpc[4].resolve(null); window._rpc[4] = undefined");
  EXPECT_EQ(answerTo(5),
            "window._rpc[5].reject(\"cannot decode argument 1 of saveSettings: expected a "
            "string, got a number\"); window._rpc[5] = undefined");
  // Another document's call is never answered, and its closeWindow closed nothing.
  EXPECT_EQ(answerTo(6), "(none)");
  // FlashWindowEx and MessageBeep, through the system.
  EXPECT_EQ(answerTo(8), "window._rpc[8].resolve(true); window._rpc[8] = undefined");
  EXPECT_EQ(answers.size(), 7u) << readFile(log_);  // ids 1-5, 8 and the final closeWindow (7)
  EXPECT_NE(outcome.standardError.find("dropped a web message from another document"),
            std::string::npos)
      << outcome.standardError;

  EXPECT_TRUE(logged("navigation top cancelled=1"));
  EXPECT_TRUE(logged("navigation frame cancelled=1"));
  EXPECT_TRUE(logged("new-window handled=1 given=0"));

  // The poller's count arrives on the window thread (another thread's call would fail):
  // the first fetch's, and once more when the page comes up if that came first.
  EXPECT_TRUE(logged("step counter seen=1"));
  const std::size_t counts =
      logStartingWith("execute-script if (document.getElementById('online-counter'))").size();
  EXPECT_GE(counts, 1u);
  EXPECT_LE(counts, 2u);

  // Minimised, the view is hidden; restored, shown again.
  const auto lines = log();
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  EXPECT_LT(at("step counter seen=1"), at("visible 0"));
  EXPECT_LT(at("visible 0"), at("step minimised"));
  EXPECT_LT(at("step minimised"), at("visible 1"));
  EXPECT_LT(at("visible 1"), at("step restored"));

  EXPECT_TRUE(logged("closed"));
  expectCleanRuntimeUse();
  // The client's values were written on the way.
  EXPECT_TRUE(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"ragemp_path"));
}

// However a runtime reports the source of a string's document, the page reaches the
// launcher: closeWindow ends it with status 0.
TEST_F(StandInRuntime, OwnDocumentIsRecognisedInEveryReportedForm) {
  installRuntime(kPerUser);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"close");
  for (const wchar_t* sources : {L"blank", L"view-data", L"message-data"}) {
    SCOPED_TRACE(platform::win32::fromWide(sources));
    ::DeleteFileW(log_.c_str());
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_SOURCES", sources);
    const LauncherOutcome outcome = runLauncher(30s);
    EXPECT_TRUE(outcome.ended) << readFile(log_);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.standardError.find("dropped"), std::string::npos) << outcome.standardError;
    expectCleanRuntimeUse();
  }
}

TEST_F(StandInRuntime, LateFailuresEndWithStatusOneAndTheRuntimesCode) {
  installRuntime(kMachineWide);
  struct Case {
    const wchar_t* failing;
    const wchar_t* code;
  };
  for (const Case& c : {Case{L"environment", L"0x8007064E"}, Case{L"controller", L"0x80004005"}}) {
    SCOPED_TRACE(platform::win32::fromWide(c.failing));
    ::DeleteFileW(log_.c_str());
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_FAIL", c.failing);
    const LauncherOutcome outcome = runLauncher(30s, IDOK);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1u);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].caption, profile_.product);
    EXPECT_NE(outcome.boxes[0].text.find(std::wstring(L"Код ошибки: ") + c.code),
              std::wstring::npos)
        << platform::win32::fromWide(outcome.boxes[0].text);
    expectCleanRuntimeUse();
  }
}

// No usable runtime: the player is asked whether to open the runtime's download page,
// and the launcher ends with status 0 after writing the client's values.
TEST_F(StandInRuntime, WithoutAUsableRuntimeThePlayerIsToldAndMayOpenTheDownloadPage) {
  const fs::path tools = root_.path() / L"tools";
  fs::create_directories(tools);
  const std::wstring fake = builtFile("MIVO_FAKE_PROGRAM");
  ASSERT_FALSE(fake.empty());
  ASSERT_TRUE(::CopyFileW(fake.c_str(), (tools / L"rundll32.exe").c_str(), FALSE));
  const fs::path record = root_.path() / L"opened.txt";
  ::SetEnvironmentVariableW(L"MIVO_RECORD_FILE", record.c_str());
  wchar_t path[4096] = {};
  ::GetEnvironmentVariableW(L"PATH", path, 4096);
  ::SetEnvironmentVariableW(L"PATH", (tools.wstring() + L";" + path).c_str());

  struct Case {
    const char* name;
    std::function<void()> install;
    int answer;
  };
  const Case cases[] = {
      {"nothing recorded", [] {}, IDNO},
      {"older than 86.0.616.0", [&] { installRuntime(kMachineWide, L"85.0.564.40"); }, IDNO},
      {"no creation export",
       [&] { installRuntime(kPerUser, kCurrentVersion, "MIVO_STANDIN_DLL_WITHOUT_EXPORT"); }, IDNO},
      {"nothing recorded, player says yes", [] {}, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetRuntime(kMachineWide);
    forgetRuntime(kPerUser);
    deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");
    ::DeleteFileW(record.c_str());
    ::DeleteFileW(log_.c_str());
    c.install();
    // The offer to install it is declined (the installation has tests of its own); then
    // the download page is offered as before.
    LauncherProcess launcher(launcher_, root_.path());
    ASSERT_TRUE(launcher.started());
    const LauncherOutcome outcome = launcher.finish(30s, std::vector<int>{IDNO, c.answer});
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 0u);
    ASSERT_EQ(outcome.boxes.size(), 2u);
    EXPECT_NE(outcome.boxes[0].text.find(L"Установить его сейчас?"), std::wstring::npos);
    EXPECT_EQ(outcome.boxes[1].caption, profile_.product);
    EXPECT_NE(outcome.boxes[1].text.find(L"Microsoft Edge WebView2 Runtime"), std::wstring::npos);
    EXPECT_NE(outcome.boxes[1].text.find(L"Открыть страницу загрузки"), std::wstring::npos);
    EXPECT_TRUE(logStartingWith("create ").empty());  // the runtime was never asked
    EXPECT_TRUE(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"ragemp_path"));
    if (c.answer == IDYES) {
      ASSERT_TRUE(waitForText(record, "end\n", 10s));
      EXPECT_NE(readFile(record).find("url.dll,FileProtocolHandler "
                                      "https://developer.microsoft.com/microsoft-edge/webview2/"),
                std::string::npos)
          << readFile(record);
    } else {
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(fs::exists(record));
    }
  }
}

// A crash leaves a minidump and a line in the log; the five newest dumps are kept.
TEST_F(StandInRuntime, ACrashLeavesADumpAndALineInTheLog) {
  const std::wstring crashing = builtFile("MIVO_LAUNCHER_CRASH_EXE");
  ASSERT_FALSE(crashing.empty());
  const fs::path data = root_.path() / L"AppData";
  const fs::path crashes = data / profile_.shortName / L"crashes";
  wchar_t kept[MAX_PATH] = {};
  ::GetEnvironmentVariableW(L"LocalAppData", kept, MAX_PATH);
  ::SetEnvironmentVariableW(L"LocalAppData", data.c_str());
  struct Restore {
    const wchar_t* value;
    ~Restore() {
      ::SetEnvironmentVariableW(L"LocalAppData", value);
      ::SetEnvironmentVariableW(L"MIVO_TEST_CRASH_KIND", nullptr);
    }
  } restore{kept};
  const fs::path launcher = client_ / (profile_.shortName + L".exe");
  ASSERT_TRUE(::CopyFileW(crashing.c_str(), launcher.c_str(), FALSE));

  struct Case {
    const wchar_t* kind;  // how the test build crashes
    DWORD status;
    const char* line;  // the log's crash line, after its time stamp and the short name
  };
  const Case cases[] = {
      {L"access", 0xC0000005u, ": crash: exception 0xc0000005 at 0x"},
      {L"terminate", 0xE0000001u,
       ": crash: std::terminate (an exception nobody caught), code 0xe0000001 at 0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::win32::fromWide(c.kind));
    std::error_code ignored;
    fs::remove_all(data, ignored);
    fs::create_directories(crashes);
    for (int i = 1; i <= 6; ++i) {
      std::ofstream(crashes / (L"crash-2020010" + std::to_wstring(i) + L"-000000-1.dmp")) << "old";
    }
    std::ofstream(crashes / L"notes.txt") << "the player's";
    ::SetEnvironmentVariableW(L"MIVO_TEST_CRASH_KIND", c.kind);
    LauncherOutcome outcome;
    {
      LauncherProcess process(launcher, root_.path());
      ASSERT_TRUE(process.started());
      outcome = process.finish(60s);
    }
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.boxes.empty());

    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(crashes)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 6u);  // four old dumps, the new one, and the player's own file
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(names[i], L"crash-2020010" + std::to_wstring(i + 3) + L"-000000-1.dmp");
    }
    const std::wstring dump = names[4];
    EXPECT_EQ(dump.rfind(L"crash-20", 0), 0u);
    EXPECT_EQ(names[5], L"notes.txt");
    EXPECT_EQ(readFile(crashes / dump).substr(0, 4), "MDMP");

    const std::vector<std::string> log =
        linesOf(readFile(data / profile_.shortName / L"launcher.log"));
    ASSERT_GE(log.size(), 3u);
    const std::string shortName = fromWide(profile_.shortName);
    EXPECT_NE(log[0].find(shortName + ": start: " + fromWide(profile_.product) + " "),
              std::string::npos)
        << log[0];
    EXPECT_NE(log[0].find("; Windows "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("; no WebView2 Runtime; "), std::string::npos) << log[0];
    const std::string& crash = log.back();
    EXPECT_EQ(crash.find(shortName + c.line), 21u) << crash;
    EXPECT_NE(crash.find("(launcher+0x"), std::string::npos) << crash;
    EXPECT_NE(crash.find("; report " + platform::win32::fromWide(dump)), std::string::npos)
        << crash;
    // Kept for the test that reads them with the release's symbolizer (natively).
    if (const std::wstring keep = builtFile("MIVO_CRASH_KEEP"); !keep.empty()) {
      const fs::path folder = keep;
      fs::create_directories(folder);
      std::ofstream(folder / (std::wstring(c.kind) + L".line"), std::ios::binary) << crash << "\n";
      fs::copy_file(crashes / dump, folder / (std::wstring(c.kind) + L".dmp"),
                    fs::copy_options::overwrite_existing);
    }
    // The next start (the launcher with the tests' crash receiver on 127.0.0.1:38921, its
    // view the stand-in's) is told of the crash and saves the support report with the new
    // dump in it; the player says yes to crash reports, and the receiver gets the dump as
    // the minidump upload, which is then deleted. The start after is told of no crash.
    if (std::wstring(c.kind) == L"access") {
      const std::string dumpBytes = readFile(crashes / dump);
      // The older dumps were the folder's own fixtures: only the crash's is left to send.
      for (std::size_t i = 0; i < 4; ++i) fs::remove(crashes / names[i]);
      ASSERT_FALSE(installLauncher(client_, "MIVO_ACCOUNT_TEST_LAUNCHER_EXE").empty());
      installRuntime(kMachineWide);
      const fs::path uploaded = root_.path() / L"uploaded.bin";
      std::mutex uploadMutex;
      std::string upload;
      LoopbackService receiver(38921, [&](const std::string& request, HANDLE) {
        {
          std::lock_guard lock(uploadMutex);
          upload = request;
        }
        std::ofstream(uploaded, std::ios::binary) << request;
        return httpAnswer("200 OK", "CrashID=bp-1\n");
      });
      ASSERT_TRUE(receiver.listening());
      ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"report");
      ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPLOADED", uploaded.c_str());
      const LauncherOutcome next = runLauncher(120s);
      ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPLOADED", nullptr);
      ASSERT_TRUE(next.ended) << readFile(log_);
      EXPECT_EQ(next.status, 0u);
      EXPECT_EQ(logStartingWith("execute-script window._rpc[1].resolve(true)").size(), 1u) << readFile(log_);
      const auto saved = logStartingWith("execute-script window._rpc[2].resolve(\"{\\\"ok\\\":true");
      ASSERT_EQ(saved.size(), 1u) << readFile(log_);
      std::vector<fs::path> reports;
      for (const auto& entry : fs::directory_iterator(data / profile_.shortName)) {
        if (entry.path().filename().wstring().rfind(L"support-", 0) == 0) reports.push_back(entry.path());
      }
      ASSERT_EQ(reports.size(), 1u);
      const std::string zip = readFile(reports[0]);
      EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
      EXPECT_NE(zip.find("crashes/" + fromWide(dump)), std::string::npos);
      EXPECT_NE(zip.find(dumpBytes), std::string::npos);  // stored whole
      EXPECT_NE(zip.find("System: Windows "), std::string::npos);
      // The upload: to the receiver's path, the dump whole in its file part.
      EXPECT_TRUE(logged("step uploaded seen=1")) << readFile(log_);
      {
        std::lock_guard lock(uploadMutex);
        EXPECT_EQ(upload.rfind("POST /submit HTTP/1.1\r\n", 0), 0u) << upload.substr(0, 200);
        EXPECT_NE(upload.find("Content-Type: multipart/form-data; boundary=mivo-"), std::string::npos);
        EXPECT_NE(upload.find("name=\"upload_file_minidump\"; filename=\"" + fromWide(dump) + "\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n" + dumpBytes + "\r\n--mivo-"),
                  std::string::npos)
            << upload.size() << " bytes: " << upload.substr(0, 600);
        EXPECT_NE(upload.find("name=\"platform\"\r\n\r\nwindows-x64\r\n"), std::string::npos);
      }
      EXPECT_FALSE(fs::exists(crashes / dump));  // deleted once taken
      EXPECT_NE(readFile(data / profile_.shortName / L"launcher.log").find(": crash-report: sent " + fromWide(dump)),
                std::string::npos);
      const LauncherOutcome after = runLauncher(120s);
      ASSERT_TRUE(after.ended);
      EXPECT_EQ(logStartingWith("execute-script window._rpc[1].resolve(false)").size(), 1u) << readFile(log_);
      ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", nullptr);
      forgetRuntime(kMachineWide);
      ASSERT_TRUE(::CopyFileW(crashing.c_str(), launcher.c_str(), FALSE));
    }
  }
}

// The game's drive unplugged: detection finds nothing and falls back to its default, which
// must not replace the folder the client has stored.
TEST_F(StandInRuntime, AFallBackGameFolderLeavesTheClientsStoredOne) {
  setRawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"gta5_path", REG_SZ,
              utf16Bytes(L"F:\\Games\\GTA V", true));
  const LauncherOutcome outcome = runLauncher(30s, IDNO);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"gta5_path")->data,
            utf16Bytes(L"F:\\Games\\GTA V", true));
  ASSERT_TRUE(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"ragemp_path"));
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"ragemp_path")->data,
            utf16Bytes(client_.wstring(), true));
}

// A second Steam library or an Epic install, on real files and the real registry: the
// whole start-up writes the found folder for the client.
TEST_F(StandInRuntime, StartUpFindsTheGameInAnotherSteamLibraryOrAnEpicInstall) {
  const fs::path steam = root_.path() / L"Steam";
  const fs::path first = root_.path() / L"Lib One";
  const fs::path second = root_.path() / L"Библиотека 2";
  fs::create_directories(steam / L"steamapps");
  const auto vdfPath = [](const fs::path& path) {
    std::string escaped;
    for (char c : platform::win32::fromWide(path.wstring())) {
      if (c == '\\') escaped += '\\';
      escaped += c;
    }
    return escaped;
  };
  writeFile(steam / L"steamapps" / L"libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + vdfPath(first) +
                "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n"
                "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                vdfPath(second) + "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n}\n");
  const fs::path game = second / L"steamapps" / L"common" / L"Grand Theft Auto V";
  fs::create_directories(game);
  writeFile(game / L"GTA5.exe", "");
  setRawValue(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", REG_SZ,
              utf16Bytes(steam.wstring(), true));

  LauncherOutcome outcome = runLauncher(30s, IDNO);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"gta5_path")->data,
            utf16Bytes(game.wstring(), true));

  // Without Steam: Epic's manifest under %ProgramData%.
  deleteKeyTree(HKEY_CURRENT_USER, L"Software\\Valve");
  deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");
  const fs::path programData = root_.path() / L"ProgramData";
  const fs::path manifests = programData / L"Epic" / L"EpicGamesLauncher" / L"Data" / L"Manifests";
  fs::create_directories(manifests);
  const fs::path epicGame = root_.path() / L"Epic Games" / L"GTAV";
  fs::create_directories(epicGame);
  writeFile(epicGame / L"GTA5.exe", "");
  writeFile(
      manifests / L"6F3B.item",
      "{\"DisplayName\":\"Grand Theft Auto V\",\"InstallLocation\":\"" + vdfPath(epicGame) + "\"}");
  wchar_t saved[MAX_PATH] = {};
  ::GetEnvironmentVariableW(L"ProgramData", saved, MAX_PATH);
  ::SetEnvironmentVariableW(L"ProgramData", programData.c_str());
  outcome = runLauncher(30s, IDNO);
  ::SetEnvironmentVariableW(L"ProgramData", saved);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"gta5_path")->data,
            utf16Bytes(epicGame.wstring(), true));
}

// The window keeps its logical size at every display scale; the view fills its client
// area in physical pixels, so the page still sees 1024 x 661.
TEST_F(StandInRuntime, WindowAndViewFollowTheDisplayScale) {
  installRuntime(kMachineWide);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"close");
  struct Case {
    DWORD dpi;
    int width, height, x, y;
  };
  const Case cases[] = {
      {96, 1024, 661, 448, 209}, {120, 1280, 826, 320, 127}, {144, 1536, 992, 192, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    ::DeleteFileW(log_.c_str());
    const std::vector<unsigned char> dpi = {static_cast<unsigned char>(c.dpi), 0, 0, 0};
    setRawValue(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, dpi);
    setRawValue(HKEY_CURRENT_CONFIG, L"Software\\Fonts", L"LogPixels", REG_DWORD, dpi);
    const LauncherOutcome outcome = runLauncher(30s);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 0u);
    const auto bounds = logStartingWith("bounds ");
    ASSERT_FALSE(bounds.empty()) << readFile(log_);
    const std::string w = std::to_string(c.width);
    const std::string h = std::to_string(c.height);
    EXPECT_EQ(bounds.back(), "bounds 0 0 " + w + " " + h + " window " + std::to_string(c.x) + " " +
                                 std::to_string(c.y) + " " + w + " " + h + " client " + w + " " +
                                 h + " dpi " + std::to_string(c.dpi));
    expectCleanRuntimeUse();
  }
  const std::vector<unsigned char> normal = {96, 0, 0, 0};
  setRawValue(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, normal);
  setRawValue(HKEY_CURRENT_CONFIG, L"Software\\Fonts", L"LogPixels", REG_DWORD, normal);
}

// A second start while the launcher runs brings the running window back and ends at
// once, having written nothing.
TEST_F(StandInRuntime, ASecondStartHandsOverToTheRunningLauncher) {
  installRuntime(kMachineWide);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"hold");
  LauncherProcess first(launcher_, root_.path());
  ASSERT_TRUE(waitForText(log_, "own-load allowed", 30s)) << readFile(log_);
  const HWND window = first.window(10s);
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(waitForText(log_, "visible 0", 10s));
  deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");

  const fs::path secondFolder = root_.path() / L"second";
  fs::create_directories(secondFolder);
  fs::path secondLauncher = installLauncher(secondFolder);
  const fs::path secondScratch = root_.path() / L"second-scratch";
  fs::create_directories(secondScratch);
  LauncherProcess second(secondLauncher, secondScratch);
  const LauncherOutcome secondOutcome = second.finish(30s);
  ASSERT_TRUE(secondOutcome.ended);
  EXPECT_EQ(secondOutcome.status, 0u);
  EXPECT_FALSE(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"ragemp_path"));
  EXPECT_FALSE(::IsIconic(window));
  EXPECT_TRUE(waitForText(log_, "visible 1", 10s));
  EXPECT_EQ(logStartingWith("create ").size(), 1u);

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  const LauncherOutcome firstOutcome = first.finish(30s);
  ASSERT_TRUE(firstOutcome.ended);
  EXPECT_EQ(firstOutcome.status, 0u);
  expectCleanRuntimeUse();
}

// Two operators' launchers on one PC: another profile's build (MIVO_OTHER_LAUNCHER_EXE,
// MIVO_OTHER_PROFILE) runs at the same time as this one, each with its own window, and each
// keeps its own sign-in in its own data folder.
TEST_F(StandInRuntime, AnotherProfilesLauncherRunsBesideItAndKeepsItsOwnSignIn) {
  if (builtFile("MIVO_OTHER_LAUNCHER_EXE").empty()) {
    GTEST_SKIP() << "run with another profile's launcher";
  }
  const LauncherProfile other = launcherProfile("MIVO_OTHER_PROFILE");
  ASSERT_NE(other.shortName, profile_.shortName);
  const fs::path otherFolder = root_.path() / L"other";
  fs::create_directories(otherFolder / L"scratch");
  const fs::path otherLauncher = installLauncher(otherFolder, "MIVO_OTHER_LAUNCHER_EXE", other);
  ASSERT_FALSE(otherLauncher.empty());
  installRuntime(kMachineWide);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"session");
  wchar_t localAppData[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableW(L"LocalAppData", localAppData, MAX_PATH), 0u);

  struct Side {
    fs::path launcher, scratch, log;
    LauncherProfile profile;
    std::string token;
  };
  const Side sides[] = {
      {launcher_, root_.path(), log_, profile_, "token-of-this-profile"},
      {otherLauncher, otherFolder / L"scratch", root_.path() / L"other-runtime-log.txt", other,
       "token-of-the-other-profile"}};
  for (const Side& side : sides) {
    ::DeleteFileW((fs::path(localAppData) / side.profile.shortName / L"session.bin").c_str());
  }
  // Both started at once; each page asks for its kept sign-in, then keeps one; both windows
  // are then up together, each with its own title.
  const auto runBoth = [&] {
    std::vector<std::unique_ptr<LauncherProcess>> running;
    for (const Side& side : sides) {
      ::DeleteFileW(side.log.c_str());
      ::SetEnvironmentVariableW(L"MIVO_STANDIN_LOG", side.log.c_str());
      ::SetEnvironmentVariableW(L"MIVO_STANDIN_TOKEN", toWide(side.token).c_str());
      running.push_back(
          std::make_unique<LauncherProcess>(side.launcher, side.scratch, side.profile.windowClass));
    }
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_LOG", log_.c_str());
    std::vector<std::string> loaded;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(waitForText(sides[i].log, "window._rpc[2].resolve(true)", 60s))
          << readFile(sides[i].log);
      for (const auto& line : linesOf(readFile(sides[i].log))) {
        if (line.starts_with("execute-script window._rpc[1].")) loaded.push_back(line);
      }
    }
    std::vector<HWND> windows;
    for (std::size_t i = 0; i < 2; ++i) {
      windows.push_back(running[i]->window(10s));
      EXPECT_NE(windows.back(), nullptr) << fromWide(sides[i].profile.shortName);
      wchar_t title[128] = {};
      ::GetWindowTextW(windows.back(), title, 128);
      EXPECT_EQ(title, sides[i].profile.product);
    }
    for (HWND window : windows) ::PostMessageW(window, WM_CLOSE, 0, 0);
    for (std::size_t i = 0; i < 2; ++i) {
      const LauncherOutcome outcome = running[i]->finish(30s);
      EXPECT_TRUE(outcome.ended);
      EXPECT_EQ(outcome.status, 0u);
      EXPECT_NE(readFile(sides[i].log).find("alive 0"), std::string::npos) << readFile(sides[i].log);
    }
    return loaded;
  };

  const std::vector<std::string> first = runBoth();
  ASSERT_EQ(first.size(), 2u);
  for (const std::string& answer : first) {
    EXPECT_EQ(answer, R"(execute-script window._rpc[1].resolve("null"); window._rpc[1] = undefined)");
  }
  for (const Side& side : sides) {
    EXPECT_TRUE(fs::exists(fs::path(localAppData) / side.profile.shortName / L"session.bin"));
  }
  // Started again, each finds its own sign-in and not the other's.
  const std::vector<std::string> second = runBoth();
  ASSERT_EQ(second.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(second[i].find(sides[i].token), std::string::npos) << second[i];
    EXPECT_EQ(second[i].find(sides[1 - i].token), std::string::npos) << second[i];
  }
}

// ---- The view's processes fail ------------------------------------------------------------

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(StandInRuntime, TheViewComesBackWhenItsProcessesFail) {
  installRuntime(kMachineWide);
  const std::string bindings = kEveryBinding;
  struct Case {
    const wchar_t* page;
    std::size_t environments;  // created over the run
    std::size_t loads;         // the page handed to a view
    const char* diagnostic;
    std::size_t diagnostics;
  };
  const Case cases[] = {
      {L"renderer-fails", 1, 2, "renderer failed (kind 1); loading the page again", 1},
      {L"browser-fails", 2, 2, "the browser process exited; creating the view again", 1},
      {L"helper-fails", 1, 1, "a browser helper process failed (kind ", 4},
  };
  for (const Case& c : cases) {
    const std::string name = platform::win32::fromWide(c.page);
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", c.page);
    fs::remove(log_);
    const LauncherOutcome outcome = runLauncher(120s);
    ASSERT_TRUE(outcome.ended) << name << readFile(log_);
    EXPECT_EQ(outcome.status, 0u) << name;
    EXPECT_TRUE(outcome.boxes.empty()) << name;
    EXPECT_EQ(logStartingWith("create ").size(), c.environments) << name;
    // Every load, the first and the ones after a failure, had every binding in place.
    const auto loads = logStartingWith("navigate-to-string ");
    ASSERT_EQ(loads.size(), c.loads) << name << readFile(log_);
    for (const auto& load : loads) {
      EXPECT_EQ(load.substr(load.size() - bindings.size()), bindings) << name << load;
    }
    // The page that lives on is answered: its getSettings, then its closeWindow.
    const auto answers = logStartingWith("execute-script window._rpc[1].resolve(\"{");
    EXPECT_EQ(answers.size(), 1u) << name << readFile(log_);
    EXPECT_EQ(countOf(outcome.standardError, c.diagnostic), c.diagnostics)
        << name << outcome.standardError;
    expectCleanRuntimeUse();
  }
}

TEST_F(StandInRuntime, AViewThatKeepsFailingEndsWithAMessageAndStatusOne) {
  installRuntime(kMachineWide);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"keeps-failing");
  const LauncherOutcome outcome = runLauncher(120s, IDOK);
  ASSERT_TRUE(outcome.ended) << readFile(log_);
  EXPECT_EQ(outcome.status, 1u);
  ASSERT_EQ(outcome.boxes.size(), 1u) << outcome.standardError;
  EXPECT_EQ(outcome.boxes[0].caption, profile_.product);
  EXPECT_NE(outcome.boxes[0].text.find(L"Встроенный браузер лаунчера раз за разом завершается"),
            std::wstring::npos);
  // Two reloads, and the third failure within the minute ends it.
  EXPECT_EQ(logStartingWith("navigate-to-string ").size(), 3u) << readFile(log_);
  EXPECT_EQ(logStartingWith("process-failed 1").size(), 3u);
  EXPECT_NE(outcome.standardError.find("keeps failing"), std::string::npos);
  expectCleanRuntimeUse();
}

// The launcher's account service, answering each request after `delay` (or when the test
// ends).
LoopbackService slowService(std::chrono::milliseconds delay) {
  return LoopbackService(8085, [delay](const std::string&, HANDLE stop) {
    ::WaitForSingleObject(stop, static_cast<DWORD>(delay.count()));
    return httpAnswer("200 OK", "{}");
  });
}

TEST_F(StandInRuntime, TheWindowStaysResponsiveWhileAServiceTakesItsTimeAndClosesAtOnce) {
  installRuntime(kMachineWide);
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"slow-account");
  LoopbackService service = slowService(8s);
  ASSERT_TRUE(service.listening()) << "port 8085 is taken";
  // The launcher built for the tests' account service on this machine (the shipped one asks
  // the operator's).
  const fs::path accountTestLauncher = installLauncher(client_, "MIVO_ACCOUNT_TEST_LAUNCHER_EXE");
  ASSERT_FALSE(accountTestLauncher.empty());
  LauncherProcess launcher(accountTestLauncher, root_.path());
  ASSERT_TRUE(launcher.started());
  const HWND window = launcher.window(60s);
  ASSERT_NE(window, nullptr);

  // The window thread answers within 200 ms every time, from start-up to the end.
  int probes = 0, unanswered = 0;
  DWORD endedAt = 0;
  const auto giveUpAt = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < giveUpAt) {
    if (launcher.endedWithin(0ms)) break;
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &result)) {
      ++probes;
    } else if (::IsWindow(window)) {
      ++unanswered;
    }
    if (launcher.endedWithin(20ms)) break;
  }
  endedAt = ::GetTickCount();
  const LauncherOutcome outcome = launcher.finish(10s);
  ASSERT_TRUE(outcome.ended) << readFile(log_);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_GT(probes, 10);
  EXPECT_EQ(unanswered, 0) << "the window did not answer while the request waited";
  EXPECT_EQ(service.requests(), 1);

  const auto tickOf = [&](const std::string& what) -> long long {
    const auto lines = logStartingWith("tick " + what + " ");
    if (lines.empty()) return -1;
    return std::stoll(lines.front().substr(what.size() + 6));
  };
  // The settings call made while the request waited was answered at once; the request
  // never was (the service had not answered yet).
  ASSERT_GE(tickOf("message 2"), 0) << readFile(log_);
  ASSERT_GE(tickOf("answer 2"), 0) << readFile(log_);
  EXPECT_LT(tickOf("answer 2") - tickOf("message 2"), 1000);
  EXPECT_EQ(tickOf("answer 1"), -1);
  // closeWindow during the wait ends the process within a second.
  ASSERT_GE(tickOf("message 3"), 0) << readFile(log_);
  EXPECT_LT(static_cast<long long>(endedAt) - tickOf("message 3"), 1000);
}

}  // namespace
}  // namespace mivo::testing

namespace mivo::testing {
namespace {

// The launcher built with the tests' update channel, offered 9.9.9 by a loopback server
// (tests/windows/make_update_fixture.sh made what it serves).
// Without a runtime the player is offered its installation: the bootstrapper is fetched
// from the build's address, run only when a trusted root's chain ends in the signer the
// build names, and start-up goes on once it has installed the runtime.
class StandInRuntimeInstall : public StandInRuntime {
 protected:
  void SetUp() override {
    StandInRuntime::SetUp();
    fixture_ = builtFile("MIVO_BOOTSTRAPPER_FIXTURE");
    ASSERT_FALSE(fixture_.empty());
    trustFixtureRoot();
    const fs::path installed =
        fs::path(toWide(std::getenv("LocalAppData") ? std::getenv("LocalAppData") : "")) /
        L"Microsoft" / L"EdgeWebView";
    std::error_code ignored;
    fs::remove_all(installed, ignored);
  }

  // The fixture's throwaway root, trusted by this Wine prefix's user.
  void trustFixtureRoot() const {
    const std::string der = readFile(fixture_ / L"ca.der");
    ASSERT_FALSE(der.empty());
    HCERTSTORE root =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(::CertAddEncodedCertificateToStore(
        root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    ::CertCloseStore(root, 0);
  }

  fs::path fixture_;
};

TEST_F(StandInRuntimeInstall, OnlyTheNamedSignersBootstrapperRunsAndStartUpGoesOnWithIt) {
  const unsigned short port =
      static_cast<unsigned short>(std::stoi(std::getenv("MIVO_BOOTSTRAPPER_PORT")));
  const fs::path record = root_.path() / L"bootstrapper.txt";
  ::SetEnvironmentVariableW(L"MIVO_BOOTSTRAPPER_RECORD", record.c_str());
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"close");
  std::string served;
  LoopbackService server(port, [&](const std::string& request, HANDLE) {
    return request.rfind("GET /setup.exe ", 0) == 0 ? httpAnswer("200 OK", served)
                                                    : httpAnswer("404 Not Found", "");
  });
  ASSERT_TRUE(server.listening());

  struct Case {
    const char* name;
    const wchar_t* file;  // served as the bootstrapper
    std::vector<int> answers;
    const char* bootstrapperStatus;
    bool ran;        // the bootstrapper was started
    bool installed;  // and the launcher went on with the runtime
    const char* logged;
  };
  const Case cases[] = {
      {"the player says no",
       L"good.exe",
       {IDNO, IDNO},
       "0",
       false,
       false,
       "runtime: the player declined"},
      {"unsigned",
       L"unsigned.exe",
       {IDYES, IDNO},
       "0",
       false,
       false,
       "runtime: the bootstrapper is not signed"},
      {"another signer",
       L"other-signer.exe",
       {IDYES, IDNO},
       "0",
       false,
       false,
       "runtime: the bootstrapper is signed by Someone Else, not Mivo Test Bootstrapper Signer"},
      {"the named signer's file, changed after signing",
       L"tampered.exe",
       {IDYES, IDNO},
       "0",
       false,
       false,
       "runtime: the bootstrapper's signature is not trusted"},
      {"the named signer, but it fails",
       L"good.exe",
       {IDYES, IDNO},
       "5",
       true,
       false,
       "runtime: the bootstrapper ended with 0x5"},
      {"the named signer",
       L"good.exe",
       {IDYES},
       "0",
       true,
       true,
       "runtime: the bootstrapper is signed by Mivo Test Bootstrapper Signer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetRuntime(kMachineWide);
    forgetRuntime(kPerUser);
    ::DeleteFileW(record.c_str());
    ::DeleteFileW(log_.c_str());
    served = readFile(fixture_ / c.file);
    ASSERT_FALSE(served.empty());
    ::SetEnvironmentVariableA("MIVO_BOOTSTRAPPER_STATUS", c.bootstrapperStatus);
    const int before = server.requests();
    LauncherProcess launcher(launcher_, root_.path());
    ASSERT_TRUE(launcher.started());
    const LauncherOutcome outcome = launcher.finish(120s, c.answers);
    ASSERT_TRUE(outcome.ended) << outcome.standardError;
    EXPECT_EQ(outcome.status, 0u);
    ASSERT_GE(outcome.boxes.size(), 1u) << outcome.standardError;
    EXPECT_NE(outcome.boxes[0].text.find(L"Установить его сейчас?"), std::wstring::npos);
    EXPECT_NE(outcome.standardError.find(c.logged), std::string::npos) << outcome.standardError;
    EXPECT_EQ(server.requests() - before, c.answers[0] == IDYES ? 1 : 0);
    EXPECT_EQ(fs::exists(record), c.ran);
    if (c.ran) {
      EXPECT_NE(readFile(record).find("/silent /install"), std::string::npos);
    }
    if (c.installed) {
      EXPECT_EQ(outcome.boxes.size(), 1u);
      EXPECT_FALSE(logStartingWith("create ").empty()) << readFile(log_);
    } else {
      // Refused or failed: the box with the download page, as without the offer.
      ASSERT_EQ(outcome.boxes.size(), 2u);
      EXPECT_NE(outcome.boxes[1].text.find(L"Открыть страницу загрузки"), std::wstring::npos);
      EXPECT_TRUE(logStartingWith("create ").empty());
    }
  }
}

class StandInUpdate : public StandInRuntime {
 protected:
  void SetUp() override {
    StandInRuntime::SetUp();
    installRuntime(kMachineWide);
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_PAGE", L"update");
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPDATE", nullptr);
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPDATE_WAIT", nullptr);
    const char* fixture = std::getenv("MIVO_UPDATE_FIXTURE");
    const char* port = std::getenv("MIVO_UPDATE_PORT");
    ASSERT_TRUE(fixture && port) << "MIVO_UPDATE_FIXTURE and MIVO_UPDATE_PORT must be set";
    fixture_ = fs::path("Z:" + std::string(fixture));
    port_ = static_cast<unsigned short>(std::stoi(port));
    original_ = readFile(launcher_);
  }

  // Serves `manifest` at /latest.json and `file` at /mivo-launcher.exe.
  LoopbackService serve(const char* manifest, const char* file) {
    const std::string document = readFile(fixture_ / manifest);
    const std::string bytes = readFile(fixture_ / file);
    return LoopbackService(port_, [document, bytes](const std::string& request, HANDLE) {
      if (request.starts_with("GET /latest.json ")) return httpAnswer("200 OK", document);
      if (request.starts_with("GET /mivo-launcher.exe ")) return httpAnswer("200 OK", bytes);
      return httpAnswer("404 Not Found", "");
    });
  }

  // Runs the launcher offered new.exe by valid.json, the page doing `action` with the
  // notice; it must end by itself with status 0.
  struct Played {
    LauncherOutcome outcome;
    int requests = 0;  // what the server saw
  };
  Played playUpdate(const wchar_t* action) {
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPDATE", action);
    LoopbackService server = serve("valid.json", "new.exe");
    EXPECT_TRUE(server.listening()) << "the update port is taken";
    Played played{runLauncher(120s), 0};
    played.requests = server.requests();
    EXPECT_TRUE(played.outcome.ended) << readFile(log_);
    EXPECT_EQ(played.outcome.status, 0u);
    return played;
  }

  // What an update leaves beside the launcher: "<exe>.old-N", ".new", ".partial".
  std::vector<std::string> updateFilesBeside(const fs::path& executable) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(executable.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(executable.filename().string() + ".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path fixture_;
  unsigned short port_ = 0;
  std::string original_;
};

TEST_F(StandInUpdate, RestartPutsTheNewLauncherInPlaceAndTheNewOneRemovesTheOld) {
  const Played played = playUpdate(L"restart");
  EXPECT_TRUE(logged("step update-ready seen=1")) << readFile(log_);
  EXPECT_EQ(logStartingWith("execute-script window._rpc[2].resolve(true)").size(), 1u)
      << readFile(log_);
  // The new launcher was started by the old one, waited for it to end, got past the
  // one-launcher check, and removed the old file.
  ASSERT_TRUE(waitForText(log_, "step old-removed seen=1", 90s)) << readFile(log_);
  EXPECT_TRUE(waitForText(log_, R"("method":"closeWindow")", 30s));
  std::this_thread::sleep_for(2s);  // its end
  EXPECT_EQ(logStartingWith("navigate-to-string ").size(), 2u) << readFile(log_);
  EXPECT_EQ(readFile(launcher_), readFile(fixture_ / "new.exe"));
  EXPECT_EQ(updateFilesBeside(launcher_), std::vector<std::string>{});
  // The manifest and the file, and the manifest again right before the swap.
  EXPECT_EQ(played.requests, 3);
}

TEST_F(StandInUpdate, ClosingWithAnUpdateStagedSwapsAndStartsNothing) {
  playUpdate(L"close");
  EXPECT_TRUE(logged("step update-ready seen=1")) << readFile(log_);
  std::this_thread::sleep_for(3s);  // time enough for a launcher that should not start
  EXPECT_EQ(logStartingWith("navigate-to-string ").size(), 1u) << readFile(log_);
  EXPECT_EQ(readFile(launcher_), readFile(fixture_ / "new.exe"));
  // The old file stays aside until the new one's page has come up.
  const std::string aside = launcher_.filename().string() + ".old-2";
  EXPECT_EQ(updateFilesBeside(launcher_), std::vector<std::string>{aside});
  EXPECT_EQ(readFile(launcher_.parent_path() / aside), original_);
}

TEST_F(StandInUpdate, AFailedSecondRenamePutsTheOldLauncherBack) {
  const LauncherOutcome outcome = playUpdate(L"held").outcome;
  EXPECT_TRUE(logged("held staged=1")) << readFile(log_);
  EXPECT_EQ(logStartingWith("execute-script window._rpc[2].resolve(false)").size(), 1u)
      << readFile(log_);
  EXPECT_EQ(readFile(launcher_), original_);
  // The staged file was held open, so it stays for the next start's sweep; nothing else.
  EXPECT_EQ(updateFilesBeside(launcher_), std::vector<std::string>{launcher_.filename().string() + ".new"});
  EXPECT_NE(outcome.standardError.find("version 9.9.9 could not be put in place"),
            std::string::npos)
      << outcome.standardError;
  EXPECT_EQ(logStartingWith("navigate-to-string ").size(), 1u);
}

TEST_F(StandInUpdate, AVersionWhoseViewNeverComesUpIsPutBackAfterTwoStartsAndALaterOneIsTaken) {
  wchar_t localAppData[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableW(L"LocalAppData", localAppData, MAX_PATH), 0u);
  const fs::path launcherLog = fs::path(localAppData) / profile_.shortName / L"launcher.log";
  {
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPDATE", L"close");
    LoopbackService server = serve("never-up.json", "never-up.exe");
    ASSERT_TRUE(server.listening()) << "the update port is taken";
    const LauncherOutcome swapped = runLauncher(120s);
    ASSERT_TRUE(swapped.ended) << readFile(log_);
    ASSERT_EQ(readFile(launcher_), readFile(fixture_ / "never-up.exe"));
    // Two starts of the new version end before any window.
    for (int start = 1; start <= 2; ++start) {
      LauncherProcess failing(launcher_, root_.path());
      const LauncherOutcome outcome = failing.finish(60s);
      EXPECT_TRUE(outcome.ended);
      EXPECT_EQ(outcome.status, 1u) << start;
    }
    // The third puts the launcher before it back and starts it; that one's page comes up,
    // the failed version is swept away, and its check refuses that version.
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_SUCCESSOR_WAIT", L"10");
    LauncherProcess third(launcher_, root_.path());
    const LauncherOutcome outcome = third.finish(60s);
    ::SetEnvironmentVariableW(L"MIVO_STANDIN_SUCCESSOR_WAIT", nullptr);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(readFile(launcher_), original_);
    EXPECT_TRUE(waitForText(log_, "step old-removed seen=1", 90s)) << readFile(log_);
    EXPECT_TRUE(
        waitForText(launcherLog, "update: version 9.9.9 was rolled back; not taken again", 60s))
        << readFile(launcherLog);
    EXPECT_TRUE(waitForText(log_, "step successor-update-ready seen=0", 60s)) << readFile(log_);
    std::this_thread::sleep_for(3s);  // its end
    EXPECT_TRUE(waitForText(launcherLog, "never came up in 2 starts", 1s));
    EXPECT_EQ(updateFilesBeside(launcher_), std::vector<std::string>{});
  }
  // A later version is taken as usual.
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPDATE", L"close");
  LoopbackService server = serve("later.json", "new.exe");
  ASSERT_TRUE(server.listening()) << "the update port is taken";
  const LauncherOutcome later = runLauncher(120s);
  EXPECT_TRUE(later.ended);
  EXPECT_EQ(readFile(launcher_), readFile(fixture_ / "new.exe"));
}

TEST_F(StandInUpdate, ABadDownloadABadSignatureOrAFolderItCannotWriteChangeNothing) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* file;
    bool readOnlyFolder;
    int requests;  // what the server saw
    const char* diagnostic;
  };
  const Case cases[] = {
      {"tampered file", "valid.json", "tampered.exe", false, 2,
       "update: the download's SHA-256 does not match"},
      {"other signer", "other-signer.json", "new.exe", false, 1,
       "update: the update manifest is signed by a key this launcher does not trust"},
      {"read-only folder", "valid.json", "new.exe", true, 1,
       "update: the launcher's folder cannot be written to; no download"},
  };
  ::SetEnvironmentVariableW(L"MIVO_STANDIN_UPDATE_WAIT", L"12");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path executable = launcher_;
    if (c.readOnlyFolder) {
      if (!fs::exists(fixture_ / "readonly.ok")) {
        ADD_FAILURE() << "this machine could not make a folder the launcher cannot write to";
        continue;
      }
      executable = fixture_ / "readonly" / "mivo-launcher.exe";
    }
    const std::string before = readFile(executable);
    const std::vector<std::string> besideBefore = updateFilesBeside(executable);
    ::DeleteFileW(log_.c_str());
    LoopbackService server = serve(c.manifest, c.file);
    ASSERT_TRUE(server.listening()) << "the update port is taken";
    LauncherProcess launcher(executable, root_.path());
    const LauncherOutcome outcome = launcher.finish(120s);
    ASSERT_TRUE(outcome.ended) << readFile(log_);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_TRUE(logged("step update-ready seen=0")) << readFile(log_);
    EXPECT_EQ(server.requests(), c.requests);
    EXPECT_NE(outcome.standardError.find(c.diagnostic), std::string::npos) << outcome.standardError;
    EXPECT_EQ(readFile(executable), before);
    EXPECT_EQ(updateFilesBeside(executable), besideBefore);
  }
}

}  // namespace
}  // namespace mivo::testing
