// The file-system adapter and the settings round trip on Wine's real file system.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/windows_game_folders.h"
#include "log_storage_checks.h"
#include "platform/win32/dpapi_session_store.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_log_storage.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_update_system.h"
#include "settings/config_file.h"
#include "settings/settings_json.h"
#include "settings/rage_registry.h"
#include "settings/settings_api.h"
#include "win32_test_support.h"

namespace mivo::platform::win32 {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(Win32FileExists, IsTrueOnlyForThingsThatAreNotDirectories) {
  TempFolder folder;
  testing::writeFile(folder.path() / L"Игра.exe", "x");
  fs::create_directory(folder.path() / L"GTA5.exe");
  Win32FileSystem files;
  EXPECT_TRUE(files.fileExists(folder.utf8(L"Игра.exe")));
  EXPECT_FALSE(files.fileExists(folder.utf8(L"GTA5.exe")));
  EXPECT_FALSE(files.fileExists(folder.utf8(L"missing.exe")));
  EXPECT_FALSE(files.fileExists(folder.utf8()));
  EXPECT_FALSE(files.fileExists(folder.utf8() + "\\bad|name?.exe"));
}

// Only small files on a disk are read: a folder, a pipe or a runaway file is no text.
TEST(Win32ReadFile, TakesOnlySmallFilesOnDisk) {
  TempFolder folder;
  Win32FileSystem files;
  testing::writeFile(folder.path() / L"config.json", "{}");
  EXPECT_EQ(files.readFile(folder.utf8(L"config.json")), "{}");
  testing::writeFile(folder.path() / L"big.json", std::string(kMaxReadableFileSize + 1, ' '));
  EXPECT_EQ(files.readFile(folder.utf8(L"big.json")), std::nullopt);
  fs::create_directory(folder.path() / L"folder.json");
  EXPECT_EQ(files.readFile(folder.utf8(L"folder.json")), std::nullopt);
  HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\mivo-config-test", PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.readFile("\\\\.\\pipe\\mivo-config-test"), std::nullopt);
  ::CloseHandle(pipe);
}

TEST(Win32ReplaceFile, ReplacesAtomicallyAndCleansUpOnFailure) {
  TempFolder folder;
  Win32FileSystem files;
  const std::string config = folder.utf8(L"config.json");
  ASSERT_TRUE(files.replaceFile(config, "first"));
  ASSERT_TRUE(files.replaceFile(config, "second, longer"));
  EXPECT_EQ(files.readFile(config), "second, longer");
  ASSERT_TRUE(files.replaceFile(config, "3"));
  EXPECT_EQ(files.readFile(config), "3");  // truncated, not overwritten in place
  EXPECT_EQ(folder.entries(), std::vector<std::wstring>{L"config.json"});
  const DWORD attributes = ::GetFileAttributesW((folder.path() / L"config.json").c_str());
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);

  // A directory in the file's place cannot be replaced: it stays, and no temporary remains.
  fs::create_directory(folder.path() / L"taken");
  EXPECT_FALSE(files.replaceFile(folder.utf8(L"taken"), "x"));
  EXPECT_TRUE(fs::is_directory(folder.path() / L"taken"));
  EXPECT_EQ(folder.entries(), (std::vector<std::wstring>{L"config.json", L"taken"}));
  EXPECT_FALSE(files.replaceFile(folder.utf8(L"missing\\config.json"), "x"));
}

// Replacing goes through ReplaceFileW, which on Windows gives the new file the old one's
// ACL, attributes and creation time. Wine's ReplaceFileW carries neither attributes nor
// times over, so here the test holds what Wine can show: the content, and no backup or
// temporary left beside the file.
TEST(Win32ReplaceFile, ReplacesAnExistingFileLeavingNothingBeside) {
  TempFolder folder;
  Win32FileSystem files;
  const fs::path config = folder.path() / L"config.json";
  testing::writeFile(config, "old");
  for (const char* text : {"new", "newer"}) {
    ASSERT_TRUE(files.replaceFile(folder.utf8(L"config.json"), text));
    EXPECT_EQ(testing::readFile(config), text);
    EXPECT_EQ(folder.entries(), std::vector<std::wstring>{L"config.json"});
  }
}

// Held by another program without sharing (a scanner): a short hold is waited out, a
// long one fails the save and leaves the old file and no temporary behind.
TEST(Win32ReplaceFile, WaitsOutAShortHoldAndGivesUpOnALongOne) {
  TempFolder folder;
  Win32FileSystem files;
  const fs::path config = folder.path() / L"config.json";
  struct Case {
    int holdMs;
    bool replaced;
  };
  for (const Case& c : {Case{300, true}, Case{3000, false}}) {
    testing::writeFile(config, "old");
    HANDLE held = ::CreateFileW(config.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held, c] {
      ::Sleep(static_cast<DWORD>(c.holdMs));
      ::CloseHandle(held);
    });
    EXPECT_EQ(files.replaceFile(folder.utf8(L"config.json"), "new"), c.replaced) << c.holdMs;
    release.join();
    EXPECT_EQ(testing::readFile(config), c.replaced ? "new" : "old") << c.holdMs;
    EXPECT_EQ(folder.entries(), std::vector<std::wstring>{L"config.json"}) << c.holdMs;
  }
}

TEST(Win32Settings, SaveLoadAndDetectThroughTheRealAdapters) {
  TempFolder launcher;
  TempFolder game;
  testing::writeFile(game.path() / L"GTA5.exe", "");
  Win32FileSystem files;
  Win32Registry registry;
  const settings::SettingsEnvironment env{files, registry, "192.0.2.10:22005", "",
                                          platform::kWindowsGameFolders};

  // The client's gta5_path with a trailing backslash: found, and returned as stored.
  testing::deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");
  settings::syncRageRegistry(registry, game.utf8() + "\\", launcher.utf8(), "");
  EXPECT_EQ(settings::loadConfig(env, launcher.utf8()),
            (settings::AppConfig{game.utf8() + "\\", "Player", "192.0.2.10:22005"}));

  const std::string request = settings::encodeSettingsAnswer({game.utf8(), "Игрок <1>", ""}, true);
  ASSERT_TRUE(settings::saveSettings(env, launcher.utf8(), request));
  const std::string saved = testing::readFile(launcher.path() / L"config.json");
  EXPECT_EQ(saved, settings::encodeConfigFile({game.utf8(), "Игрок <1>", "192.0.2.10:22005"}));
  EXPECT_NE(saved.find("\\u003c"), std::string::npos);
  EXPECT_EQ(settings::getSettings(env, launcher.utf8()),
            settings::encodeSettingsAnswer({game.utf8(), "Игрок <1>", "192.0.2.10:22005"}, true));
}

// A new user's first start: the data folder is made with the folders above it.
TEST(Win32UpdateSystem, MakesAFolderWithTheFoldersAboveIt) {
  TempFolder root;
  Win32UpdateSystem system;
  const fs::path data = root.path() / L"AppData" / L"Local" / L"Лаунчер";
  EXPECT_TRUE(system.makeFolder(fromWide(data.wstring())));
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(system.makeFolder(fromWide(data.wstring())));  // there already: still true
  std::ofstream(root.path() / L"a-file") << "";
  EXPECT_FALSE(system.makeFolder(fromWide((root.path() / L"a-file").wstring())));
  EXPECT_FALSE(system.makeFolder(fromWide((root.path() / L"a-file" / L"below").wstring())));
}

TEST(Win32LogStorage, TheLogTurnsOverWithinItsLimitInAFolderItMakes) {
  TempFolder folder;
  Win32LogStorage storage(folder.utf8(L"mivo-launcher"), "launcher.log");
  Win32FileSystem files;
  testing::expectLogTurnsOverWithinItsLimit(storage, [&](bool previous) {
    return files.readFile(
        folder.utf8(previous ? L"mivo-launcher\\launcher.log.1" : L"mivo-launcher\\launcher.log"));
  });
}

// The kept sign-in sealed with DPAPI for this user: it reads back, the file holds none of
// it in the clear, and a damaged file is no session.
TEST(DpapiSessionStore, SealsTheSignInForThisUserAndReadsADamagedFileAsNone) {
  TempFolder folder;
  DpapiSessionStore store(folder.utf8(L"mivo-launcher"), "session.bin");
  EXPECT_FALSE(store.load());
  const std::string kept = R"({"token":"secret-token-123","username":"Игрок"})";
  ASSERT_TRUE(store.save(kept));  // the folder is made
  EXPECT_EQ(store.load(), kept);
  const std::string sealed = testing::readFile(folder.path() / L"mivo-launcher" / L"session.bin");
  EXPECT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find("secret-token-123"), std::string::npos) << "kept in the clear";

  for (const std::string& damaged : {sealed.substr(0, sealed.size() / 2), std::string("garbage"),
                                     std::string()}) {
    ASSERT_TRUE(Win32FileSystem().replaceFile(folder.utf8(L"mivo-launcher\\session.bin"), damaged));
    EXPECT_FALSE(store.load()) << damaged.size();
  }
  std::string flipped = sealed;
  flipped[flipped.size() - 5] ^= 1;
  ASSERT_TRUE(Win32FileSystem().replaceFile(folder.utf8(L"mivo-launcher\\session.bin"), flipped));
  EXPECT_FALSE(store.load());
  EXPECT_TRUE(store.forget());
  EXPECT_TRUE(store.forget());
  EXPECT_FALSE(store.load());
}

}  // namespace
}  // namespace mivo::platform::win32
