// The Linux build's real adapters against a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "log_storage_checks.h"
#include "platform/posix/json_file_registry.h"
#include "platform/posix/posix_log_storage.h"
#include "platform/posix/posix_file_system.h"
#include "settings/config_file.h"
#include "settings/settings_api.h"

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

}  // namespace
}  // namespace mivo::platform
