// playGame's decisions with the Linux build's real adapters and small fake clients:
// shell scripts that record their arguments and working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launch/play_game.h"
#include "platform/posix/json_file_registry.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process_starter.h"

namespace mivo::launch {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary tree with a launcher folder, a game folder and a registry
// file. A test writes the config and the fake clients first, then calls play, then reads what the
// clients recorded.
class PlayGamePosix : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
  // literal.
  static fs::path makeRoot() {
    std::string pattern = (fs::temp_directory_path() / "mivo-play-XXXXXX").string();
    return mkdtemp(pattern.data());
  }
  PlayGamePosix() {
    launcher_ = root_ / "RAGE MP";
    fs::create_directories(launcher_);
    fs::create_directories(root_ / "game");
    // An empty file will do, because these tests need the game to be present and do not run it.
    std::ofstream(root_ / "game" / "GTA5.exe") << "";
    record_ = root_ / "record.txt";
    ::setenv("MIVO_RECORD", record_.c_str(), 1);
  }
  ~PlayGamePosix() override {
    ::unsetenv("MIVO_RECORD");
    fs::remove_all(root_);
  }

  // Values go into the JSON unescaped, so they must hold no quotes or backslashes. A second call
  // overwrites the file, and the temporary stream closes it before play can read it.
  void config(const std::string& serverIp, const fs::path& game) {
    std::ofstream(launcher_ / "config.json")
        << R"({"gtaPath":")" << game.string() << R"(","serverIp":")" << serverIp << R"("})";
  }
  void fakeClient(const std::string& name, bool executable = true) {
    const fs::path path = launcher_ / name;
    // The script appends, so several runs collect in one record, and its last line "end" marks a
    // run as complete. It finds the record through the environment variable, which the started
    // process inherits.
    std::ofstream(path)
        << "#!/bin/sh\n{ printf 'program=%s\\n' \"$0\"; printf 'cwd=%s\\n' \"$PWD\";"
           " for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; echo end; }"
           " >> \"$MIVO_RECORD\"\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }
  // What the started clients recorded, once `runs` of them have finished writing.
  std::string recorded(int runs) const {
    // Clients run on their own after play returns, so the record is polled. After ten seconds
    // whatever is there is returned, and the caller's comparison fails with that text instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // Opened anew on each round, since the file may not exist yet; a failed open just counts as
      // no finished runs.
      std::ifstream in(record_);
      std::stringstream text;
      text << in.rdbuf();
      const std::string content = text.str();
      // Counts by the text "end" before a line break, so a test argument must not end in that
      // word.
      int ends = 0;
      for (std::size_t at = content.find("end\n"); at != std::string::npos;
           at = content.find("end\n", at + 1))
        ++ends;
      if (ends >= runs || std::chrono::steady_clock::now() > deadline) return content;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string play() { return playGame(env_, processes_, launcher_.string()); }

  // Members are initialized in this order, so the root must stay ahead of the registry, whose path
  // is built from it, and the registry ahead of the environment that refers to it.
  fs::path root_ = makeRoot();
  fs::path launcher_, record_;
  platform::PosixFileSystem files_;
  platform::JsonFileRegistry registry_{files_, (root_ / "registry.json").string()};
  platform::PosixProcessStarter processes_;
  settings::SettingsEnvironment env_{files_, registry_, "192.0.2.10:22005"};
};

TEST_F(PlayGamePosix, StartsTheClientWithTheServerAddressInTheLauncherFolder) {
  config("192.0.2.7:22005", root_ / "game");
  fakeClient("ragemp_v.exe");
  fakeClient("EACLauncher.exe");
  EXPECT_EQ(play(), "ok");
  EXPECT_EQ(recorded(1), "program=" + (launcher_ / "ragemp_v.exe").string() +
                             "\ncwd=" + launcher_.string() + "\narg=192.0.2.7:22005\nend\n");
  EXPECT_EQ(
      registry_.readString(platform::RegistryRoot::CurrentUser, "Software\\RAGE", "gta5_path"),
      (root_ / "game").string());
}

TEST_F(PlayGamePosix, EmptyAddressGivesTheDefaultAndEachCallStartsAnotherClient) {
  config("", root_ / "game");
  fakeClient("ragemp_v.exe");
  EXPECT_EQ(play(), "ok");
  EXPECT_EQ(play(), "ok");
  const std::string both = recorded(2);
  const std::string one = "arg=192.0.2.10:22005\nend\n";
  ASSERT_NE(both.find(one), std::string::npos);
  // The second search starts just past the first match, so it succeeds only if the address was
  // recorded twice.
  EXPECT_NE(both.find(one, both.find(one) + one.size()), std::string::npos) << both;
}

TEST_F(PlayGamePosix, FallsBackToEacLauncherWithoutArguments) {
  config("192.0.2.7:22005", root_ / "game");
  fakeClient("ragemp_v.exe", /*executable=*/false);  // present but refused
  fakeClient("EACLauncher.exe");
  EXPECT_EQ(play(), "ok");
  // No "arg=" line is expected, though the config names a server.
  EXPECT_EQ(recorded(1), "program=" + (launcher_ / "EACLauncher.exe").string() +
                             "\ncwd=" + launcher_.string() + "\nend\n");
}

TEST_F(PlayGamePosix, AnswersWhyNothingStarted) {
  // Config and game are valid here and no client file exists, which leaves the start itself as the
  // step that fails.
  config("192.0.2.7:22005", root_ / "game");
  EXPECT_EQ(play(), "launch_failed");

  // Now a client could start, so the missing game folder is what stops it.
  fakeClient("ragemp_v.exe");
  config("192.0.2.7:22005", root_ / "elsewhere");
  EXPECT_EQ(play(), "gta_not_found");
  // The client's values are rewritten all the same.
  EXPECT_EQ(
      registry_.readString(platform::RegistryRoot::CurrentUser, "Software\\RAGE", "gta5_path"),
      (root_ / "elsewhere").string());
  // Gives a client started by mistake time to write its record before the check that there is
  // none.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace mivo::launch
