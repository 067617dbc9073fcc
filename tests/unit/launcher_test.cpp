// Start-up's order and exit statuses, and a page call through the real bridge, with a
// recording stand-in for the browser host.
#include <gtest/gtest.h>

#include <deque>

#include "memory_session_store.h"
#include "platform/windows_game_folders.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "fake_update_server.h"
#include "fake_update_system.h"
#include "platform_sha256.h"
#include "recording_process_starter.h"
#include "host/launcher.h"
#include "mivo/build_settings.h"
#include "build_names.h"
#include "json/json_writer.h"
#include "stepped_lanes.h"
#include "platform/diagnostic.h"

namespace mivo::host {
namespace {

using testing::FakeRegistry;
using testing::FakeWindowsFileSystem;

// Belongs to the platform and not to the host, so tests can read it after runLauncher has returned
// and the host is gone. Scripts are kept apart from the other events, so the order of events can
// be compared without the answers in between.
struct Journal {
  std::vector<std::string> events;
  std::vector<std::string> evaluated;  // scripts run in the page
};

// Plays the window and the page on one thread. Messages go in through handler_, answers and
// scripts wait in queue_, and runLoop decides when each of them runs, so the order is the same in
// every run.
class RecordingHost final : public BrowserHost {
 public:
  explicit RecordingHost(Journal& journal) : journal_(journal) {}

  void removeFrame() override { journal_.events.push_back("removeFrame"); }
  void dragWindow() override { journal_.events.push_back("drag"); }
  void minimizeWindow() override { journal_.events.push_back("minimize"); }
  void toggleMaximize() override { journal_.events.push_back("toggleMaximize"); }
  void openUrl(const std::string& text) override { journal_.events.push_back("open " + text); }
  std::string selectFolder(const std::string& startFolder) override {
    journal_.events.push_back("select folder from " + startFolder);
    // A fixed choice, which the folder dialog's test expects back in the page's answer.
    return "D:\\Chosen";
  }
  void addDocumentCreationScript(const std::string& script) override {
    // Keeps only the bound name: what follows the last (" up to the final three characters, the
    // closing quote being the first of those. A tail of ("getNews") and one more character gives
    // getNews. A change to the end of the binding script has to be followed here.
    const std::size_t open = script.rfind("(\"");
    journal_.events.push_back("script " + script.substr(open + 2, script.size() - open - 5));
  }
  void setMessageHandler(std::function<void(const std::string&)> handler) override {
    handler_ = std::move(handler);
  }
  void setPageUpHandler(std::function<void(std::uint64_t)> handler) override {
    pageUpHandler_ = std::move(handler);
  }
  // Only stores the work. It runs when runLoop drains the queue, and work that arrives after the
  // loop has ended stays there unrun.
  void dispatch(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  void evaluateScript(const std::string& script) override { journal_.evaluated.push_back(script); }
  PageLoad loadHtml(std::string_view html) override {
    journal_.events.push_back("load " + std::string(html));
    // Counted even when the test has the load refused, and from then on pageLoads() answers 1.
    ++pageLoads_;
    return load;
  }
  std::uint64_t pageLoads() const override { return pageLoads_; }
  int runLoop() override {
    journal_.events.push_back("loop");
    // The page calls in while the loop runs; answers come back through dispatch.
    for (const std::string& message : pageCalls) handler_(message);
    // Runs after the page's calls but before the queue is drained, so answers dispatched up to
    // here have not reached the page yet.
    if (duringLoop) duringLoop();
    while (!queue_.empty()) {
      // Taken off the queue before it runs, so work that dispatches more simply adds to the end,
      // and the loop goes on until nothing is left.
      auto work = std::move(queue_.front());
      queue_.pop_front();
      work();
    }
    return 0;
  }
  void terminate() override { journal_.events.push_back("terminate"); }
  // A message from the page, as the view hands it over.
  void call(const std::string& message) { handler_(message); }
  // The page loaded again, as the host does when the view's processes fail.
  void reload() { ++pageLoads_; }
  // The view reports the page's load complete.
  void pageUp() {
    // Hands over the number of the current load: 1 after the first load, 2 after one reload().
    // Does nothing while no handler is set.
    if (pageUpHandler_) pageUpHandler_(pageLoads_);
  }

  PageLoad load = PageLoad::Started;
  std::vector<std::string> pageCalls;
  // A test's own steps while the loop runs, for what needs a living host, such as page-up reports
  // or poller deliveries.
  std::function<void()> duringLoop;

 private:
  Journal& journal_;
  std::function<void(const std::string&)> handler_;
  std::function<void(std::uint64_t)> pageUpHandler_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t pageLoads_ = 0;
};

// Supplies fakes for everything the launcher asks of the system and keeps the functions it hands
// over, so that tests call them by hand. A test sets the public members first, calls runLauncher
// and then reads the journal and the fakes.
class FakePlatform final : public LauncherPlatform {
 public:
  std::string launcherDirectory() override { return launcherDir; }
  SystemFacts systemFacts() override { return facts; }
  std::string logFolder() override { return "C:\\Users\\Иван\\AppData\\Local\\mivo-launcher"; }
  const settings::SettingsEnvironment& settings() override { return env; }
  platform::ProcessStarter& processes() override { return processes_; }
  HostCreation createHost(std::unique_ptr<BrowserHost>& out) override {
    // The entry's text itself records whether the registry had been written by now, so a test that
    // expects plain "window" also checks this order.
    journal.events.push_back(registry.writeLog.empty() ? "window (registry not yet written)"
                                                       : "window");
    // With any other outcome out stays empty, so the launcher gets a status and no host to use.
    if (creation == HostCreation::Created) {
      auto created = std::make_unique<RecordingHost>(journal);
      // Runs before the launcher sees the host, so a test's page calls and load result are in
      // place before the first step.
      configure(*created);
      out = std::move(created);
    }
    return creation;
  }
  platform::HttpsClient& https() override { return https_; }
  platform::SessionStore& sessions() override { return sessions_; }
  platform::SessionStore& signInAddress() override { return signInAddress_; }
  std::string_view accountUrl() override { return accountService; }
  std::string_view webHost() override { return "status.example"; }
  std::string accountService = "https://id.players.example:8443";
  testing::MemorySessionStore sessions_;
  testing::MemorySessionStore signInAddress_;
  LaneExecutor& lanes() override { return lanes_; }
  void startOnlinePoller(status::OnlinePoller::Fetch fetch,
                         status::OnlinePoller::Deliver deliver) override {
    // Nothing is polled. The two functions are kept, so a test decides when a count arrives, even
    // after the launcher has returned.
    journal.events.push_back("poller");
    pollerFetch = std::move(fetch);
    pollerDeliver = std::move(deliver);
  }
  std::unique_ptr<update::SelfUpdater> selfUpdater(update::UpdateReport report) override {
    // Without a makeUpdater the launcher gets no updater, which is how a build that doesn't update
    // looks to it.
    return makeUpdater ? makeUpdater(std::move(report)) : nullptr;
  }
  void startNewsChecks(std::function<void()>) override { journal.events.push_back("news checks"); }
  void startUpdateChecks(std::function<void()> prepare, std::function<void()> check) override {
    journal.events.push_back("update checks");
    // Neither function runs by itself. Until the launcher has called this, both are empty, and
    // tests use that to tell whether checks have started.
    prepareUpdates = std::move(prepare);
    checkUpdates = std::move(check);
  }

  // Answers every GET with a status document.
  struct FixedHttps final : platform::HttpsClient {
    std::vector<platform::HttpsGet> requests;
    std::vector<platform::HttpPost> posts;
    std::optional<std::string> get(const platform::HttpsGet& request) override {
      // Recorded before the answer is given, so tests can check the host's port, the path and the
      // number of requests.
      requests.push_back(request);
      return std::string(R"({"online":42})");
    }
    std::optional<platform::HttpAnswer> post(const platform::HttpPost& request) override {
      posts.push_back(request);
      return platform::HttpAnswer{201, R"({"ok":true})"};
    }
    bool download(const platform::HttpsGet&, const BodySink&) override { return false; }
  } https_;
  status::OnlinePoller::Fetch pollerFetch;
  status::OnlinePoller::Deliver pollerDeliver;
  std::function<std::unique_ptr<update::SelfUpdater>(update::UpdateReport)> makeUpdater;
  std::function<void()> prepareUpdates;
  std::function<void()> checkUpdates;

  std::string launcherDir = "C:\\RAGEMP";
  // The profile folder, the name that stands for it in the log, whether paths ignore letter case,
  // and an empty name for a launcher taken over.
  SystemFacts facts{"Windows 10.0.19045", "WebView2 Runtime 120.0.2210.91", "C:\\Users\\Иван",
                    "%USERPROFILE%", true, ""};
  Journal journal;
  testing::SteppedLanes lanes_{true};  // every lane free at once
  testing::RecordingProcessStarter processes_;
  FakeWindowsFileSystem files;
  FakeRegistry registry;
  // Built from files and registry, so it has to be declared after both. Files and values that a
  // test adds to them later are seen through it.
  settings::SettingsEnvironment env{files, registry, "192.0.2.10:22005", "",
                                    platform::kWindowsGameFolders};
  HostCreation creation = HostCreation::Created;
  std::function<void(RecordingHost&)> configure = [](RecordingHost&) {};
};

// Compares the complete journal, so a new binding, a missing step or two steps that trade places
// all fail here. All bindings come before the page is loaded, and the load comes before the loop.
TEST(StartUp, RunsEveryStepInOrderBeforeTheLoop) {
  FakePlatform platform;
  EXPECT_EQ(runLauncher(platform, "<page>"), 0);
  EXPECT_EQ(platform.journal.events, (std::vector<std::string>{"window",
                                                               "removeFrame",
                                                               "script dragWindow",
                                                               "script minimizeWindow",
                                                               "script toggleMaximize",
                                                               "script closeWindow",
                                                               "script openUrl",
                                                               "script getSettings",
                                                               "script saveSettings",
                                                               "script selectGtaFolder",
                                                               "script playGame",
                                                               "script getOnlineCount",
                                                               "script accountRequest",
                                                               "script restartToUpdate",
                                                               "script saveSession",
                                                               "script loadSession",
                                                               "script forgetSession",
                                                               "script openLogFolder",
                                                               "script saveLastSignIn",
                                                               "script loadLastSignIn",
                                                               "script notifyPlayer",
                                                               "script getNews",
                                                               "script keepNews",
                                                               "script saveNewsSeen",
                                                               "script saveSupportReport",
                                                               "script showSupportReport",
                                                               "script lastRunCrashed",
                                                               "script getCrashReporting",
                                                               "script setCrashReporting",
                                                               "script getProxy",
                                                               "script saveProxy",
                                                               "poller",
                                                               "load <page>",
                                                               "loop"}));
  // The same four writes are expected in the exit status test, even where no window comes about.
  EXPECT_EQ(platform.registry.writeLog.size(), 4u);
}

TEST(StartUp, ExitStatusFollowsHowTheViewFared) {
  struct Case {
    HostCreation creation;
    PageLoad load;
    int status;
  };
  // Only a creation that is to exit with failure and a refused page give 1. A window closed early,
  // during creation or during the load, counts as a normal end, and one kind of failed creation
  // also exits with 0.
  const Case cases[] = {{HostCreation::FailedExitSuccess, PageLoad::Started, 0},
                        {HostCreation::ClosedDuringCreation, PageLoad::Started, 0},
                        {HostCreation::FailedExitFailure, PageLoad::Started, 1},
                        {HostCreation::Created, PageLoad::Refused, 1},
                        {HostCreation::Created, PageLoad::WindowClosed, 0}};
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.creation = c.creation;
    platform.configure = [&](RecordingHost& host) { host.load = c.load; };
    EXPECT_EQ(runLauncher(platform, "<page>"), c.status);
    // The client's registry values are written before the window exists, whatever follows.
    EXPECT_EQ(platform.registry.writeLog.size(), 4u);
    // The plain text, without the note on the registry, shows that the writes came before the
    // window and not only before the exit.
    EXPECT_EQ(platform.journal.events.front(), "window");
  }
}

// Sends three messages through the real bridge: one answered with data, one with nothing to return
// and one with a wrong number of arguments. Each has to settle its own entry in the page exactly
// once.
TEST(StartUp, PageCallsReachTheBoundFunctionsAndAreAnsweredThroughDispatch) {
  FakePlatform platform;
  // The name holds a sign that the writer escapes, so the answer shows what each layer of quoting
  // does to it.
  platform.files.addFile("C:\\RAGEMP\\config.json", R"({"playerName":"a<b"})");
  platform.configure = [](RecordingHost& host) {
    host.pageCalls = {R"({"id":1,"method":"getSettings","params":[]})",
                      R"({"id":2,"method":"closeWindow","params":[]})",
                      R"({"id":3,"method":"dragWindow","params":[{}]})"};
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  // Each call answered once; the settings lane's answer comes back after the window's.
  std::vector<std::string> answers = platform.journal.evaluated;
  // Sorted by text, which here is by call number, so the test does not depend on which answer came
  // first.
  std::sort(answers.begin(), answers.end());
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(
      answers[0],
      "window._rpc[1].resolve(\"{\\\"gtaPath\\\":\\\"C:\\\\\\\\Program Files (x86)\\\\\\\\Steam"
      "\\\\\\\\steamapps\\\\\\\\common\\\\\\\\Grand Theft Auto V\\\",\\\"isValid\\\":false,"
      "\\\"playerName\\\":\\\"a\\\\u003cb\\\",\\\"serverIp\\\":\\\"192.0.2.10:22005\\\"}\"); "
      "window._rpc[1] = undefined");
  EXPECT_EQ(answers[1], "window._rpc[2].resolve(null); window._rpc[2] = undefined");
  // dragWindow takes no arguments, so the single {} is one too many and the call is rejected. The
  // journal of the other test shows that binding exists under this name.
  EXPECT_EQ(answers[2],
            "window._rpc[3].reject(\"function arguments mismatch\"); window._rpc[3] = undefined");
  // closeWindow ends the program, yet its answer above still went out, because the queue is
  // drained regardless.
  EXPECT_NE(std::find(platform.journal.events.begin(), platform.journal.events.end(), "terminate"),
            platform.journal.events.end());
}

// Runs the launcher once for each text and looks for it in the journal. Web addresses open in any
// letter case of the scheme, and mail opens only to the build's own support address.
TEST(StartUp, OnlyWebAddressesReachTheLinkHandler) {
  struct Case {
    std::string text;
    bool opened;
  };
  // A mail to the build's support address (the support report's), with a plain subject.
  const std::string support = "mailto:" + std::string(build::kSupportEmail);
  // The subject has to be percent-encoded: the one with a space is refused, and so are another
  // field such as body and an address that merely begins with the right one. A leading space or a
  // missing host also refuses a web address.
  const Case cases[] = {{"https://mivo-dm.example/rules", true},
                        {support, true},
                        {support + "?subject=%D0%9E%D1%82%D1%87%D1%91%D1%82%20amber-river-falcon-42", true},
                        {support + "?subject=a b", false},
                        {support + "?body=x", false},
                        {support + ".evil.example", false},
                        {"mailto:someone@else.example", false},
                        {"HTTP://mivo-dm.example/", true},
                        {"hTtPs://x.example", true},
                        {"file:///C:/Windows/System32/calc.exe", false},
                        {"C:\\Windows\\System32\\calc.exe", false},
                        {"\\\\host\\share\\x.exe", false},
                        {"javascript:alert(1)", false},
                        {" https://mivo-dm.example/", false},
                        {"https://", false},
                        {"", false}};
  for (const Case& c : cases) {
    FakePlatform platform;
    // Quoted as JSON, because backslashes in the Windows paths would otherwise change or break the
    // message before the link rule saw it.
    const std::string call =
        R"({"id":1,"method":"openUrl","params":[)" + json::quoteJsonString(c.text) + "]}";
    platform.configure = [&](RecordingHost& host) { host.pageCalls = {call}; };
    EXPECT_EQ(runLauncher(platform, ""), 0);
    // The whole text has to match, so an opened address must have reached the host unchanged.
    const bool opened = std::find(platform.journal.events.begin(), platform.journal.events.end(),
                                  "open " + c.text) != platform.journal.events.end();
    EXPECT_EQ(opened, c.opened) << c.text;
    // Either way the call resolves with null.
    EXPECT_EQ(platform.journal.evaluated,
              std::vector<std::string>{"window._rpc[1].resolve(null); window._rpc[1] = undefined"})
        << c.text;
  }
}

// One request goes through and two are refused by their path: /admin, and a path that lacks the
// leading slash. The refusals show the page the path it gave.
TEST(StartUp, AccountRequestsGoToTheServiceThroughTheLauncher) {
  FakePlatform platform;
  platform.configure = [](RecordingHost& host) {
    host.pageCalls = {
        R"({"id":1,"method":"accountRequest","params":["/api/auth/login","{\"login\":\"a\"}"]})",
        R"({"id":2,"method":"accountRequest","params":["/admin","{}"]})",
        R"({"id":3,"method":"accountRequest","params":["api/auth/login","{}"]})"};
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  ASSERT_EQ(platform.https_.posts.size(), 1u);  // refused paths make no request
  const platform::HttpPost& post = platform.https_.posts[0];
  // To the platform's account service, wherever its operator put it.
  EXPECT_TRUE(post.secure);
  EXPECT_EQ(post.host, "id.players.example");
  EXPECT_EQ(post.port, 8443);
  EXPECT_EQ(post.path, "/api/auth/login");
  EXPECT_EQ(post.contentType, "application/json");
  // The page passes the body as a string. One level of quoting is removed, and what is inside goes
  // to the service as it stands.
  EXPECT_EQ(post.body, R"({"login":"a"})");
  EXPECT_EQ(post.timeLimit, std::chrono::seconds(10));
  // 1,048,576 bytes, the most that the launcher will take as the service's answer.
  EXPECT_EQ(post.maxBodyBytes, 1024u * 1024u);
  const std::vector<std::string>& answers = platform.journal.evaluated;
  ASSERT_EQ(answers.size(), 3u);
  // The status and the body travel as one JSON text, with the body as a string inside it and not
  // as an object. Each layer escapes the quotes of the one within.
  EXPECT_EQ(answers[0],
            R"(window._rpc[1].resolve("{\"status\":201,\"body\":\"{\\\"ok\\\":true}\"}"); )"
            "window._rpc[1] = undefined");
  EXPECT_EQ(answers[1], R"(window._rpc[2].reject("not an account service path: /admin"); )"
                        "window._rpc[2] = undefined");
  EXPECT_EQ(answers[2], R"(window._rpc[3].reject("not an account service path: api/auth/login"); )"
                        "window._rpc[3] = undefined");
}

// Diagnostics reach a file a player may send to anyone: nothing the player typed or a
// service answered may be in them, whatever goes wrong.
TEST(StartUp, DiagnosticsNeverCarryWhatThePlayerTyped) {
  // Half Latin and half Cyrillic, because escaping could change the second half and hide it from a
  // plain search.
  constexpr std::string_view kSecret = "hunter2-пароль";
  std::vector<std::string> lines;
  // The sink is shared by the whole process and refers to the local vector, so it has to be taken
  // out again before the test returns.
  platform::setDiagnosticSink([&](std::string_view line) { lines.emplace_back(line); });
  FakePlatform platform;
  const std::string secret(kSecret);
  platform.configure = [&](RecordingHost& host) {
    // Between them the messages carry the secret in a request body, in paths, in a settings text,
    // in a message cut short, in a call with too many arguments and in a call's id. This takes the
    // diagnostics through their error branches as well as the normal ones.
    host.pageCalls = {
        R"({"id":1,"method":"accountRequest","params":["/api/auth/login","{\"password\":\")" +
            secret + R"(\"}"]})",
        R"({"id":2,"method":"accountRequest","params":["/x/)" + secret + R"(","{}"]})",
        R"({"id":3,"method":"saveSettings","params":["{\"playerName\":7,\"x\":\")" + secret +
            R"(\"}"]})",
        R"({"id":4,"method":"accountRequest","params":[")" + secret + R"(",)",
        R"({"id":5,"method":"accountRequest","params":[")" + secret + R"(",7,8]})",
        R"({"id":")" + secret + R"(","method":"getSettings","params":[]})",
        R"({"id":6,"method":"accountRequest","params":["/api/auth/)" + secret + R"(","{}"]})",
        R"({"id":7,"method":"playGame","params":[]})",
        R"({"id":8,"method":"saveSettings","params":["{\"gtaPath\":\"D:\\)" + secret +
            R"(\",\"playerName\":\")" + secret + R"(\"}"]})",
        R"({"id":9,"method":"playGame","params":[]})",
    };
  };
  // The player's own folder name is a secret too: it is under the profile.
  platform.launcherDir = "C:\\Users\\" + secret + "\\RAGE MP";
  platform.facts.profileFolder = "C:\\Users\\" + secret;
  runLauncher(platform, "<page>");
  platform::setDiagnosticSink({});
  EXPECT_FALSE(lines.empty()) << "the broken messages were not even diagnosed";
  // The new lines are there, and carry nothing of it either.
  for (const char* start :
       {"start: ", "detection: ", "account: login: ", "account: another request: ", "play: "}) {
    // Without this, the search below would also pass if these lines were never written at all.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(start) != std::string::npos;
    })) << start;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // Finds the Latin half alone, in case the rest was escaped or cut off on its way into the
    // line.
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

// A renamed launcher's first start says whose data folder it took over, right after the
// start line (which stays the first).
TEST(StartUp, TheLogSaysWhenTheDataFolderOfAReplacedLauncherWasTakenOver) {
  std::vector<std::string> lines;
  platform::setDiagnosticSink([&](std::string_view line) { lines.emplace_back(line); });
  FakePlatform platform;
  platform.facts.tookOverFrom = "old-launcher";
  EXPECT_EQ(runLauncher(platform, ""), 0);
  platform::setDiagnosticSink({});
  // Stops the test before the indexing below if there are too few lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(testing::logLine("start: "))) << lines[0];
  EXPECT_EQ(lines[1], testing::logLine("start: took over the data folder of old-launcher, the "
                                       "launcher this one replaces"));
}

// Compares the whole log of one session with the exact lines expected, so an additional line fails
// as well. Opening the log folder is among the calls and leaves no line of its own.
TEST(StartUp, TheLogSaysWhatHappened) {
  std::vector<std::string> lines;
  platform::setDiagnosticSink([&](std::string_view line) { lines.emplace_back(line); });
  FakePlatform platform;
  // Differs from the profile folder in letter case only and still has to come out as
  // %USERPROFILE%, since the facts say that paths ignore case.
  platform.launcherDir = "c:\\USERS\\Иван\\Games\\RAGE MP";
  // Steam's path is given with a forward slash while the game file below lies under backslashes,
  // so detection has to bring the two together.
  platform.registry.put(platform::RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath",
                        "REG_SZ", "G:/Steam");
  platform.files.addFile("G:\\Steam\\steamapps\\common\\Grand Theft Auto V\\GTA5.exe");
  // Only this program is present, so the play line names it as started and reports ragemp_v.exe as
  // missing.
  platform.files.addFile("c:\\USERS\\Иван\\Games\\RAGE MP\\EACLauncher.exe");
  platform.configure = [](RecordingHost& host) {
    host.pageCalls = {R"({"id":1,"method":"playGame","params":[]})",
                      R"({"id":2,"method":"accountRequest","params":["/api/auth/login","{}"]})",
                      R"({"id":3,"method":"openLogFolder","params":[]})"};
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  platform::setDiagnosticSink({});
  const std::vector<std::string> expected = {
      testing::logLine("start: " + std::string(build::kProductName) + " " +
                       std::string(build::kVersion) +
                       "; Windows 10.0.19045; WebView2 Runtime 120.0.2210.91; updating off; "
                       "folder %USERPROFILE%\\Games\\RAGE MP"),
      testing::logLine("start: proxy system"),
      testing::logLine("detection: the game was found by Steam"),
      testing::logLine("play: ok, started EACLauncher.exe (ragemp_v.exe missing)"),
      testing::logLine("account: login: accepted (201)"),
  };
  EXPECT_EQ(lines, expected);
  // The folder goes through the host's openUrl although it is no web address: the launcher
  // supplies it itself, and the rule for the page's links doesn't apply.
  EXPECT_NE(std::find(platform.journal.events.begin(), platform.journal.events.end(),
                      "open C:\\Users\\Иван\\AppData\\Local\\mivo-launcher"),
            platform.journal.events.end());
}

TEST(StartUp, TheLogNamesTheProfileFolderNotThePlayersAccount) {
  struct Case {
    const char* path;
    const char* profile;
    bool windows;
    const char* expected;
  };
  // The profile must match up to the end of a folder name: with C:\Users\ivan, the folder
  // C:\Users\ivanov is left as it is. A trailing separator on the profile makes no difference, an
  // empty profile replaces nothing, and letter case counts only where the facts say so.
  const Case cases[] = {
      {"C:\\Users\\ivan\\RAGE MP", "C:\\Users\\ivan", true, "%USERPROFILE%\\RAGE MP"},
      {"c:\\users\\IVAN", "C:\\Users\\ivan\\", true, "%USERPROFILE%"},
      {"C:\\Users\\ivanov\\RAGE MP", "C:\\Users\\ivan", true, "C:\\Users\\ivanov\\RAGE MP"},
      {"D:\\RAGE MP", "C:\\Users\\ivan", true, "D:\\RAGE MP"},
      {"C:\\RAGE MP", "", true, "C:\\RAGE MP"},
      {"/home/ivan/games", "/home/ivan", false, "~/games"},
      {"/home/Ivan/games", "/home/ivan", false, "/home/Ivan/games"},
      {"/home/ivan", "/home/ivan/", false, "~"},
  };
  for (const Case& c : cases) {
    SystemFacts facts;
    facts.profileFolder = c.profile;
    facts.profileName = c.windows ? "%USERPROFILE%" : "~";
    facts.caseInsensitivePaths = c.windows;
    EXPECT_EQ(withProfileNamed(c.path, facts), c.expected) << c.path;
  }
}

// The first count may come before the page is up; a page that comes up (again) is given
// the latest count at once, not after another period.
TEST(StartUp, ThePageThatComesUpIsGivenTheLatestCount) {
  FakePlatform platform;
  platform.configure = [&platform](RecordingHost& host) {
    // Holds the host by reference, which works because the host itself calls this from its loop.
    host.duringLoop = [&platform, &host] {
      host.pageUp();  // nothing counted yet: nothing to write
      platform.pollerDeliver("counter 7");
      platform.pollerDeliver("counter 8");
      host.reload();
      host.pageUp();
    };
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  // The first entry comes from the second page-up, which writes the latest count at once. The
  // scripts for 7 and 8 were dispatched earlier but wait in the queue until duringLoop returns, so
  // they follow in their own order.
  EXPECT_EQ(platform.journal.evaluated,
            (std::vector<std::string>{"counter 8", "counter 7", "counter 8"}));
}

TEST(ServiceUrl, ReadsSchemeHostAndPort) {
  struct Case {
    const char* url;
    std::optional<ServiceAddress> expected;
  };
  // An https address without a port gets 443, and the brackets around an IPv6 host are dropped.
  // Ports 0 and 65536 lie just outside the range, and a path, a user name, another scheme or an
  // empty host refuses the whole address.
  const Case cases[] = {
      {"http://localhost:8085", ServiceAddress{false, "localhost", 8085}},
      {"https://accounts.mivo-dm.example", ServiceAddress{true, "accounts.mivo-dm.example", 443}},
      {"http://[::1]:9000", ServiceAddress{false, "::1", 9000}},
      {"http://localhost:0", std::nullopt},
      {"http://localhost:65536", std::nullopt},
      {"ftp://localhost", std::nullopt},
      {"http://localhost/api", std::nullopt},
      {"http://user@host", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parseServiceUrl(c.url);
    // Stops at the first mismatch, so past this point either both sides have a value or neither
    // has.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->secure, c.expected->secure) << c.url;
    EXPECT_EQ(got->host, c.expected->host) << c.url;
    EXPECT_EQ(got->port, c.expected->port) << c.url;
  }
}

TEST(StartUp, TheFolderDialogOpensInTheGameFolderInUse) {
  FakePlatform platform;
  // The raw literal holds JSON escapes, so the folder read from it has single backslashes, as the
  // journal entry below expects.
  platform.files.addFile("C:\\RAGEMP\\config.json", R"({"gtaPath":"E:\\Игры\\GTA V"})");
  platform.configure = [](RecordingHost& host) {
    host.pageCalls = {R"({"id":1,"method":"selectGtaFolder","params":[]})"};
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  EXPECT_NE(std::find(platform.journal.events.begin(), platform.journal.events.end(),
                      "select folder from E:\\Игры\\GTA V"),
            platform.journal.events.end());
  ASSERT_EQ(platform.journal.evaluated.size(), 1u);
  EXPECT_EQ(platform.journal.evaluated[0],
            "window._rpc[1].resolve(\"D:\\\\Chosen\"); window._rpc[1] = undefined");
}

}  // namespace
}  // namespace mivo::host

namespace mivo::host {
namespace {

// Follows both ways a count reaches the page, the page's own call and the poller's delivery, and
// then delivers once more when the loop is over.
TEST(StartUp, OnlineCountsReachThePageOnlyThroughDispatchWhileTheHostLives) {
  FakePlatform platform;
  platform.configure = [&platform](RecordingHost& host) {
    host.pageCalls = {R"({"id":1,"method":"getOnlineCount","params":[]})"};
    host.duringLoop = [&platform] { platform.pollerDeliver("poller script"); };
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  // The call's answer comes back from its lane; the poller's script from its own task.
  std::vector<std::string> evaluated = platform.journal.evaluated;
  // Sorted, so the test doesn't depend on which of the two scripts ran first.
  std::sort(evaluated.begin(), evaluated.end());
  EXPECT_EQ(evaluated,
            (std::vector<std::string>{"poller script",
                                      "window._rpc[1].resolve(42); window._rpc[1] = undefined"}));
  ASSERT_EQ(platform.https_.requests.size(), 1u);
  EXPECT_EQ(platform.https_.requests[0].port, 443);
  EXPECT_EQ(platform.https_.requests[0].path, "/online.json");
  // Asked only after the requests were counted, since fetching a count is a request of its own and
  // would make them two.
  EXPECT_EQ(platform.pollerFetch().count, 42);

  // After the loop the host is gone: the poller's scripts go nowhere.
  platform.pollerDeliver("late script");
  // Still two: the late script was dropped without touching the host, which no longer exists. The
  // journal can be read because it belongs to the platform.
  EXPECT_EQ(platform.journal.evaluated.size(), 2u);
}

}  // namespace
}  // namespace mivo::host

namespace mivo::host {
namespace {

// 9.9.9 on offer to a launcher at kUpdatingExe, over in-memory files.
const std::string kUpdatingExe = "C:\\RAGEMP\\mivo-launcher.exe";
// Holds everything that outlives one start: the server with its offer, the signature check and the
// launcher's folder. Updaters made from it share these, so what one start leaves in the folder is
// there for the next.
struct OfferedUpdate {
  OfferedUpdate() {
    folder.files[kUpdatingExe] = "old launcher";
    // Has to be set before the manifest, which takes its hash and size from this text. Changing
    // the file alone would leave the two in disagreement.
    server.file = "new launcher";
    server.manifest =
        testing::signedManifest("9.9.9", testing::sha256Hex(server.file), server.file.size());
  }
  // The updater works on this object's server, verifier and folder, so it must not outlive it. The
  // running version is 0.1.0, which makes the offered 9.9.9 newer.
  std::unique_ptr<update::SelfUpdater> make(update::UpdateReport report) {
    update::UpdateSettings settings;
    settings.manifest = platform::HttpTarget{true, "updates.example", 443, "/latest.json"};
    settings.running = update::ReleaseVersion{0, 1, 0};
    settings.executable = kUpdatingExe;
    settings.keys = {testing::testUpdateKey()};
    settings.dataFolder = "C:\\Users\\Player\\AppData\\Local\\mivo-launcher";
    return std::make_unique<update::SelfUpdater>(
        std::move(settings), update::UpdatePorts{server, verifier, testing::kStartSha256, folder},
        std::move(report));
  }
  testing::FakeServer server;
  testing::AnySignature verifier;
  testing::FakeUpdateSystem folder;
};

// Takes an update from the offer to the swap, with two ways to end the session. Both put the new
// file in place, but only restartToUpdate also starts it.
TEST(StartUp, UpdatesAreCheckedOnceThePageIsUpAndAStagedOneTakesThePlaceOnRestartOrClose) {
  struct Case {
    const char* lastCall;
    const char* answer;  // of that call
    bool successorStarted;
  };
  const Case cases[] = {
      {R"({"id":2,"method":"restartToUpdate","params":[]})",
       "window._rpc[2].resolve(true); window._rpc[2] = undefined", true},
      {R"({"id":2,"method":"closeWindow","params":[]})",
       "window._rpc[2].resolve(null); window._rpc[2] = undefined", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastCall);
    OfferedUpdate update;
    FakePlatform platform;
    platform.makeUpdater = [&update](update::UpdateReport report) {
      return update.make(std::move(report));
    };
    platform.configure = [&platform, &c](RecordingHost& host) {
      // The page never calls in before the player acts: its load completing is enough.
      host.duringLoop = [&platform, &host, &c] {
        // An empty function means that startUpdateChecks hasn't been called. The page-up on the
        // next line is what brings it.
        EXPECT_FALSE(platform.checkUpdates) << "checked before the page was up";
        host.pageUp();
        // Calling an empty function would throw, so the steps stop here if the checks never
        // started.
        ASSERT_TRUE(platform.checkUpdates);
        platform.prepareUpdates();
        platform.checkUpdates();
        // The page's call comes only now, when the update is staged. Had it been in pageCalls, it
        // would have run before there was anything to restart into.
        host.call(c.lastCall);
      };
    };
    EXPECT_EQ(runLauncher(platform, "<page>"), 0);
    const auto& events = platform.journal.events;
    EXPECT_NE(std::find(events.begin(), events.end(), "terminate"), events.end());
    const auto& evaluated = platform.journal.evaluated;
    EXPECT_NE(std::find(evaluated.begin(), evaluated.end(), c.answer), evaluated.end());
    EXPECT_NE(std::find(evaluated.begin(), evaluated.end(),
                        "if (typeof window.mivoUpdate === 'function') "
                        "window.mivoUpdate({\"state\":\"ready\",\"version\":\"9.9.9\"});"),
              evaluated.end());
    EXPECT_EQ(update.folder.files[kUpdatingExe], "new launcher");
    // The replaced program is kept under another name in the same folder instead of being deleted.
    EXPECT_EQ(update.folder.files[kUpdatingExe + ".old-2"], "old launcher");
    EXPECT_EQ(update.folder.started.size(), c.successorStarted ? 1u : 0u);
  }
}

// With no makeUpdater set there is nothing to restart into. The call resolves with false instead
// of being rejected, and the launcher stays open.
TEST(StartUp, ABuildThatDoesNotUpdateChecksNothingAndRestartAnswersFalse) {
  FakePlatform platform;
  platform.configure = [](RecordingHost& host) {
    host.pageCalls = {R"({"id":1,"method":"restartToUpdate","params":[]})"};
  };
  EXPECT_EQ(runLauncher(platform, ""), 0);
  EXPECT_EQ(
      platform.journal.evaluated,
      (std::vector<std::string>{"window._rpc[1].resolve(false); window._rpc[1] = undefined"}));
  const auto& events = platform.journal.events;
  EXPECT_EQ(std::find(events.begin(), events.end(), "update checks"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "terminate"), events.end());
}

TEST(StartUp, APageLoadedAgainIsToldAgainOfAStagedUpdate) {
  OfferedUpdate update;
  FakePlatform platform;
  platform.makeUpdater = [&update](update::UpdateReport report) {
    return update.make(std::move(report));
  };
  platform.configure = [&platform](RecordingHost& host) {
    host.duringLoop = [&platform, &host] {
      host.pageUp();
      platform.prepareUpdates();
      platform.checkUpdates();
      host.reload();
      host.pageUp();
    };
  };
  EXPECT_EQ(runLauncher(platform, "<page>"), 0);
  const auto& evaluated = platform.journal.evaluated;
  // Once for the staging itself and once for the second page-up, because a reloaded page has lost
  // what it was told before.
  EXPECT_EQ(std::count(evaluated.begin(), evaluated.end(),
                       "if (typeof window.mivoUpdate === 'function') "
                       "window.mivoUpdate({\"state\":\"ready\",\"version\":\"9.9.9\"});"),
            2);
  const auto& events = platform.journal.events;
  // Two page-ups but one start of the checks: the second must not set off another round.
  EXPECT_EQ(std::count(events.begin(), events.end(), "update checks"), 1);
}

// Follows a bad update over three starts that share nothing but the folder and server in update.
// The first two fail with no view, and the third restores the old program instead of trying again.
TEST(StartUp, AVersionThatNeverCameUpIsPutBackBeforeAnyWindow) {
  OfferedUpdate update;
  {
    // Stages and applies the update directly, without a launcher, so the loop below begins with
    // the new program already in place. The block ends this updater before the next one is made.
    auto first = update.make([](std::string) {});
    first->pageUp();
    first->check();
    ASSERT_TRUE(first->apply());
  }
  // Two starts of the new version whose view never comes up, then a third.
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    FakePlatform platform;
    platform.makeUpdater = [&update](update::UpdateReport report) {
      // A new updater for each start, as in a new process, so what is known of the failed starts
      // has to come from the folder.
      return update.make(std::move(report));
    };
    platform.creation = HostCreation::FailedExitFailure;
    const int status = runLauncher(platform, "<page>");
    const auto& events = platform.journal.events;
    // Looks at the beginning only, so the entry that notes an unwritten registry counts as a
    // window too.
    const bool windowMade = std::find_if(events.begin(), events.end(), [](const std::string& e) {
                              return e.starts_with("window");
                            }) != events.end();
    // Starts 1 and 2 report the failed view with 1. Start 3 ends with 0 before any window is made,
    // having put the old program back and started it, which is the single entry in started.
    EXPECT_EQ(status, start < 3 ? 1 : 0);
    EXPECT_EQ(windowMade, start < 3);
    EXPECT_EQ(update.folder.files[kUpdatingExe], start < 3 ? "new launcher" : "old launcher");
    EXPECT_EQ(update.folder.started.size(), start < 3 ? 0u : 1u);
  }
}

}  // namespace
}  // namespace mivo::host
