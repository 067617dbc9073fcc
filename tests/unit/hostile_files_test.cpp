// Hostile files under the launcher's feet, on the Linux build's real adapters: whatever
// lies in config.json's or the registry stand-in's place, start-up completes, the page
// loads, and nothing the files held is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "memory_session_store.h"
#include "host/launcher.h"
#include "platform/posix/json_file_registry.h"
#include "platform/posix/posix_file_system.h"
#include "recording_process_starter.h"
#include "stepped_lanes.h"
#include "settings/config_file.h"

namespace mivo::platform {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so the text compares byte for byte with what was written. A file that can't be
// opened gives the empty string, the same as an empty file.
std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and the next reader sees all the bytes.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What lies in a file's place, and how to put it there.
struct Hostile {
  // Shown when a case fails, and also compared by text in the reading test to pick its cases, so a
  // renamed entry has to be renamed there too.
  const char* name;
  // Expects nothing at the path yet: mkfifo, for one, fails on a name that is taken.
  std::function<void(const fs::path&)> make;
};

// Opened and never closed, so a parser that recurses once for each bracket would go 100,000 calls
// deep before it met the end of the text.
const std::string kNested = std::string(100000, '[');
// Well-formed JSON with a known key: the size is the only thing wrong with it.
const std::string kHugeText = "{\"gtaPath\":\"" + std::string(50 * 1000 * 1000, 'a') + "\"}";

std::vector<Hostile> hostileFiles() {
  return {
      {"50 MB of text", [](const fs::path& p) { writeBytes(p, kHugeText); }},
      {"100,000 nested [", [](const fs::path& p) { writeBytes(p, kNested); }},
      {"10,000 nested objects",
       [](const fs::path& p) {
         // Builds {"a":{"a":...1...}} with as many closing braces as opening ones. The text is
         // valid JSON, so only its depth of 10,000 can be a reason to refuse it.
         std::string text;
         for (int i = 0; i < 10000; ++i) text += "{\"a\":";
         text += "1" + std::string(10000, '}');
         writeBytes(p, text);
       }},
      {"invalid UTF-8", [](const fs::path& p) { writeBytes(p, "{\"gtaPath\":\"\xFF\xFE\"}"); }},
      {"a byte-order mark",
       [](const fs::path& p) { writeBytes(p, "\xEF\xBB\xBF{\"playerName\":\"Bom\"}"); }},
      {"garbage", [](const fs::path& p) { writeBytes(p, "\x01\x02 not json at all"); }},
      {"empty", [](const fs::path& p) { writeBytes(p, ""); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"17 MiB of spaces",
       [](const fs::path& p) { writeBytes(p, std::string(17 * 1024 * 1024, ' ') + "{}"); }},
  };
}

// What is at `path` now, as comparable text (a FIFO or a link is not read).
std::string fingerprint(const fs::path& path) {
  // The status is that of the link itself, not of its target, so a link to /dev/zero is told apart
  // from the device. The error code form keeps a missing file from throwing.
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error) return "(nothing)";
  // Has to come before the read below: following the link to /dev/zero would read without end.
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_directory(status)) return "(directory)";
  // Opening a FIFO for reading waits until somebody opens it for writing, and nobody does here.
  if (fs::is_fifo(status)) return "(fifo)";
  return bytesOf(path);
}

// Gives each test its own folder on the real disk and the real file adapter. Everything a test
// makes lies under root_, so that one folder is all there is to clean up.
class HostileFiles : public ::testing::Test {
 protected:
  HostileFiles() {
    // mkdtemp writes the unique name over the six X's in place, so it needs a string of its own
    // that can be changed.
    std::string pattern = (fs::temp_directory_path() / "mivo-hostile-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  // Removes links themselves and not what they lead to, so /dev/zero is not touched.
  ~HostileFiles() override { fs::remove_all(root_); }

  // A fresh `folder` under the test's root with `hostile` made in it as `name`.
  fs::path madeIn(const char* folder, const char* name, const Hostile& hostile) const {
    // The tests call this in a loop with the same folder name. Clearing the whole folder also
    // drops a registry.json.bad left by the case before, which would otherwise push the next
    // damaged file to another name.
    fs::remove_all(root_ / folder);
    fs::create_directory(root_ / folder);
    const fs::path target = root_ / folder / name;
    hostile.make(target);
    return target;
  }

  fs::path root_;
  PosixFileSystem files_;
};

// Pins readFile's limits: the size limit itself still passes, a link to a plain file is followed,
// and what is no small regular file gives nullopt.
TEST_F(HostileFiles, ReadsTakeOnlySmallRegularFilesAndNeverWait) {
  writeBytes(root_ / "plain", "text");
  EXPECT_EQ(files_.readFile((root_ / "plain").string()), "text");
  writeBytes(root_ / "exactly16MiB", std::string(kMaxReadableFileSize, 'x'));
  // Comparing sizes keeps a failure's message to two numbers instead of two texts of that length.
  EXPECT_EQ(files_.readFile((root_ / "exactly16MiB").string())->size(), kMaxReadableFileSize);
  // A link is no ground for refusal by itself, so /dev/zero below is refused for what it is.
  fs::create_symlink(root_ / "plain", root_ / "link");
  EXPECT_EQ(files_.readFile((root_ / "link").string()), "text");
  for (const Hostile& hostile : hostileFiles()) {
    const std::string name = hostile.name;
    if (name != "a directory" && name != "a FIFO" && name != "a link to /dev/zero" &&
        name != "17 MiB of spaces") {
      continue;  // the others are ordinary files, read as they are
    }
    // The length of the name makes the file name: 11, 6, 19 and 16 for the four cases. Another
    // case of one of these lengths would land on a path already taken.
    const fs::path target = root_ / ("read-" + std::to_string(name.size()));
    hostile.make(target);
    // No writer ever opens the FIFO, so a read that waited would hang the test here rather than
    // fail it.
    EXPECT_EQ(files_.readFile(target.string()), std::nullopt) << name;
  }
}

// Takes each hostile file through the store's life: a read finds no value and leaves the file
// alone, then the first write moves it to registry.json.bad and starts a new store in its place.
TEST_F(HostileFiles, ADamagedRegistryStandInIsMovedAsideAndReplaced) {
  for (const Hostile& hostile : hostileFiles()) {
    SCOPED_TRACE(hostile.name);
    const fs::path store = madeIn("store", "registry.json", hostile);
    const fs::path folder = store.parent_path();
    const std::string before = fingerprint(store);
    JsonFileRegistry registry(files_, store.string());
    // Asks the same registry object before and after the write, so the second answer also shows
    // that it sees its own change.
    const auto readName = [&] {
      return registry.readString(RegistryRoot::CurrentUser, "Software\\RAGE", "player_name");
    };
    // "a byte-order mark" and "empty" are no store either: JSON has no BOM or void.
    EXPECT_EQ(readName(), std::nullopt);
    EXPECT_EQ(fingerprint(store), before);  // reading changes nothing

    auto key = registry.createKey(RegistryRoot::CurrentUser, "Software\\RAGE");
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->setString("player_name", "Иван"));
    EXPECT_EQ(readName(), "Иван");
    EXPECT_EQ(fingerprint(folder / "registry.json.bad"), before);  // kept whole, aside
    // The new store holds the one value only. Anything carried over from the 50 MB or 17 MiB file
    // would break this bound.
    EXPECT_LT(fs::file_size(store), 200u);
  }
}

// Covers both sides of the move: a sound store is extended where it lies, and a damaged one is set
// aside without overwriting a file that was set aside earlier.
TEST_F(HostileFiles, AStoreKeepsOtherProgramsValuesAndAnEarlierDamagedFile) {
  const fs::path store = root_ / "registry.json";
  // The doubled backslashes are JSON escapes inside a raw literal, so the key reads
  // HKEY_CURRENT_USER\Software\Valve\Steam. Under it, each value name leads to its type and data.
  writeBytes(store, R"({"HKEY_CURRENT_USER\\Software\\Valve\\Steam":)"
                    R"({"SteamPath":{"type":"REG_SZ","data":"/games/steam"}}})");
  writeBytes(root_ / "registry.json.bad", "an older damaged store");
  JsonFileRegistry registry(files_, store.string());
  ASSERT_TRUE(registry.createKey(RegistryRoot::CurrentUser, "Software\\RAGE")
                  ->setString("gta5_path", "/games/gta"));
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath"),
            "/games/steam");
  EXPECT_EQ(bytesOf(root_ / "registry.json.bad"), "an older damaged store");

  // Changed behind the back of a registry object that has already read and written the store, so
  // it has to look at the file again to notice the damage.
  writeBytes(store, "damaged again");
  // Creating the key is enough to set the damaged file aside; no value needs to be written.
  ASSERT_TRUE(registry.createKey(RegistryRoot::CurrentUser, "Software\\RAGE"));
  EXPECT_EQ(bytesOf(root_ / "registry.json.bad"), "an older damaged store");
  // The plain .bad name is taken, so the second damaged file gets the suffix -1 and both survive.
  EXPECT_EQ(bytesOf(root_ / "registry.json.bad-1"), "damaged again");
}

// The host part of start-up, recording only whether the page was handed over.
class PageOnlyHost final : public host::BrowserHost {
 public:
  // Keeps a reference, so the flag has to outlive the host.
  explicit PageOnlyHost(bool& loaded) : loaded_(loaded) {}
  void removeFrame() override {}
  void dragWindow() override {}
  void minimizeWindow() override {}
  void toggleMaximize() override {}
  void openUrl(const std::string&) override {}
  std::string selectFolder(const std::string&) override { return {}; }
  void addDocumentCreationScript(const std::string&) override {}
  void setMessageHandler(std::function<void(const std::string&)>) override {}
  void setPageUpHandler(std::function<void(std::uint64_t)>) override {}
  // Drops the work. Together with the ignored handlers this means that no page call or page-up
  // report ever reaches the launcher in these runs.
  void dispatch(std::function<void()>) override {}
  void evaluateScript(const std::string&) override {}
  host::PageLoad loadHtml(std::string_view) override {
    loaded_ = true;
    return host::PageLoad::Started;
  }
  std::uint64_t pageLoads() const override { return loaded_ ? 1 : 0; }
  // Returns at once, which lets runLauncher finish with this status.
  int runLoop() override { return 0; }
  void terminate() override {}

 private:
  bool& loaded_;
};

// Puts the real file system and the JSON registry under the launcher and makes the rest inert: no
// network, no updater, no background checks. What a run does to the disk therefore comes from the
// code under test.
class RealFilesPlatform final : public host::LauncherPlatform {
 public:
  RealFilesPlatform(std::string launcherDir, std::string store)
      : launcherDir_(std::move(launcherDir)), registry_(files_, std::move(store)) {}
  std::string launcherDirectory() override { return launcherDir_; }
  host::SystemFacts systemFacts() override { return {}; }
  std::string logFolder() override { return {}; }
  const settings::SettingsEnvironment& settings() override { return env_; }
  platform::ProcessStarter& processes() override { return processes_; }
  platform::HttpsClient& https() override { return https_; }
  platform::SessionStore& sessions() override { return sessions_; }
  platform::SessionStore& signInAddress() override { return signInAddress_; }
  std::string_view accountUrl() override { return "http://127.0.0.1:9"; }
  std::string_view webHost() override { return "127.0.0.1:9"; }
  testing::MemorySessionStore sessions_;
  testing::MemorySessionStore signInAddress_;
  host::LaneExecutor& lanes() override { return lanes_; }
  host::HostCreation createHost(std::unique_ptr<host::BrowserHost>& out) override {
    // The flag lives in the platform, so the test can still read it when the host is gone.
    out = std::make_unique<PageOnlyHost>(pageLoaded);
    return host::HostCreation::Created;
  }
  void startOnlinePoller(status::OnlinePoller::Fetch, status::OnlinePoller::Deliver) override {}
  std::unique_ptr<update::SelfUpdater> selfUpdater(update::UpdateReport) override {
    return nullptr;
  }
  void startUpdateChecks(std::function<void()>, std::function<void()>) override {}
  void startNewsChecks(std::function<void()>) override {}

  bool pageLoaded = false;

 private:
  // Every request fails, as with no network, so the addresses above are never contacted.
  struct NoHttps final : platform::HttpsClient {
    std::optional<std::string> get(const platform::HttpsGet&) override { return std::nullopt; }
    std::optional<platform::HttpAnswer> post(const platform::HttpPost&) override {
      return std::nullopt;
    }
    bool download(const platform::HttpsGet&, const BodySink&) override { return false; }
  };
  std::string launcherDir_;
  // Must stay ahead of registry_ and env_, which are built from it; members are initialized in the
  // order they are declared.
  PosixFileSystem files_;
  JsonFileRegistry registry_;
  testing::RecordingProcessStarter processes_;
  NoHttps https_;
  testing::SteppedLanes lanes_{true};
  // The address given here is the default that the test below expects back as ServerIP.
  settings::SettingsEnvironment env_{files_, registry_, "192.0.2.10:22005"};
};

// config.json is only ever written on Save: whatever is in its place stays as it was,
// and start-up goes on with the defaults.
TEST_F(HostileFiles, StartUpGoesOnWithDefaultsAndLeavesConfigJsonAlone) {
  for (const Hostile& hostile : hostileFiles()) {
    SCOPED_TRACE(hostile.name);
    const fs::path config = madeIn("launcher", "config.json", hostile);
    const fs::path launcher = config.parent_path();
    const std::string before = fingerprint(config);

    // The registry file lies outside the launcher folder, so madeIn doesn't clear it and it stays
    // from one case to the next.
    RealFilesPlatform platform(launcher.string(), (root_ / "registry.json").string());
    EXPECT_EQ(host::runLauncher(platform, "<page>"), 0);
    EXPECT_TRUE(platform.pageLoaded);
    EXPECT_EQ(fingerprint(config), before);
    const settings::AppConfig loaded = settings::loadConfig(platform.settings(), launcher.string());
    EXPECT_EQ(loaded.ServerIP, "192.0.2.10:22005");
    // The file with the byte-order mark names the player Bom, so getting Player shows that nothing
    // was taken from it.
    EXPECT_EQ(loaded.PlayerName, "Player");
  }
}

}  // namespace
}  // namespace mivo::platform
