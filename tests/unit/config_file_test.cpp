#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "fake_registry.h"
#include "settings/config_file.h"
#include "settings/rage_registry.h"
#include "settings/settings_api.h"

namespace mivo::settings {
namespace {

using platform::RegistryRoot;
using testing::FakeRegistry;
using testing::FakeWindowsFileSystem;

constexpr std::string_view kDir = "C:\\RAGEMP";
constexpr const char* kConfigPath = "C:\\RAGEMP\\config.json";
constexpr const char* kDefaultServer = "192.0.2.10:22005";
constexpr const char* kDetected = "D:\\Games\\Grand Theft Auto V";

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() { files.addFile(std::string(kDetected) + "\\GTA5.exe"); }

  void registryName(std::string name, std::string type = "REG_SZ") {
    registry.put(RegistryRoot::CurrentUser, "Software\\RAGE", "player_name", std::move(type),
                 std::move(name));
  }
  const testing::FakeValue* rage(const std::string& name) const {
    return registry.find(RegistryRoot::CurrentUser, "Software\\RAGE", name);
  }

  FakeWindowsFileSystem files;
  FakeRegistry registry;
  SettingsEnvironment env{files, registry, kDefaultServer};
};

TEST_F(SettingsTest, LoadConfigLayersDetectionDefaultsFileAndRegistry) {
  struct Case {
    std::string_view name;
    std::optional<std::string> file;
    std::optional<std::string> registryName;
    AppConfig expected;
  };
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
    files.files.erase(kConfigPath);
    registry.values.clear();
    if (c.file) files.addFile(kConfigPath, *c.file);
    if (c.registryName) registryName(*c.registryName);
    EXPECT_EQ(loadConfig(env, kDir), c.expected) << c.name;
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

TEST_F(SettingsTest, SaveSettingsAcceptsOnlyCleanDecodes) {
  struct Case {
    std::string_view text;
    bool accepted;
    std::string_view file;  // expected config.json, or "" when nothing is saved
    std::string_view name;  // expected registry player_name
  };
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

TEST_F(SettingsTest, SavedRecordReadsBackUnchangedAndSavesIdentically) {
  const AppConfig record{"C:\\Игры\\GTA V\\", "<Игрок & \"друг\">\t", "192.0.2.1:22005"};
  saveConfig(env, kDir, record);
  const std::string first = files.files[kConfigPath];
  EXPECT_EQ(loadConfig(env, kDir), record);
  saveConfig(env, kDir, record);
  EXPECT_EQ(files.files[kConfigPath], first);
}

TEST_F(SettingsTest, SaveConfigWritesTheRegistryEvenWhenTheFileFails) {
  files.refuseWrites = true;
  saveConfig(env, kDir, AppConfig{"E:\\GTA", "", "x"});
  EXPECT_EQ(files.files.count(kConfigPath), 0u);
  EXPECT_EQ(registry.writeLog,
            (std::vector<std::string>{"gta5_path=REG_SZ:E:\\GTA", "ragemp_path=REG_SZ:C:\\RAGEMP",
                                      "player_name=REG_SZ:Player", "gta5_gen9=REG_DWORD:0"}));
}

TEST_F(SettingsTest, SyncSkipsOnlyAValueThatCannotBeStored) {
  registryName("Old");
  syncRageRegistry(registry, "E:\\GTA", "C:\\RAGEMP", std::string_view("Bad\0Name", 8));
  EXPECT_EQ(rage("player_name")->data, "Old");
  EXPECT_EQ(registry.writeLog,
            (std::vector<std::string>{"gta5_path=REG_SZ:E:\\GTA", "ragemp_path=REG_SZ:C:\\RAGEMP",
                                      "gta5_gen9=REG_DWORD:0"}));

  registry.writeLog.clear();
  registry.refuseCreate = true;
  syncRageRegistry(registry, "E:\\GTA", "C:\\RAGEMP", "N");
  EXPECT_TRUE(registry.writeLog.empty());
}

}  // namespace
}  // namespace mivo::settings
