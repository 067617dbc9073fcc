/*
 * Runs the settings functions against a file system and a registry held in memory, so what was
 * saved can be read straight from the fakes. One fixture owns both fakes and the environment built
 * on them. A test puts config.json or registry values in place, calls a load, save or sync
 * function, then compares the returned record, the page's JSON or the stored values. The table
 * tests share one fixture across their rows, so each loop clears or overwrites what the row before
 * it left.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/windows_game_folders.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "settings/config_file.h"
#include "settings/detection.h"
#include "json/json_writer.h"
#include "settings/settings_json.h"
#include "settings/rage_registry.h"
#include "settings/settings_api.h"

namespace mivo::settings {
namespace {

using platform::RegistryRoot;
using testing::FakeRegistry;
using testing::FakeWindowsFileSystem;

constexpr std::string_view kDir = "C:\\RAGEMP";
// Must stay kDir plus the file name: the tests place, erase and look up the file by this exact
// text.
constexpr const char* kConfigPath = "C:\\RAGEMP\\config.json";
constexpr const char* kDefaultServer = "192.0.2.10:22005";
// Has to be one of the fixed folders detection tries, because no config file or registry value in
// the fixture points to it.
constexpr const char* kDetected = "D:\\Games\\Grand Theft Auto V";

class SettingsTest : public ::testing::Test {
 protected:
  // With the game in place from the start, a load without a configured folder ends at kDetected
  // and not at the last-resort folder.
  SettingsTest() { files.addFile(std::string(kDetected) + "\\GTA5.exe"); }

  // Puts the value in place without an entry in writeLog. SyncSkipsOnlyAValueThatCannotBeStored
  // depends on this, since it compares the whole log afterwards.
  void registryName(std::string name, std::string type = "REG_SZ") {
    registry.put(RegistryRoot::CurrentUser, "Software\\RAGE", "player_name", std::move(type),
                 std::move(name));
  }
  // Null when the value is absent, so a test that is not sure of it asserts before reading data.
  const testing::FakeValue* rage(const std::string& name) const {
    return registry.find(RegistryRoot::CurrentUser, "Software\\RAGE", name);
  }

  FakeWindowsFileSystem files;
  FakeRegistry registry;
  // Declared after the two fakes because members are built in order and env needs both. It sees
  // later changes to them, so a test can arrange its state after construction.
  SettingsEnvironment env{files, registry, kDefaultServer, "", platform::kWindowsGameFolders};
};

// The layers, weakest first: detection and defaults, then the members of config.json, then a
// non-empty registry name. A member that is present but empty still counts as set for gtaPath,
// while an empty registry name does not.
TEST_F(SettingsTest, LoadConfigLayersDetectionDefaultsFileAndRegistry) {
  struct Case {
    std::string_view name;
    std::optional<std::string> file;
    std::optional<std::string> registryName;
    AppConfig expected;
  };
  // Two kinds of bad file differ. Cut-off JSON is dropped whole, so its name "N" is lost and
  // "Player" stands. Well-formed JSON with a wrong type loses just that member: gtaPath 1 is
  // ignored and "N" applies.
  const Case cases[] = {
      {"nothing saved", {}, {}, {kDetected, "Player", kDefaultServer}},
      {"only serverIp",
       R"({"serverIp":"192.0.2.7:22005"})",
       {},
       {kDetected, "Player", "192.0.2.7:22005"}},
      {"empty gtaPath wins over detection",
       R"({"gtaPath":""})",
       {},
       {"", "Player", kDefaultServer}},
      {"folder without the game is kept",
       R"({"gtaPath":"E:\\Empty"})",
       {},
       {"E:\\Empty", "Player", kDefaultServer}},
      {"registry name wins",
       R"({"playerName":"FromFile"})",
       "FromRegistry",
       {kDetected, "FromRegistry", kDefaultServer}},
      {"empty registry name leaves the file's",
       R"({"playerName":"FromFile"})",
       "",
       {kDetected, "FromFile", kDefaultServer}},
      {"cut-off file",
       R"({"gtaPath":"E:\\X","playerName":"N")",
       {},
       {kDetected, "Player", kDefaultServer}},
      {"byte-order mark",
       "\xEF\xBB\xBF{\"playerName\":\"N\"}",
       "Reg",
       {kDetected, "Reg", kDefaultServer}},
      {"wrong type keeps what applied",
       R"({"gtaPath":1,"playerName":"N"})",
       {},
       {kDetected, "N", kDefaultServer}},
  };
  for (const Case& c : cases) {
    // Only config.json goes; the game file from the constructor must stay, or the rows expecting
    // kDetected would fail.
    files.files.erase(kConfigPath);
    registry.values.clear();
    // An unset optional means no file or no value at all, which is a different case from one that
    // exists with empty text.
    if (c.file) files.addFile(kConfigPath, *c.file);
    if (c.registryName) registryName(*c.registryName);
    EXPECT_EQ(loadConfig(env, kDir), c.expected) << c.name;
  }
}

TEST_F(SettingsTest, AStoredAddressTheServerMovedAwayFromFollowsIt) {
  const std::array<std::string_view, 2> previous = {"198.51.100.7:22005", "old.fort.example:22005"};
  env.previousServers = previous;
  struct Case {
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {"198.51.100.7:22005", kDefaultServer},      // an earlier address of the server
      {"old.fort.example:22005", kDefaultServer},  // another one
      {"198.51.100.7:22006", "198.51.100.7:22006"},  // not one of them: the player's own
      {"play.example:7777", "play.example:7777"},
      {"", ""},  // as today: read as stored, the default stands in at Play
  };
  for (const Case& c : cases) {
    // Each row overwrites the file, so nothing needs erasing. The stored text is pasted in
    // unescaped, so a row must not contain quotes or backslashes.
    files.addFile(kConfigPath, std::string(R"({"serverIp": ")") + c.stored + "\"}");
    EXPECT_EQ(loadConfig(env, kDir).ServerIP, c.read) << c.stored;
  }
}

TEST_F(SettingsTest, GetSettingsReportsWhetherTheFolderHoldsTheGame) {
  EXPECT_EQ(
      getSettings(env, kDir),
      R"({"gtaPath":"D:\\Games\\Grand Theft Auto V","isValid":true,"playerName":"Player","serverIp":"192.0.2.10:22005"})");
  files.addFile(kConfigPath, R"({"gtaPath":"","playerName":"a<b&c"})");
  EXPECT_EQ(
      getSettings(env, kDir),
      R"({"gtaPath":"","isValid":false,"playerName":"a\u003cb\u0026c","serverIp":"192.0.2.10:22005"})");
}

// Saving is stricter than loading: one wrong-typed member rejects the whole text, and then neither
// the file nor the registry is touched.
TEST_F(SettingsTest, SaveSettingsAcceptsOnlyCleanDecodes) {
  struct Case {
    std::string_view text;
    bool accepted;
    std::string_view file;  // expected config.json, or "" when nothing is saved
    std::string_view name;  // expected registry player_name
  };
  // Member names match in any case, as GTAPATH shows, and null counts as a record with no members.
  // A missing server becomes the default in the file. A missing name stays empty in the file but
  // reaches the registry as "Player".
  const Case cases[] = {
      {R"({"GTAPATH":"E:\\GTA V"})", true,
       "{\n  \"gtaPath\": \"E:\\\\GTA V\",\n  \"playerName\": \"\",\n  \"serverIp\": "
       "\"192.0.2.10:22005\"\n}",
       "Player"},
      {"null", true,
       "{\n  \"gtaPath\": \"\",\n  \"playerName\": \"\",\n  \"serverIp\": \"192.0.2.10:22005\"\n}",
       "Player"},
      {R"({"playerName":"Иван","serverIp":"192.0.2.9:22005"})", true,
       "{\n  \"gtaPath\": \"\",\n  \"playerName\": \"Иван\",\n  \"serverIp\": "
       "\"192.0.2.9:22005\"\n}",
       "Иван"},
      {"", false, "", ""},
      {R"({"gtaPath":1,"playerName":"N"})", false, "", ""},
      {R"(["x"])", false, "", ""},
  };
  for (const Case& c : cases) {
    // The rejected rows come after accepted ones and check that both stores are empty, so
    // leftovers would fail them.
    files.files.erase(kConfigPath);
    registry.values.clear();
    EXPECT_EQ(saveSettings(env, kDir, c.text), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(files.files.count(kConfigPath), 0u) << c.text;
      EXPECT_TRUE(registry.values.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(files.files[kConfigPath], c.file) << c.text;
    ASSERT_NE(rage("player_name"), nullptr);
    EXPECT_EQ(rage("player_name")->data, c.name) << c.text;
    EXPECT_EQ(rage("ragemp_path")->data, kDir);
  }
}

// The record mixes Cyrillic, quotes, markup characters, a tab and a trailing backslash, all of
// which must survive escaping. The name that comes back is the registry's, since that one wins on
// load, so both stores must keep it unchanged.
TEST_F(SettingsTest, SavedRecordReadsBackUnchangedAndSavesIdentically) {
  const AppConfig record{"C:\\Игры\\GTA V\\", "<Игрок & \"друг\">\t", "192.0.2.1:22005"};
  saveConfig(env, kDir, record);
  const std::string first = files.files[kConfigPath];
  EXPECT_EQ(loadConfig(env, kDir), record);
  saveConfig(env, kDir, record);
  EXPECT_EQ(files.files[kConfigPath], first);
}

// The two stores are independent: the result reports the failed file, yet all four registry values
// are written, in this order, with the empty name replaced by "Player".
TEST_F(SettingsTest, SaveConfigWritesTheRegistryEvenWhenTheFileFails) {
  files.refuseWrites = true;
  EXPECT_FALSE(saveConfig(env, kDir, AppConfig{"E:\\GTA", "", "x"}));
  EXPECT_EQ(files.files.count(kConfigPath), 0u);
  EXPECT_EQ(registry.writeLog,
            (std::vector<std::string>{"gta5_path=REG_SZ:E:\\GTA", "ragemp_path=REG_SZ:C:\\RAGEMP",
                                      "player_name=REG_SZ:Player", "gta5_gen9=REG_DWORD:0"}));
  // A file that could not be written is no success for the page either.
  EXPECT_FALSE(saveSettings(env, kDir, R"({"gtaPath":"E:\\GTA"})"));
  // Four writes from saveConfig plus four from saveSettings.
  EXPECT_EQ(registry.writeLog.size(), 8u);  // the registry values were written again
}

// A game folder that is only detection's fall-back never replaces the client's stored
// one; a folder that came from config.json or from a source holding the game does.
TEST_F(SettingsTest, AFallBackGameFolderLeavesTheClientsStoredFolder) {
  const std::string fallback(platform::kWindowsGameFolders.front());
  struct Case {
    const char* name;
    std::string stored;      // the client's gta5_path before ("" = none)
    std::string configFile;  // config.json ("" = none)
    bool gameInStored;       // the stored folder holds GTA5.exe
    std::string expected;    // gta5_path after
  };
  // The first and fourth rows lead to the same folder text, the fall-back, yet only the fourth is
  // written. The decision therefore needs the folder's origin; comparing paths could not tell them
  // apart.
  const Case cases[] = {
      {"drive unplugged: kept", "F:\\Games\\GTA V", "", false, "F:\\Games\\GTA V"},
      {"nothing stored: the fall-back", "", "", false, fallback},
      {"config names a folder: written", "F:\\Games\\GTA V", R"({"gtaPath":"G:\\GTA"})", false,
       "G:\\GTA"},
      {"config names the default itself: written", "F:\\Games\\GTA V",
       "{\"gtaPath\":" + json::quoteJsonString(fallback) + "}", false, fallback},
      {"config without a folder: kept", "F:\\Games\\GTA V", R"({"playerName":"N"})", false,
       "F:\\Games\\GTA V"},
      {"stored folder holds the game: as found", "F:\\Games\\GTA V", "", true, "F:\\Games\\GTA V"},
  };
  for (const Case& c : cases) {
    // This also removes the game file placed by the constructor. If it stayed, detection would
    // find kDetected and no row would reach the fall-back.
    files.files.clear();
    registry.values.clear();
    registry.writeLog.clear();
    if (!c.configFile.empty()) files.addFile(kConfigPath, c.configFile);
    if (c.gameInStored) files.addFile(c.stored + "\\GTA5.exe");
    if (!c.stored.empty()) {
      registry.createKey(platform::RegistryRoot::CurrentUser, kRageKey)
          ->setString("gta5_path", c.stored);
    }
    registry.writeLog.clear();
    // The loaded record carries where its folder came from, which syncClientValues needs to choose
    // between writing and keeping gta5_path.
    syncClientValues(env, loadConfigWithOrigin(env, kDir), kDir);
    ASSERT_NE(rage("gta5_path"), nullptr) << c.name;
    EXPECT_EQ(rage("gta5_path")->data, c.expected) << c.name;
    EXPECT_NE(rage("ragemp_path"), nullptr) << c.name;  // the rest is written as always
    EXPECT_NE(rage("player_name"), nullptr) << c.name;
    EXPECT_NE(rage("gta5_gen9"), nullptr) << c.name;
  }
}

TEST_F(SettingsTest, SyncSkipsOnlyAValueThatCannotBeStored) {
  registryName("Old");
  // The explicit length 8 (3 + 1 + 4) keeps the NUL inside the view; without it the name would end
  // at "Bad". That value is skipped, the old one stays, and gta5_gen9 after it is still written.
  syncRageRegistry(registry, "E:\\GTA", "C:\\RAGEMP", std::string_view("Bad\0Name", 8));
  EXPECT_EQ(rage("player_name")->data, "Old");
  EXPECT_EQ(registry.writeLog,
            (std::vector<std::string>{"gta5_path=REG_SZ:E:\\GTA", "ragemp_path=REG_SZ:C:\\RAGEMP",
                                      "gta5_gen9=REG_DWORD:0"}));

  registry.writeLog.clear();
  // When the key itself cannot be created, the sync ends without writing a single value.
  registry.refuseCreate = true;
  syncRageRegistry(registry, "E:\\GTA", "C:\\RAGEMP", "N");
  EXPECT_TRUE(registry.writeLog.empty());
}

}  // namespace
}  // namespace mivo::settings
