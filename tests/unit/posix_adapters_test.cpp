// The Linux build's real adapters against a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "log_storage_checks.h"
#include "platform/posix/json_file_registry.h"
#include "platform/posix/posix_log_storage.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_session_store.h"
#include "platform/posix/posix_update_system.h"
#include "settings/config_file.h"
#include "settings/settings_api.h"
#include "fake_update_server.h"
#include "platform_sha256.h"
#include "platform/posix/openssl_signature.h"
#include "update/self_updater.h"
#include "platform/diagnostic.h"

namespace mivo::platform {
namespace {

namespace fs = std::filesystem;

class PosixAdapters : public ::testing::Test {
 protected:
  PosixAdapters() {
    std::string pattern = (fs::temp_directory_path() / "mivo-posix-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~PosixAdapters() override { fs::remove_all(root_); }

  std::string path(std::string_view name) const { return (root_ / name).string(); }
  void write(std::string_view name, std::string_view text) const {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string read(std::string_view name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  PosixFileSystem files;
};

TEST_F(PosixAdapters, FileExistsFollowsLinksAndRejectsDirectories) {
  write("file", "x");
  fs::create_directory(root_ / "GTA5.exe");
  fs::create_symlink(root_ / "file", root_ / "link");
  fs::create_symlink(root_ / "missing", root_ / "dangling");
  fs::create_directory_symlink(root_ / "GTA5.exe", root_ / "dirlink");
  EXPECT_TRUE(files.fileExists(path("file")));
  EXPECT_TRUE(files.fileExists(path("link")));
  EXPECT_FALSE(files.fileExists(path("GTA5.exe")));
  EXPECT_FALSE(files.fileExists(path("dirlink")));
  EXPECT_FALSE(files.fileExists(path("dangling")));
  EXPECT_FALSE(files.fileExists(path("nothing")));
}

TEST_F(PosixAdapters, ReplaceFileIsAtomicAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(files.replaceFile(path("config.json"), "first"));
  ASSERT_TRUE(files.replaceFile(path("config.json"), "second"));
  EXPECT_EQ(files.readFile(path("config.json")), "second");
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});

  // A target that cannot be replaced (a directory) stays, and no temporary file remains.
  fs::create_directory(root_ / "taken");
  EXPECT_FALSE(files.replaceFile(path("taken"), "x"));
  EXPECT_TRUE(fs::is_directory(root_ / "taken"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"config.json", "taken"}));

  EXPECT_FALSE(files.replaceFile(path("no-such-folder/config.json"), "x"));
}

TEST_F(PosixAdapters, WritesCutOffAtExitLeaveNothingForTheNextStart) {
  JsonFileRegistry registry(files, path("registry.json"));
  const settings::SettingsEnvironment env{files, registry, "192.0.2.10:22005"};
  for (const char* name : {"config.json", "config.json.tmp-4242-17", "config.json.tmp-1-2",
                           "config.json.bak", "mivo-launcher"}) {
    write(name, "x");
  }
  settings::removeUnfinishedConfigWrites(env, root_.string());
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"config.json", "config.json.bak", "mivo-launcher"}));
}

TEST_F(PosixAdapters, TheKeptSignInIsTheOwnersAlone) {
  PosixSessionStore store(path("data/mivo-launcher"), "session.json");
  EXPECT_FALSE(store.load());
  ASSERT_TRUE(store.save(R"({"token":"t","username":"u"})"));  // its folders are made
  EXPECT_EQ(store.load(), R"({"token":"t","username":"u"})");
  EXPECT_EQ(fs::status(root_ / "data/mivo-launcher/session.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(root_ / "data/mivo-launcher").permissions(), fs::perms::owner_all);
  // Opened up to others (a copy, a careless chmod): not believed any more.
  fs::permissions(root_ / "data/mivo-launcher/session.json", fs::perms::others_read,
                  fs::perm_options::add);
  EXPECT_FALSE(store.load());
  EXPECT_TRUE(store.forget());
  EXPECT_TRUE(store.forget());
  EXPECT_EQ(entries(), std::vector<std::string>{"data"});
}

TEST_F(PosixAdapters, RegistryStandInKeepsTypesAndCreatesItsFolder) {
  JsonFileRegistry registry(files, path("store/nested/registry.json"));
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\RAGE", "gta5_path"),
            std::nullopt);
  auto key = registry.createKey(RegistryRoot::CurrentUser, "Software\\RAGE");
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->setString("gta5_path", "C:\\Игры"));
  EXPECT_TRUE(key->setDword("gta5_gen9", 0));
  EXPECT_FALSE(key->setString("player_name", std::string_view("a\0b", 3)));
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\RAGE", "gta5_path"),
            "C:\\Игры");
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\RAGE", "gta5_gen9"),
            std::nullopt);
  EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "Software\\RAGE", "gta5_path"),
            std::nullopt);
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\RAGE", "player_name"),
            std::nullopt);
}

TEST_F(PosixAdapters, SettingsRoundTripThroughRealFiles) {
  JsonFileRegistry registry(files, path("registry.json"));
  const settings::SettingsEnvironment env{files, registry, "192.0.2.10:22005"};
  fs::create_directory(root_ / "game");
  write("game/GTA5.exe", "");
  const std::string text =
      R"({"gtaPath":")" + path("game") + R"(","playerName":"Игрок <1>","serverIp":""})";
  ASSERT_TRUE(settings::saveSettings(env, root_.string(), text));

  const std::optional<std::string> saved = files.readFile(path("config.json"));
  EXPECT_EQ(saved, "{\n  \"gtaPath\": \"" + path("game") +
                       "\",\n  \"playerName\": \"Игрок \\u003c1\\u003e\",\n  \"serverIp\": "
                       "\"192.0.2.10:22005\"\n}");
  EXPECT_EQ(
      settings::getSettings(env, root_.string()),
      R"({"gtaPath":")" + path("game") +
          R"(","isValid":true,"playerName":"Игрок \u003c1\u003e","serverIp":"192.0.2.10:22005"})");
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\RAGE", "ragemp_path"),
            root_.string());
}

TEST_F(PosixAdapters, TheLogTurnsOverWithinItsLimitInAFolderItMakes) {
  PosixLogStorage storage(path("data/mivo-launcher"), "launcher.log");
  testing::expectLogTurnsOverWithinItsLimit(storage, [&](bool previous) {
    return PosixFileSystem().readFile(
        path(previous ? "data/mivo-launcher/launcher.log.1" : "data/mivo-launcher/launcher.log"));
  });
  struct stat info {};
  ASSERT_EQ(::stat(path("data/mivo-launcher/launcher.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log is the player's own";
}

TEST_F(PosixAdapters, UpdateFilesAreWrittenWholeOrNotAtAllAndMovedAsAsked) {
  PosixUpdateSystem system;
  write("mivo-launcher", "old");
  {
    auto unfinished = system.create(path("mivo-launcher.partial"));
    ASSERT_TRUE(unfinished);
    EXPECT_TRUE(unfinished->write("half"));
  }  // dropped before finish: removed
  EXPECT_EQ(entries(), std::vector<std::string>{"mivo-launcher"});

  // A link in the new file's place is never written through.
  fs::create_symlink(root_ / "mivo-launcher", root_ / "mivo-launcher.partial");
  auto file = system.create(path("mivo-launcher.partial"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("new "));
  EXPECT_TRUE(file->write("launcher"));
  EXPECT_TRUE(file->finish());
  file.reset();
  EXPECT_EQ(read("mivo-launcher"), "old");
  EXPECT_FALSE(fs::is_symlink(root_ / "mivo-launcher.partial"));
  EXPECT_NE(fs::status(root_ / "mivo-launcher.partial").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  EXPECT_FALSE(system.rename(path("mivo-launcher.partial"), path("mivo-launcher")));  // exists
  EXPECT_TRUE(system.rename(path("mivo-launcher.partial"), path("mivo-launcher.new")));
  EXPECT_TRUE(system.replace(path("mivo-launcher.new"), path("mivo-launcher")));
  EXPECT_EQ(read("mivo-launcher"), "new launcher");
  EXPECT_EQ(entries(), std::vector<std::string>{"mivo-launcher"});
  EXPECT_FALSE(system.replace(path("missing"), path("mivo-launcher")));
  EXPECT_TRUE(system.remove(path("mivo-launcher")));
  EXPECT_FALSE(system.exists(path("mivo-launcher")));
}

// A folder that can be written to but not opened (write and search rights, no read):
// the rename goes through and the folder cannot be synced. The move is answered as done,
// since it is. Run as another user than root, whom no permission stops.
TEST_F(PosixAdapters, AReplaceThatHappenedIsAnsweredTrueWhenTheFolderCannotBeSynced) {
  fs::create_directory(root_ / "no-read");
  write("no-read/mivo-launcher", "old");
  write("no-read/mivo-launcher.new", "new");
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root_ / "no-read", fs::perms::owner_write | fs::perms::owner_exec |
                                         fs::perms::others_write | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const bool replaced = PosixUpdateSystem().replace(path("no-read/mivo-launcher.new"),
                                                      path("no-read/mivo-launcher"));
    ::_exit(replaced ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(root_ / "no-read", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read("no-read/mivo-launcher"), "new");
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the file moved, and the caller was told it did not";
}

// A new player's first start: no data home yet (no ~/.local/share). The updater's state
// goes into a data folder made with the folders above it, and nothing is said to be wrong.
TEST_F(PosixAdapters, TheFirstStartMakesTheDataFolderAndItsParents) {
  std::vector<std::string> said;
  platform::setDiagnosticSink([&said](std::string_view line) { said.emplace_back(line); });
  write("mivo-launcher", "old");
  testing::FakeServer server;
  testing::AnySignature anySignature;
  PosixUpdateSystem system;
  const std::string data = path("home/.local/share/launcher");
  update::SelfUpdater updater(
      update::UpdateSettings{{testing::testUpdateKey()},
                             {true, "updates.example", 443, "/latest.json"},
                             {0, 1, 0},
                             path("mivo-launcher"),
                             data},
      update::UpdatePorts{server, anySignature, &startOpensslSha256, system}, [](std::string) {});
  platform::setDiagnosticSink({});
  EXPECT_EQ(said, std::vector<std::string>{});
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::directory_iterator(data)->path().extension(), ".json");  // the update state
  EXPECT_TRUE(system.makeFolder(data));  // there already: still true
  write("a-file", "");
  EXPECT_FALSE(system.makeFolder(path("a-file")));
  EXPECT_FALSE(system.makeFolder(path("a-file/below")));
}

// Two launchers in one folder (the Linux build has no one-launcher rule; two Windows
// sessions may share a folder): while the first downloads, the second checks and finds the
// folder's update lock taken, so what is staged is the first one's whole, verified file.
TEST_F(PosixAdapters, ASecondLauncherInTheFolderNeverTouchesTheFirstOnesDownload) {
  fs::create_directory(root_ / "data");
  write("mivo-launcher", "old");
  testing::FakeServer server;
  server.file = std::string(3000, 'n');
  server.manifest = testing::signedManifest("9.9.9", testing::sha256Hex(server.file), 3000);
  testing::AnySignature anySignature;
  PosixUpdateSystem system;
  const auto start = [&] {
    update::UpdateSettings settings{{testing::testUpdateKey()},
                                    {true, "updates.example", 443, "/latest.json"},
                                    {0, 1, 0},
                                    path("mivo-launcher"),
                                    path("data")};
    return std::make_unique<update::SelfUpdater>(
        settings, update::UpdatePorts{server, anySignature, &startOpensslSha256, system},
        [](std::string) {});
  };
  auto first = start();
  auto second = start();
  server.afterPiece = [&](std::size_t sent) {
    if (sent != 1000) return;
    second->pageUp();
    second->check();
  };
  first->pageUp();
  first->check();
  EXPECT_EQ(server.requested.size(), 2u) << "the second launcher fetched something";
  EXPECT_EQ(read("mivo-launcher.new"), server.file);
  ASSERT_TRUE(first->apply());  // the manifest asked for again right before the swap
  EXPECT_EQ(server.requested.size(), 3u);
  EXPECT_EQ(read("mivo-launcher"), server.file);
  // The lock goes with the launcher that held it (also when it is killed: the kernel's).
  first.reset();
  server.afterPiece = {};
  second->check();
  EXPECT_EQ(server.requested.size(), 5u);  // its own manifest and download now
}

// The successor waits while its predecessor (its parent) runs, and goes on once it has
// ended; a command line without the flag never waits.
TEST_F(PosixAdapters, ASuccessorWaitsForItsPredecessorToEnd) {
  int hold[2];
  int done[2];
  ASSERT_EQ(::pipe(hold), 0);
  ASSERT_EQ(::pipe2(done, O_NONBLOCK), 0);
  const pid_t predecessor = ::fork();
  ASSERT_GE(predecessor, 0);
  if (predecessor == 0) {
    ::close(hold[1]);  // only the test holds the write end: closing it ends the wait below
    ::close(done[0]);
    if (::fork() == 0) {  // the successor
      ::close(hold[0]);
      std::string flag = "--after-update=" + std::to_string(::getppid());
      char* argv[] = {const_cast<char*>("mivo-launcher"), flag.data(), nullptr};
      waitForPredecessor(2, argv, 30);
      (void)::write(done[1], "x", 1);
      ::_exit(0);
    }
    char byte;
    (void)::read(hold[0], &byte, 1);  // until the test lets go
    ::_exit(0);
  }
  ::close(hold[0]);
  ::close(done[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  char byte;
  EXPECT_EQ(::read(done[0], &byte, 1), -1) << "the successor went on while its predecessor ran";
  ::close(hold[1]);  // the predecessor ends
  int status = 0;
  ::waitpid(predecessor, &status, 0);
  bool finished = false;
  for (int step = 0; step < 200 && !finished; ++step) {
    finished = ::read(done[0], &byte, 1) == 1;
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(finished) << "the successor never went on";
  ::close(done[0]);

  char plain[] = "mivo-launcher";
  char* argv[] = {plain, nullptr};
  waitForPredecessor(1, argv, 30);  // returns at once
}

}  // namespace
}  // namespace mivo::platform
